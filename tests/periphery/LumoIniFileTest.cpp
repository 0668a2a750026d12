/*
 * Saves small ini files and checks the bytes on disk, the lookups and the name order behind them.
 * A Lumo::TIniFile collects values in memory and writes them out when it is destroyed, so the
 * tests close an inner scope before they look at the file. Its public saveDisabled and
 * saveFileName are consulted at that moment, not when a value is written.
 */
#include "lib/periphery/LumoIniFile.h"

#include <gtest/gtest.h>

#include "tests/periphery/TestFiles.h"

namespace {

TEST(LumoIniFile, WritesSectionsAndValuesInCaseInsensitiveOrder)
{
    const std::string file = PeripheryScratch("lumo.ini");
    {
        Lumo::TIniFile ini(file.c_str());
        ini.WriteString("b", "k", "1");
        ini.WriteString("A", "Y", "2");
        ini.WriteString("A", "x", "1");
        ini.WriteString("a", "X", "3");   // the same name regardless of case
        ini.WriteString("Alpha", "v", "");
        ini.WriteString("beta", "w", "p q");
        ini.EraseSection("Alpha");
        ini.WriteString("Alpha", "v", "4");
        ini.DeleteKey("Alpha", "v");      // a section without values stays
        EXPECT_THROW(ini.WriteString("A", "z\r\n[Evil]", "1"), EIniFileException);
        EXPECT_THROW(ini.WriteString("A", "z", "1\n"), EIniFileException);
        TStringList lines;
        ini.WriteLines(&lines);
        // Four headings, four values and the blank line after each of the four sections make 12.
        EXPECT_EQ(lines.Count(), 12);
    }
    // A name keeps its first spelling while its value is replaced: "x" set to 1, then "X" set to
    // 3, is saved as x=3.
    EXPECT_EQ(ReadBytes(file), "[A]\r\nx=3\r\nY=2\r\n\r\n[Alpha]\r\n\r\n[b]\r\nk=1\r\n\r\n[beta]\r\nw=p q\r\n\r\n");

    Lumo::TIniFile back(file.c_str());
    // Keeps this reader from writing the file again when it is destroyed.
    back.saveDisabled = true;
    EXPECT_EQ(back.ReadString("a", "x", "-"), "3");
    EXPECT_EQ(back.ReadInteger("B", "K", 0), 1);
    EXPECT_TRUE(back.SectionExists("ALPHA"));
    EXPECT_FALSE(back.ValueExists("Alpha", "v"));
}

TEST(LumoIniFile, NothingWrittenWhenDisabledOrNameless)
{
    const std::string file = PeripheryScratch("disabled.ini");
    {
        Lumo::TIniFile ini(file.c_str());
        ini.WriteString("A", "x", "1");
        ini.saveDisabled = true;
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    {
        Lumo::TIniFile ini(file.c_str());
        ini.WriteString("A", "x", "1");
        ini.saveFileName = "";
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(LumoIniFile, SaveFailureIsReportedNotThrown)
{
    const std::string file = PeripheryScratch("missing-dir") + "/x.ini";
    auto ini = std::make_unique<Lumo::TIniFile>(file.c_str());
    ini->WriteString("A", "x", "1");
    EXPECT_FALSE(ini->Save());
    EXPECT_THROW(ini->UpdateFile(), EIniFileException);
    // The destructor tries the same failing save, and an exception leaving a destructor would end
    // the program.
    EXPECT_NO_THROW(ini.reset());
}

TEST(LumoIniFile, CaseInsensitiveLess)
{
    Lumo::ci_less less;
    EXPECT_FALSE(less("abc", "ABC"));
    EXPECT_FALSE(less("ABC", "abc"));
    EXPECT_TRUE(less("Alpha", "beta"));
    EXPECT_TRUE(less("A", "b"));
    // The first two letters are equal regardless of case, so the shorter text comes first.
    EXPECT_TRUE(less("ab", "ABC"));
}

}  // namespace
