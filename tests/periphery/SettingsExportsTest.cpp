// The executable exports the settings stores' members by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The names are in mangled form, as the dynamic symbol table holds them; those beginning with _ZTV
// are virtual tables.
TEST(SettingsExports, StoresAreLookedUpByName)
{
    const char* names[] = {
        "_ZN11TParametersC1ERK10AnsiString", "_ZN11TParameters4OpenE10AnsiString", "_ZN11TParameters4OpenEv",
        "_ZN11TParameters5CloseEv",          "_ZN11TParameters9GetVersieEv",        "_ZTV11TParameters",
        "_ZN14TIniParametersC1ERK10AnsiString", "_ZN14TIniParameters6GetHexER10AnsiString",
        "_ZN14TIniParameters13Get_MasterKeyEv", "_ZTV14TIniParameters",
    };
    // RTLD_DEFAULT searches the program itself too, but finds its symbols only if they were
    // exported at link time.
    for (const char* name : names)
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

}  // namespace
