// The program exports by name the members of every locked typed list instantiation and of the
// settings stores: read from its dynamic symbol table and compared with the full list.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExportedSymbols.h"

namespace {

// Every test reads the program's symbols through this function. The static local is filled on the
// first call and kept until the process ends, so the symbol table is read once and the returned
// reference stays valid. The tests look names up as whole strings, so an expected name has to
// match the demangled text to the last space.
const std::set<std::string>& Exported()
{
    static const std::set<std::string> names = exports::DefinedDynamicSymbols(LUMO_PROGRAM);
    return names;
}

// The members of a list instantiation, as words: "core" stands for the constructor, the
// destructor, Add, Clear, Get and the four lock operations; "-Name" takes one away.
struct ListInstance {
    // Pasted unchanged between the angle brackets of the expected symbols and compared with what
    // ListElementType cuts out, so it needs the demangler's spelling and may not contain a '>'.
    const char* type;
    // Words separated by blanks and applied from left to right, so a "-Name" has an effect only
    // after the word that put the name in.
    const char* members;
};

// A new instantiation in the program needs a row here and a higher count in
// TheExportedListsAreExactlyTheListedInstantiations. A row without "core" that does not name
// TtsTypedList is held to the stricter test for lists without a constructor: TDeviceGroup,
// TOrvantaEncoder and TVideoTag.
const ListInstance kLists[] = {
    {"AnsiString", "core Delete First"},
    {"int", "core"},
    {"IntercomSettings", "core Remove"},
    {"IntercomStation", "core Delete"},
    {"TAdamIOSettings", "core Insert Put Delete Remove"},
    {"TDatabaseImage", "core Delete"},
    {"TDateTime", "core"},
    {"TDevice", "core Delete Remove"},
    {"TDeviceDataBlock", "core Delete Remove Last IndexOf"},
    {"TDeviceDataExport", "core"},
    {"TDeviceDataInput", "core Delete"},
    {"TDeviceDataOutput", "core"},
    {"TDeviceDataStorage", "core -Add"},
    {"TDeviceDescription", "core"},
    {"TDeviceGroup", "Get ReadLock ReadUnlock"},
    {"TDeviceNameLookup", "core"},
    {"TDeviceSettings", "core Remove"},
    {"TDisplayContextItem", "core Delete"},
    {"TFTPItem", "core Delete Remove"},
    {"TIPClient", "core Remove"},
    {"TLumoAction", "core Delete Last IndexOf"},
    {"TLumoMacro", "core"},
    {"TLumoMatch", "core Insert"},
    {"TLumoServerInfo", "core Put IndexOf"},
    {"TLumoSignal", "core Delete First"},
    {"TLumoTcpClient", "core Delete IndexOf"},
    {"TMivexData", "core"},
    {"TMivexMatchData", "core"},
    {"TOrvantaClientItem", "core Delete"},
    {"TOrvantaEncoder", "Get ReadLock ReadUnlock"},
    {"TPerson", "core"},
    {"TPlaybackRequest", "core Delete"},
    {"TProcessData", "core Delete"},
    {"TProcessItem", "core Put Delete Remove IndexOf"},
    {"TProcessSettings", "core Remove Last"},
    {"TProcessStatistics", "core"},
    {"TProfile", "core IndexOf"},
    {"TProxyClient", "core Delete"},
    {"TProxyClientInfo", "core Delete"},
    {"TQelBitmapObject", "core -Add"},
    {"TQelMemoryStream", "core Insert Delete"},
    {"TRoutingItem", "core Insert"},
    {"TSignalInfo", "core Delete"},
    {"TStatusInfo", "core Remove"},
    {"TTranscodeStatistics", "core"},
    {"TUser", "core"},
    {"TUserGroup", "core"},
    {"TVideoGetThread", "core Remove"},
    {"TVideoRequest", "core Insert Delete Remove"},
    {"TVideoTag", "Add Delete Get ReadLock ReadUnlock WriteLock WriteUnlock"},
};

// Expands a row's words into plain member names. "core -Add" first puts in the nine core names and
// then erases Add, which leaves eight. The set absorbs a name given twice. A misspelt word is not
// noticed here but in Signature, which has no parameters for it.
std::set<std::string> MemberNames(const ListInstance& list)
{
    std::set<std::string> members;
    std::istringstream words(list.members);
    for (std::string word; words >> word;) {
        if (word == "core")
            members.insert({"TtsTypedList", "~TtsTypedList", "Add", "Clear", "Get", "ReadLock", "ReadUnlock",
                            "WriteLock", "WriteUnlock"});
        else if (word[0] == '-')
            members.erase(word.substr(1));
        else
            members.insert(word);
    }
    return members;
}

// The demangled signature of a member of TtsTypedList<type>.
std::string Signature(const std::string& type, const std::string& member)
{
    // T marks the place of the element type. No entry holds more than one, and the replacement
    // below relies on that. Return types are absent because the mangled name of an ordinary member
    // function of a class template does not carry one.
    const std::map<std::string, std::string> parameters = {
        {"TtsTypedList", "(bool)"}, {"~TtsTypedList", "()"},        {"Add", "(T*)"},     {"Insert", "(int, T*)"},
        {"Put", "(int, T*)"},       {"Delete", "(int)"},            {"Remove", "(T*)"},  {"Clear", "()"},
        {"Get", "(int)"},           {"First", "()"},                {"Last", "()"},      {"IndexOf", "(T*)"},
        {"ReadLock", "()"},         {"ReadUnlock", "()"},           {"WriteLock", "()"}, {"WriteUnlock", "()"}};
    // at() throws for a member without an entry, so a new or misspelt word in kLists fails the
    // test instead of yielding a signature that matches nothing.
    std::string text = parameters.at(member);
    // Replaces one T and does not search again, so the T that begins many type names is left
    // alone. For TDevice and Insert, "(int, T*)" becomes "(int, TDevice*)" and the result is
    // "TtsTypedList<TDevice>::Insert(int, TDevice*)".
    if (const auto t = text.find('T'); t != std::string::npos)
        text.replace(t, 1, type);
    return "TtsTypedList<" + type + ">::" + member + text;
}

// Tells the two kinds of row apart: with a constructor the virtual table and type record are
// expected too, without one they must be absent.
bool HasConstructor(const ListInstance& list) { return MemberNames(list).count("TtsTypedList") != 0; }

// Looks for missing symbols only; unlisted element types are caught by the next test. The checks
// are EXPECTs, so one run reports every missing member of every list.
TEST(ProgramExportsTest, EveryListInstantiationExportsItsMembers)
{
    for (const ListInstance& list : kLists) {
        SCOPED_TRACE(list.type);
        for (const std::string& member : MemberNames(list))
            EXPECT_TRUE(Exported().count(Signature(list.type, member))) << Signature(list.type, member);
        if (HasConstructor(list)) {
            const std::string cls = std::string("TtsTypedList<") + list.type + ">";
            EXPECT_TRUE(Exported().count("vtable for " + cls)) << cls;
            EXPECT_TRUE(Exported().count("typeinfo for " + cls)) << cls;
        }
    }
}

// The element type of an exported list symbol ("TtsTypedList<T>::...", "vtable for
// TtsTypedList<T>", ...); empty for any other symbol.
std::string ListElementType(const std::string& symbol)
{
    // The empty prefix matches the members themselves. A symbol has to start with the prefix and
    // the list name, so a function that merely takes a list as a parameter counts as no list
    // symbol.
    static const std::string prefixes[] = {"", "vtable for ", "typeinfo for ", "typeinfo name for "};
    for (const std::string& prefix : prefixes) {
        const std::string head = prefix + "TtsTypedList<";
        if (symbol.compare(0, head.size(), head) != 0)
            continue;
        // Element types are plain names: the first '>' closes the argument list.
        const auto close = symbol.find('>', head.size());
        // "vtable for TtsTypedList<TDevice>" has a head of 24 characters, and the text from there
        // to the '>' is "TDevice". Without a closing '>' the symbol is treated as belonging to no
        // list.
        return close == std::string::npos ? std::string() : symbol.substr(head.size(), close - head.size());
    }
    return {};
}

// Compares element types in both directions: an instantiation that disappears from the program
// fails, and so does one that appears without a row in kLists. A single exported symbol of any
// kind is enough for its type to count.
TEST(ProgramExportsTest, TheExportedListsAreExactlyTheListedInstantiations)
{
    std::set<std::string> expected;
    for (const ListInstance& list : kLists)
        expected.insert(list.type);
    // The set drops repeated types, so a duplicated row fails here as well as a removed or added
    // one. As an ASSERT it ends the test before the comparison.
    ASSERT_EQ(expected.size(), 50u);

    std::set<std::string> exported;
    for (const std::string& symbol : Exported()) {
        if (const std::string type = ListElementType(symbol); !type.empty())
            exported.insert(type);
    }
    EXPECT_EQ(exported, expected);
}

// Lists that nothing here constructs: only their own members, no constructor, destructor,
// virtual table or type record.
TEST(ProgramExportsTest, ListsWithoutConstructorExportOnlyTheirMembers)
{
    // Full equality is possible for these rows because each symbol of the type is collected,
    // whatever its prefix. A virtual table or type record would therefore turn up in the exported
    // set with no counterpart in the expected one.
    for (const ListInstance& list : kLists) {
        if (HasConstructor(list))
            continue;
        SCOPED_TRACE(list.type);
        std::set<std::string> expected;
        for (const std::string& member : MemberNames(list))
            expected.insert(Signature(list.type, member));
        std::set<std::string> exported;
        for (const std::string& symbol : Exported()) {
            if (ListElementType(symbol) == list.type)
                exported.insert(symbol);
        }
        EXPECT_EQ(exported, expected);
    }
}

// The storage operations of a settings store (a colour is an int here, so the colour
// overloads of Read and Write have the int signatures).
const std::vector<std::string> kStorageOperations = {
    "GetRootKey()",
    "SetRootKey(void*)",
    "DoOpen(AnsiString)",
    "DoClose()",
    "DoExists(AnsiString)",
    "DoDelete(AnsiString)",
    "DoOpenEx(AnsiString)",
    "DoEnumKeys(TStringList*)",
    "DoEnumValues(TStringList*)",
    "DoDeleteKey(AnsiString)",
    "ReadCurrency(AnsiString)",
    "ReadBinaryData(AnsiString, void*, int)",
    "ReadBool(AnsiString)",
    "ReadDate(AnsiString)",
    "ReadDateTime(AnsiString)",
    "ReadFloat(AnsiString)",
    "ReadInteger(AnsiString)",
    "ReadString(AnsiString)",
    "ReadTime(AnsiString)",
    "WriteCurrency(AnsiString, Currency)",
    "WriteBinaryData(AnsiString, void*, int)",
    "WriteBool(AnsiString, bool)",
    "WriteDate(AnsiString, TDateTime)",
    "WriteDateTime(AnsiString, TDateTime)",
    "WriteFloat(AnsiString, double)",
    "WriteInteger(AnsiString, int)",
    "WriteString(AnsiString, AnsiString)",
    "WriteTime(AnsiString, TDateTime)",
};

// Names without their class, which the test puts in front. The overloads differ only in their
// parameters, so each has its own entry, and a changed parameter type in a declaration needs the
// same change here.
const std::vector<std::string> kParameterOperations = {
    "TParameters(AnsiString const&)",
    "~TParameters()",
    "Open(AnsiString)",
    "Open()",
    "Close()",
    "Delete(AnsiString)",
    "Exists(AnsiString)",
    "Read(AnsiString, AnsiString&)",
    "Read(AnsiString, AnsiString&, AnsiString)",
    "Read(AnsiString, int&, int, int, int)",
    "Read(AnsiString, bool&, bool)",
    "Read(AnsiString, int&, int)",
    "Read(AnsiString, char*, int)",
    "Read(AnsiString, TDateTime&, TDateTime)",
    "Read(AnsiString, bool*, bool, int)",
    "Read(AnsiString, int*, int, int, int, int)",
    "Read(AnsiString, AnsiString*, AnsiString, int)",
    "Read(AnsiString, TStringList*)",
    "Write(AnsiString, AnsiString)",
    "Write(AnsiString, int)",
    "Write(AnsiString, bool)",
    "Write(AnsiString, char*, int)",
    "Write(AnsiString, TDateTime&)",
    "Write(AnsiString, bool*, int)",
    "Write(AnsiString, int*, int)",
    "Write(AnsiString, AnsiString*, int)",
    "Write(AnsiString, TStringList*)",
    "GetVersie()",
    "SetCurrentKey(AnsiString)",
    "ChangeKey(AnsiString)",
    "ChangeKeyUp(bool)",
    "DeleteCurrentKey()",
    "EnumKeys(TStringList*)",
    "EnumValues(TStringList*)",
};

// Only what is particular to this class. A symbol carries the name of the class that defines the
// member, so inherited functions do not appear under TIniParameters.
const std::vector<std::string> kIniParameterOperations = {
    "TIniParameters(AnsiString const&)",
    "~TIniParameters()",
    "Get_MasterKey()",
    "GetHex(AnsiString&)",
};

// Builds each store's full member list from its own operations and the shared storage operations,
// then looks up every entry with the class name in front. It checks presence only: a further
// member in the program does not fail it.
TEST(ProgramExportsTest, SettingsStoresExportEveryMember)
{
    struct Store {
        std::string name;
        std::vector<std::string> members;
    };
    Store parameters{"TParameters", kParameterOperations};
    parameters.members.insert(parameters.members.end(), kStorageOperations.begin(), kStorageOperations.end());
    // The INI store keeps the base's value enumeration.
    Store ini{"TIniParameters", kIniParameterOperations};
    // The comparison is with the exact text of the entry in kStorageOperations, so the two must
    // change together. Of the 28 storage operations 27 are added, which with the four above makes
    // 31 members.
    for (const std::string& operation : kStorageOperations) {
        if (operation != "DoEnumValues(TStringList*)")
            ini.members.push_back(operation);
    }
    for (const Store& store : {parameters, ini}) {
        SCOPED_TRACE(store.name);
        for (const std::string& member : store.members)
            EXPECT_TRUE(Exported().count(store.name + "::" + member)) << store.name << "::" << member;
        EXPECT_TRUE(Exported().count("vtable for " + store.name));
        EXPECT_TRUE(Exported().count("typeinfo for " + store.name));
    }
}

// The library's INI file writer, signal-type names and constants are part of the program even
// though the conversion path never refers to them.
TEST(ProgramExportsTest, SettingsFileNamesAndConstantsAreInTheProgram)
{
    // libstdc++ tags names whose types hold its strings; the tag is no part of the name here.
    std::set<std::string> defined;
    // Taken by value because the text is edited, while the elements of the shared set are constant
    // and serve the other tests.
    for (std::string symbol : Exported()) {
        // The tag is 11 characters long and may occur more than once in a symbol, hence the
        // repeated search. "CreateSignalTypeMap[abi:cxx11]()" becomes "CreateSignalTypeMap()".
        for (auto tag = symbol.find("[abi:cxx11]"); tag != std::string::npos; tag = symbol.find("[abi:cxx11]"))
            symbol.erase(tag, 11);
        defined.insert(symbol);
    }
    // Entries without parentheses are variables, whose symbols show no type. For functions the
    // parameters and a trailing const belong to the name. A const variable at namespace scope has
    // internal linkage unless it is declared extern, and without external linkage it could not be
    // found here.
    const char* names[] = {
        "SignalTypeMap",
        "CreateSignalTypeMap()",
        "Lumo::TIniFile::UpdateFile()",
        "Lumo::TIniFile::WriteLines(TStringList*) const",
        "Lumo::TIniFile::~TIniFile()",
        "vtable for Lumo::TIniFile",
        "Lumo::ci_less::operator()(AnsiString const&, AnsiString const&) const",
        "SoftwareVersionText",
        "VersionOne",
        "VersionTwo",
        "LineBreak",
        "MissedText",
        "UnknownText",
    };
    for (const char* name : names)
        EXPECT_TRUE(defined.count(name)) << name;
}

}  // namespace
