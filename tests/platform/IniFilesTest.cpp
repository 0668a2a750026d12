/*
 * Tests TMemIniFile on small files written byte for byte: what loading and saving do to a
 * hand-edited file, how typed values look as text, and which paths refuse to load. Edits are made
 * in memory and reach the disk through UpdateFile, so the saved bytes are compared only after it.
 */
#include "platform/vcl/IniFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string Scratch(const char* name)
{
    const auto dir = std::filesystem::path(LUMO_TEST_DATA_DIR) / "platform";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::filesystem::remove_all(path);
    return path.string();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line reads it.
void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(MemIniFile, HandEditedFileKeepsItsCommentsAndOrder)
{
    const std::string file = Scratch("edited.ini");
    Put(file, "; top comment\nlead=1\n\n[Main]\n; about x\nx = 1\nY=two words \n[other]\nz=3\n[MAIN]\nw=4\n");
    TMemIniFile ini(file.c_str());
    EXPECT_EQ(ini.ReadString("main", "X", "-"), " 1");   // names trimmed, values as they stand
    EXPECT_EQ(ini.ReadString("Main", "y", "-"), "two words ");
    EXPECT_EQ(ini.ReadString("Main", "w", "-"), "4");     // a repeated section joins the first
    EXPECT_EQ(ini.ReadString("", "lead", "-"), "-");      // lines before any section belong to none
    TStringList sections;
    ini.ReadSections(&sections);
    EXPECT_EQ(sections.CommaText(), "Main,other");
    ini.WriteString("Main", "x", "5");
    ini.DeleteKey("other", "z");
    ini.UpdateFile();
    // Saving keeps comments, key order and the trailing space of Y, and puts x=5 where x stood.
    // The [MAIN] header is gone, with w=4 now under [Main]. [other] stays although its only key
    // was deleted. Line ends become CR LF, and the old blank lines give way to one after each
    // section.
    EXPECT_EQ(Get(file), "; top comment\r\nlead=1\r\n[Main]\r\n; about x\r\nx=5\r\nY=two words \r\nw=4\r\n\r\n[other]\r\n\r\n");
}

TEST(MemIniFile, TypedValuesUseTheCLocaleForms)
{
    const std::string file = Scratch("typed.ini");
    // The file does not exist, so the object starts empty, and the values below are read back from
    // memory without a save.
    TMemIniFile ini(file.c_str());
    ini.WriteFloat("S", "f", 0.1);
    ini.WriteFloat("S", "g", -2.5e-7);
    ini.WriteInteger("S", "i", -42);
    ini.WriteBool("S", "b", true);
    ini.WriteDateTime("S", "d", EncodeDate(2001, 9, 9) + EncodeTime(1, 46, 40, 5));
    EXPECT_EQ(ini.ReadString("S", "f", ""), "0.1");
    EXPECT_EQ(ini.ReadString("S", "g", ""), "-2.5e-07");
    EXPECT_EQ(ini.ReadString("S", "d", ""), "2001-09-09 01:46:40.005");
    // Compared exactly: the text must hold enough digits to give back the same double.
    EXPECT_EQ(ini.ReadFloat("S", "g", 0), -2.5e-7);
    EXPECT_EQ(ini.ReadInteger("S", "i", 0), -42);
    EXPECT_TRUE(ini.ReadBool("S", "b", false));
    EXPECT_EQ(ini.ReadFloat("S", "missing", 9.5), 9.5);
    ini.WriteString("S", "t", "12:30");
    EXPECT_EQ(ini.ReadTime("S", "t", 0).Val, EncodeTime(12, 30, 0, 0).Val);
    ini.WriteString("S", "t", "25:00");
    // Hour 25 is out of range, so the caller's 7 comes back.
    EXPECT_EQ(ini.ReadTime("S", "t", 7).Val, 7.0);   // not a time: the default
    ini.WriteString("S", "f", "1,5");
    EXPECT_EQ(ini.ReadFloat("S", "f", 3), 3.0);      // a decimal comma is no number here
}

TEST(MemIniFile, UnreadableFileRaises)
{
    const std::string dir = Scratch("a-folder");
    std::filesystem::create_directories(dir);
    // The path exists but is a folder; that must raise instead of passing for an empty file, as a
    // missing path does below.
    EXPECT_THROW(TMemIniFile ini(dir.c_str()), EIniFileException);
    // A FIFO without a writer is refused at once, not waited on (the time limit guards a hang).
    const std::string fifo = Scratch("a-fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(TMemIniFile ini(fifo.c_str()), EIniFileException);
    TMemIniFile absent(Scratch("absent.ini").c_str());   // a missing file is an empty one
    TStringList s;
    absent.ReadSections(&s);
    EXPECT_EQ(s.Count(), 0);
}

}  // namespace
