// The executable exports the members of the basic list instantiations by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Itanium names of TtsTypedList<T>::member for T = int, AnsiString, TDateTime.
struct Instance {
    std::string type;      // the mangled template argument
    std::string pointer;   // how T* is spelt in parameters once T has a substitution
};

TEST(TypedListExports, EveryMemberOfEveryBasicInstanceIsExported)
{
    const std::vector<Instance> instances = {
        {"i", "Pi"}, {"10AnsiString", "PS0_"}, {"9TDateTime", "PS0_"}};
    for (const Instance& in : instances) {
        const std::string cls = "12TtsTypedListI" + in.type + "E";
        const std::vector<std::string> names = {
            "_ZN" + cls + "C1Eb", "_ZN" + cls + "C2Eb", "_ZN" + cls + "D0Ev", "_ZN" + cls + "D1Ev",
            "_ZN" + cls + "3AddE" + in.pointer, "_ZN" + cls + "6InsertEi" + in.pointer,
            "_ZN" + cls + "3PutEi" + in.pointer, "_ZN" + cls + "6DeleteEi",
            "_ZN" + cls + "6RemoveE" + in.pointer, "_ZN" + cls + "5ClearEv",
            "_ZN" + cls + "3GetEi", "_ZN" + cls + "5FirstEv", "_ZN" + cls + "4LastEv",
            "_ZN" + cls + "7IndexOfE" + in.pointer, "_ZN" + cls + "8ReadLockEv",
            "_ZN" + cls + "10ReadUnlockEv", "_ZN" + cls + "9WriteLockEv", "_ZN" + cls + "11WriteUnlockEv",
            "_ZTV" + cls, "_ZTI" + cls};
        for (const std::string& name : names)
            EXPECT_NE(dlsym(RTLD_DEFAULT, name.c_str()), nullptr) << name;
    }
}

}  // namespace
