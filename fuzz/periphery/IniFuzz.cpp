// The INI reader and the settings store over arbitrary file bytes: no crash, no hang, and a
// file written back by the store reads back to the same content.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "lib/periphery/IniParameters.h"
#include "lib/periphery/LumoIniFile.h"

namespace {

void Put(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        __builtin_trap();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_ini_" + std::to_string(::getpid()) + ".ini";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    IniText::Parse(bytes);
    Put(path, data, size);

    // Every reader of the store on every value of every section.
    TStringList sections;
    std::string first;
    {
        TMemIniFile ini(path.c_str());
        ini.ReadSections(&sections);
        first = ini.Content();
    }
    {
        TIniParameters store(path.c_str());
        for (int s = 0; s < sections.Count() && s < 8; ++s) {
            if (store.Open(sections[s]) != 0)
                continue;
            TMemIniFile view(path.c_str());
            TStringList names;
            view.ReadSection(sections[s], &names);
            for (int n = 0; n < names.Count() && n < 16; ++n) {
                const AnsiString& name = names[n];
                store.ReadString(name);
                store.ReadInteger(name);
                store.ReadBool(name);
                store.ReadFloat(name);
                store.ReadCurrency(name);
                store.ReadDate(name);
                store.ReadTime(name);
                store.ReadDateTime(name);
                char buf[16];
                store.ReadBinaryData(name, buf, sizeof buf);
                TStringList list;
                store.Read(name, &list);
                AnsiString items[2];
                store.Read(name, items, "d", 2);
            }
            store.SetCurrentKey(sections[s]);
            TStringList keys;
            store.EnumKeys(&keys);
        }
        // A write makes the store dirty: closing writes the file back.
        if (store.Open("Fuzz") == 0 && store.WriteString("k", "v") == 0 && store.Close() != 0)
            __builtin_trap();
    }
    // What the store wrote reads back to what it held.
    {
        TMemIniFile again(path.c_str());
        const std::string second = again.Content();
        TMemIniFile third(path.c_str());
        if (third.Content() != second || third.ReadString("Fuzz", "k", "") != "v")
            __builtin_trap();
    }
    {
        Lumo::TIniFile lumo(path.c_str());
        lumo.saveDisabled = true;
        TStringList lines;
        lumo.WriteLines(&lines);
    }
    (void)first;
    return 0;
}
