/*
 * Checks the INI-backed settings store by writing through it, closing it and comparing what comes
 * back, both as raw file bytes and through a second store on the same file. A store is opened on a
 * section, reads and writes go to content held in memory, and closing saves it, so checks on the
 * file come after a close. Results arrive as status numbers: in these tests 0 is success, 2 a
 * store that is not open, 4 something missing and 6 a refused or failed operation. Reads that
 * return the value itself leave their status in Status(), which has to be asked for before the
 * next call.
 */
#include "lib/periphery/IniParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>
#include <unistd.h>

#include "tests/periphery/TestFiles.h"

namespace {

// One stored form as a pair of calls: write puts the value under the name and returns the store's
// status, readBack fetches it from another store and judges both value and status. The name here
// only labels failures; the lambdas repeat it themselves.
struct Value {
    const char* name;
    std::function<int(TIniParameters&)> write;
    std::function<::testing::AssertionResult(TIniParameters&)> readBack;
};

template <typename T>
::testing::AssertionResult Same(const T& got, const T& want, int status)
{
    // The status is judged first, since a default that happens to equal the wanted value would
    // otherwise hide a failed read.
    if (status != 0)
        return ::testing::AssertionFailure() << "status " << status;
    if (!(got == want))
        return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(got) << ", want "
                                             << ::testing::PrintToString(want);
    return ::testing::AssertionSuccess();
}

// A leap day and a time with milliseconds, so that a form which drops either part shows up in the
// comparison.
const TDateTime kDay = EncodeDate(2024, 2, 29);
const TDateTime kTime = EncodeTime(13, 5, 7, 250);

// Every value form, written in this order; the file must then match the golden file.
std::vector<Value> AllForms()
{
    // A new form goes into the golden file at the same position, because the files are compared
    // byte for byte.
    return {
        {"Name", [](TIniParameters& p) { return p.Write("Name", AnsiString("Front door")); },
         [](TIniParameters& p) { AnsiString s; int st = p.Read("Name", s); return Same<AnsiString>(s, "Front door", st); }},
        {"Width", [](TIniParameters& p) { return p.Write("Width", 640); },
         [](TIniParameters& p) { int v; int st = p.Read("Width", v, 0, 0, 10000); return Same(v, 640, st); }},
        {"Enabled", [](TIniParameters& p) { return p.Write("Enabled", true); },
         [](TIniParameters& p) { bool v; int st = p.Read("Enabled", v, false); return Same(v, true, st); }},
        {"Gain", [](TIniParameters& p) { return p.WriteFloat("Gain", 0.75); },
         [](TIniParameters& p) { double v = p.ReadFloat("Gain"); return Same(v, 0.75, p.Status()); }},
        {"Price", [](TIniParameters& p) { return p.WriteCurrency("Price", Currency::FromRaw(123456)); },
         [](TIniParameters& p) { Currency c = p.ReadCurrency("Price"); return Same<int64_t>(c.Val, 123456, p.Status()); }},
        {"Day", [](TIniParameters& p) { return p.WriteDate("Day", kDay); },
         [](TIniParameters& p) { TDateTime d = p.ReadDate("Day"); return Same(d.Val, kDay.Val, p.Status()); }},
        {"At", [](TIniParameters& p) { return p.WriteTime("At", kTime); },
         [](TIniParameters& p) {
             TDateTime t = p.ReadTime("At");
             // A time is a fraction of a day and need not survive its text form to the last bit,
             // so both sides are rounded to whole milliseconds: 13:05:07.250 is 47107250 on each.
             return Same<int64_t>(std::llround(t.Val * MSecsPerDay), std::llround(kTime.Val * MSecsPerDay), p.Status());
         }},
        {"Stamp", [](TIniParameters& p) { TDateTime v = kDay + kTime; return p.Write("Stamp", v); },
         [](TIniParameters& p) {
             TDateTime v;
             int st = p.Read("Stamp", v, TDateTime());
             // Date and time together are compared as text down to the millisecond, which avoids
             // the same rounding trouble.
             return Same(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v), AnsiString("2024-02-29 13:05:07.250"), st);
         }},
        {"Mask", [](TIniParameters& p) { char b[] = {0x0A, static_cast<char>(0xFF), 0x00}; return p.Write("Mask", b, 3); },
         [](TIniParameters& p) {
             // One byte more than was written, prefilled with 9: the fourth must come back as 0,
             // so a short value clears the rest of the buffer instead of leaving it alone.
             char b[4] = {9, 9, 9, 9};
             int st = p.Read("Mask", b, 4);
             return Same(std::string(b, 4), std::string("\x0a\xff\x00\x00", 4), st);
         }},
        {"Flags", [](TIniParameters& p) { bool f[] = {true, false, true}; return p.Write("Flags", f, 3); },
         [](TIniParameters& p) {
             bool f[3];
             int st = p.Read("Flags", f, false, 3);
             return Same(std::vector<bool>(f, f + 3), std::vector<bool>{true, false, true}, st);
         }},
        {"Levels", [](TIniParameters& p) { int v[] = {-1, 2}; return p.Write("Levels", v, 2); },
         [](TIniParameters& p) {
             int v[2];
             int st = p.Read("Levels", v, 0, -10, 10, 2);
             return Same(std::vector<int>(v, v + 2), std::vector<int>{-1, 2}, st);
         }},
        {"Colour", [](TIniParameters& p) { return p.Write("Colour", TColor(255)); },
         [](TIniParameters& p) { TColor c; int st = p.Read("Colour", c, TColor(0)); return Same(c, TColor(255), st); }},
        {"Tags", [](TIniParameters& p) { AnsiString t[] = {"a", "b c"}; return p.Write("Tags", t, 2); },
         [](TIniParameters& p) {
             AnsiString t[2];
             int st = p.Read("Tags", t, "T", 2);
             // The second element holds a blank, which must not split it.
             return Same(std::vector<AnsiString>(t, t + 2), std::vector<AnsiString>{"a", "b c"}, st);
         }},
        {"List", [](TIniParameters& p) { TStringList l; l.Add("x y"); l.Add("z"); return p.Write("List", &l); },
         [](TIniParameters& p) { TStringList l; int st = p.Read("List", &l); return Same(l.CommaText(), AnsiString("\"x y\",z"), st); }},
        {"Old", [](TIniParameters& p) { return p.WriteDateTime("Old", TDateTime(-1.25)); },
         [](TIniParameters& p) { TDateTime v = p.ReadDateTime("Old"); return Same(v.Val, -1.25, p.Status()); }},
    };
}

TEST(IniParameters, RoundTripEveryFormAgainstGoldenFile)
{
    // The first store lives in its own block, so it is closed and destroyed before the file is
    // looked at.
    const std::string file = PeripheryScratch("roundtrip.ini");
    const auto forms = AllForms();
    {
        TIniParameters store(file.c_str());
        ASSERT_EQ(store.Open("Camera\\1"), 0);
        EXPECT_EQ(store.FileName(), file);
        for (const Value& v : forms)
            EXPECT_EQ(v.write(store), 0) << v.name;
        EXPECT_EQ(store.Close(), 0);
    }
    EXPECT_EQ(ReadBytes(file), ReadBytes(std::string(LUMO_SOURCE_DIR) + "/tests/periphery/golden/settings.ini"));

    // A new store has none of the first one's memory, so each value below has to come from the
    // file's text.
    TIniParameters fresh(file.c_str());
    ASSERT_EQ(fresh.Open("Camera\\1"), 0);
    for (const Value& v : forms)
        EXPECT_TRUE(v.readBack(fresh)) << v.name;
}

// Values that exist but do not fit the type asked for. Most conversions answer 0 with status 0, so
// a caller cannot tell them from a stored zero; a currency out of range is the case here that
// reports 6.
TEST(IniParameters, MalformedValuesTable)
{
    const std::string file = PeripheryScratch("malformed.ini");
    // The last two lines have no '=' or no name. They must not disturb the values above, nor give
    // rise to a value with an empty name, which the final Exists checks.
    WriteFile(file, std::string("[S]\r\n"
                                 "Hex=zz\r\n"
                                 "Wide=1ff,10\r\n"
                                 "Short=01\r\n"
                                 "Big=1e30\r\n"
                                 "Ctl=\x02\r\n"
                                 "Spaced= 0a , 0B ,\r\n"
                                 "Num=12abc\r\n"
                                 "HexNum=$1F\r\n"
                                 "Bool=7\r\n"
                                 "Date=2023-02-30\r\n"
                                 "Small=0.00004\r\n"
                                 "Up=-0.00006\r\n"
                                 "no equals sign here\r\n"
                                 "=nameless\r\n"));
    TIniParameters p(file.c_str());
    ASSERT_EQ(p.Open("S"), 0);
    // The expected strings carry their lengths because they hold zero bytes, at which a plain
    // literal would end. In Spaced the blanks round the fields are dropped, and the empty field
    // after the last comma gives the third byte, 0.
    const struct {
        const char* key;
        int size;
        std::string bytes;
    } binary[] = {
        {"Hex", 2, std::string("\x00\x00", 2)},
        {"Wide", 2, std::string("\xff\x10", 2)},     // a field above FF keeps its low byte
        {"Short", 3, std::string("\x01\x00\x00", 3)},   // too few fields: the rest is 0
        {"Big", 1, std::string("\x30", 1)},   // 1e30 is the hexadecimal number 1E30
        {"Ctl", 1, std::string("\x00", 1)},
        {"Spaced", 3, std::string("\x0a\x0b\x00", 3)},
    };
    for (const auto& c : binary) {
        char buf[8];
        EXPECT_EQ(p.ReadBinaryData(c.key, buf, c.size), 0) << c.key;
        EXPECT_EQ(std::string(buf, static_cast<size_t>(c.size)), c.bytes) << c.key;
    }
    // A number converts whole or not at all: 12abc gives 0, not 12. The '$' prefix marks
    // hexadecimal, so $1F is 31.
    const struct {
        const char* key;
        int value;
    } ints[] = {{"Num", 0}, {"HexNum", 31}, {"Big", 0}, {"Ctl", 0}, {"Hex", 0}};
    for (const auto& c : ints) {
        EXPECT_EQ(p.ReadInteger(c.key), c.value) << c.key;
        EXPECT_EQ(p.Status(), 0) << c.key;   // exists but does not convert: 0 with status 0
    }
    // Any number but zero would do for true; 7 shows that the value need not be 1.
    EXPECT_TRUE(p.ReadBool("Bool"));
    // February 2023 has no 30th, so the date is refused as a whole and comes back as 0, not moved
    // into March.
    EXPECT_EQ(p.ReadDate("Date").Val, 0.0);
    EXPECT_EQ(p.ReadCurrency("Big").Val, 0);
    EXPECT_EQ(p.Status(), 6);   // 1e30 is outside the currency range
    // Currency counts in units of 0.0001 and rounds to the nearest: 0.00004 is 0.4 units and gives
    // 0, while -0.00006 is -0.6 units and gives -1.
    EXPECT_EQ(p.ReadCurrency("Small").Val, 0);
    EXPECT_EQ(p.ReadCurrency("Up").Val, -1);
    EXPECT_EQ(p.ReadCurrency("Hex").Val, 0);
    // The 6 left by the oversized number above is gone: a later read sets the status anew.
    EXPECT_EQ(p.Status(), 0);
    EXPECT_FALSE(p.Exists(""));
}

// Were the three mark bytes kept as part of the first line, it would not read as the header of S
// and x would be missing.
TEST(IniParameters, ByteOrderMarkBeforeTheFirstSection)
{
    const std::string file = PeripheryScratch("bom.ini");
    WriteFile(file, "\xEF\xBB\xBF[S]\r\nx=1\r\n");
    TIniParameters p(file.c_str());
    ASSERT_EQ(p.Open("S"), 0);
    EXPECT_EQ(p.ReadInteger("x"), 1);
    EXPECT_EQ(p.Status(), 0);
    EXPECT_EQ(p.WriteInteger("x", 2), 0);
    EXPECT_EQ(p.Close(), 0);
    // The save leaves the mark out and ends the section with an empty line.
    EXPECT_EQ(ReadBytes(file), "[S]\r\nx=2\r\n\r\n");
}

// A line break inside a name or value would turn one entry into several lines on the next read, so
// such writes are refused before they reach the content.
TEST(IniParameters, InjectionAttemptsAreRefusedAndNeverWritten)
{
    const std::string file = PeripheryScratch("inject.ini");
    {
        TIniParameters p(file.c_str());
        ASSERT_EQ(p.Open("S"), 0);
        // Each row is a name and value that would not come back as written: an '=' in a name would
        // end it early, for example, and a bracketed name would look like a section header.
        const struct {
            const char* name;
            const char* value;
        } refused[] = {
            {"a\r\n[Evil]\r\nb", "1"}, {"a", "1\r\n[Evil]\r\nx=2"}, {"a", "1\n"}, {"a", "1\r"},
            {"a=b", "1"},              {"[x]", "1"},               {"", "1"},     {";c", "1"},
            {" pad", "1"},             {"#c", "1"},   // read back as a comment line
        };
        for (const auto& r : refused)
            EXPECT_EQ(p.WriteString(r.name, r.value), 6) << r.name << " = " << r.value;
        // Asked before the first accepted write, since that one makes the store dirty.
        EXPECT_FALSE(p.IsDirty());
        EXPECT_EQ(p.WriteString("ok", "x=y [z]"), 0);   // '=' and brackets inside a value are fine
        // The refused name would have closed its own header and begun another. S is opened again
        // afterwards so that the close works on a known section.
        EXPECT_EQ(p.Open("Bad]\r\n[Evil"), 6);
        EXPECT_EQ(p.Open("S"), 0);
        EXPECT_EQ(p.Close(), 0);
    }
    EXPECT_EQ(ReadBytes(file), "[S]\r\nok=x=y [z]\r\n\r\n");
    TIniParameters back(file.c_str());
    back.Open("S");
    // The line is split at its first '=', so the second one stays in the value.
    EXPECT_EQ(back.ReadString("ok"), "x=y [z]");
}

// An array is written element by element, as T.0, T.1 and so on, and a refused element does not
// stop the ones after it. Callers who need to know that every element was stored cannot rely on
// the result alone.
TEST(IniParameters, StringArrayWriteReturnsTheLastStatus)
{
    const char* const bad = "bad\r\n[Evil]";   // refused: it would read back as a section
    const struct {
        std::vector<const char*> values;
        int result;
    } cases[] = {
        {{"ok", bad, "fine"}, 0},   // an earlier refusal is not the result
        {{"ok", "fine", bad}, 6},
        {{bad}, 6},
        {{bad, "fine"}, 0},
        {{"a", "b"}, 0},
    };
    const std::string file = PeripheryScratch("array.ini");
    for (const auto& c : cases) {
        // Leftovers would spoil the next case: T.2 holds "fine" in the first row but must not
        // exist in the second.
        std::remove(file.c_str());
        TIniParameters p(file.c_str());
        ASSERT_EQ(p.Open("S"), 0);
        std::vector<AnsiString> values(c.values.begin(), c.values.end());
        EXPECT_EQ(p.Write("T", values.data(), static_cast<int>(values.size())), c.result) << c.values.size();
        // Read before the loop, whose own reads set the status again.
        EXPECT_EQ(p.Status(), c.result);
        for (size_t i = 0; i < values.size(); ++i) {
            const AnsiString name = "T." + std::to_string(i);
            if (values[i] == bad)
                EXPECT_FALSE(p.Exists(name)) << name;
            else
                EXPECT_EQ(p.ReadString(name), values[i]) << name;   // every other element is written
        }
    }
}

// Names are compared over their full length. If they were cut at the zero byte, both sections
// would be called a and both of the first section's names x, and the lookups would find the wrong
// values.
TEST(IniParameters, NamesWithZeroBytesStayApart)
{
    const std::string file = PeripheryScratch("zero.ini");
    using namespace std::string_literals;
    // The s suffix makes a string of the whole literal; as a plain pointer it would end at the
    // first zero byte.
    WriteFile(file, "[a\0b]\r\nx\0p=1\r\nx\0q=2\r\n[a\0c]\r\nx\0p=3\r\n"s);
    TMemIniFile ini(file.c_str());
    EXPECT_EQ(ini.ReadString(std::string("a\0b", 3), std::string("x\0q", 3), "-"), "2");
    // Upper case finds the lower-case names here too, so ignoring case does not stop at the zero
    // byte.
    EXPECT_EQ(ini.ReadString(std::string("A\0C", 3), std::string("X\0P", 3), "-"), "3");
    TStringList sections;
    ini.ReadSections(&sections);
    EXPECT_EQ(sections.Count(), 2);
}

// Many sections followed by two repeated headers, one in another case and one with blanks inside
// the brackets. Both must join the section that is already there.
TEST(IniParameters, RepeatedSectionHeadersMergeWithoutRegardToCase)
{
    const std::string file = PeripheryScratch("sections.ini");
    std::string bytes;
    const int n = 2000;
    for (int i = 0; i < n; ++i)
        bytes += "[s" + std::to_string(i) + "]\r\nv=" + std::to_string(i) + "\r\n";
    // S7 adds a new name to s7, while the repeated s1999 brings a second v that must not replace
    // the first.
    bytes += "[S7]\r\nw=x\r\n[ s1999 ]\r\nv=late\r\n";
    WriteFile(file, bytes);
    TMemIniFile ini(file.c_str());
    TStringList sections;
    ini.ReadSections(&sections);
    // Still 2000, not 2002; the merged section keeps the place and spelling of its first header.
    EXPECT_EQ(sections.Count(), n);
    EXPECT_EQ(sections[7], "s7");
    EXPECT_EQ(ini.ReadString("s7", "w", "-"), "x");
    EXPECT_EQ(ini.ReadString("S1999", "V", "-"), "1999");   // the first of duplicate names wins
}

// Walks one store from closed to open and pins the status of each call. Deleting a value on a
// closed store gives 4, where the other calls on a section give 2, and enumeration gives 1.
TEST(IniParameters, StatusesOfClosedAndMissing)
{
    const std::string file = PeripheryScratch("status.ini");
    TIniParameters p(file.c_str());
    // With no section open the returned text is the default "0", so only the status tells it from
    // a stored 0.
    EXPECT_EQ(p.ReadString("x"), "0");
    EXPECT_EQ(p.Status(), 2);
    EXPECT_EQ(p.WriteString("x", "1"), 2);
    EXPECT_EQ(p.Close(), 2);
    EXPECT_EQ(p.DoDeleteKey("A"), 2);
    EXPECT_EQ(p.Delete("x"), 4);
    EXPECT_EQ(p.DoEnumValues(nullptr), 1);
    ASSERT_EQ(p.Open("A"), 0);
    EXPECT_EQ(p.ReadInteger("x"), 0);
    EXPECT_EQ(p.Status(), 4);
    EXPECT_EQ(p.WriteInteger("x", 3), 0);
    EXPECT_EQ(p.Delete("x"), 0);
    EXPECT_EQ(p.Delete("x"), 4);
    char buf[2] = {7, 7};
    // The return value and Status() differ here: the call returns 0 even though x was deleted
    // above, so a caller must ask Status() to learn that nothing was read.
    EXPECT_EQ(p.ReadBinaryData("x", buf, 2), 0);   // missing: buffer untouched, status 4
    EXPECT_EQ(p.Status(), 4);
    EXPECT_EQ(buf[0], 7);
    // A negative size is refused, while a size of zero is valid and stores an empty value.
    EXPECT_EQ(p.WriteBinaryData("x", buf, -1), 6);
    EXPECT_EQ(p.WriteBinaryData("e", buf, 0), 0);
    EXPECT_EQ(p.ReadString("e"), "");
}

TEST(IniParameters, KeysSectionsAndEnumeration)
{
    const std::string file = PeripheryScratch("keys.ini");
    WriteFile(file, "[A]\r\nv=1\r\n[A\\B]\r\nv=2\r\n[A\\B\\C]\r\nv=3\r\n[A\\D]\r\nv=4\r\n");
    TIniParameters p(file.c_str());
    TStringList keys;
    p.SetCurrentKey("A");
    EXPECT_EQ(p.EnumKeys(&keys), 0);   // opens the current key itself
    // Only the level directly below counts: A\B\C lies under B and is not listed.
    EXPECT_EQ(keys.CommaText(), "B,D");
    p.SetCurrentKey("");
    EXPECT_EQ(p.EnumKeys(&keys), 0);
    // The list still held B and D from the call before, so enumeration replaces its content.
    EXPECT_EQ(keys.Count(), 0);
    // Deleting a key removes that one section and leaves those below it, as the search for A\B in
    // the saved file confirms.
    EXPECT_EQ(p.DoDeleteKey("A"), 0);
    EXPECT_EQ(p.DoDeleteKey("A"), 4);
    EXPECT_EQ(p.DoDeleteKey(""), 4);
    EXPECT_EQ(p.Close(), 0);
    const std::string after = ReadBytes(file);
    EXPECT_EQ(after.find("[A]"), std::string::npos);
    EXPECT_NE(after.find("[A\\B]"), std::string::npos);

    // The same empty key succeeded above because a section was already open; this store has none
    // to fall back on.
    TIniParameters closed(file.c_str());
    EXPECT_EQ(closed.EnumKeys(&keys), 1);   // empty current key: nothing can be opened
}

// Copies a list into a plain vector, so that whole names are compared without the quoting
// CommaText adds.
std::vector<std::string> Lines(const TStringList& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

// A section is named by the key path exactly as written: '/' is part of a name, not a level.
TEST(IniParameters, SectionIsTheKeyPathAsWritten)
{
    const std::string file = PeripheryScratch("paths.ini");
    WriteFile(file, "[Cameras/Front]\r\nName=Porch\r\n[Cameras\\Back]\r\nName=Yard\r\n");
    {
        TIniParameters p(file.c_str());
        ASSERT_EQ(p.Open("Cameras/Front"), 0);
        EXPECT_EQ(p.Section(), "Cameras/Front");
        AnsiString name;
        EXPECT_EQ(p.Read("Name", name), 0);
        EXPECT_EQ(name, "Porch");
        EXPECT_EQ(p.Write("Zoom", 2), 0);

        ASSERT_EQ(p.Open("Cameras\\Front"), 0);   // another section, which the file lacks
        // A marker value: reading a missing name without a default must leave the variable as it
        // was.
        name = "none";
        EXPECT_EQ(p.Read("Name", name), 4);
        EXPECT_EQ(name, "none");

        p.SetCurrentKey("Cameras");
        // The relative key is joined to the current one with a '\', giving Cameras\Front/Left; the
        // '/' inside it stays.
        p.ChangeKey("Front/Left");
        ASSERT_EQ(p.Open(), 0);
        EXPECT_EQ(p.Section(), "Cameras\\Front/Left");
        EXPECT_EQ(p.Write("Tilt", 5), 0);

        p.SetCurrentKey("Cameras/Front");
        ASSERT_EQ(p.Open(), 0);
        int zoom = 0;
        // Zoom was written earlier and not yet saved, so this also shows that changing sections
        // keeps pending writes.
        EXPECT_EQ(p.Read("Zoom", zoom, 0, 0, 10), 0);
        EXPECT_EQ(zoom, 2);

        EXPECT_EQ(p.DoDeleteKey("Cameras/Back"), 4);   // only Cameras\Back exists
        EXPECT_EQ(p.DoDeleteKey("Cameras\\Back"), 0);
        EXPECT_EQ(p.Close(), 0);
    }
    // Cameras\Front was opened but only read from, so it leaves no header behind, and the deleted
    // Cameras\Back is gone.
    EXPECT_EQ(ReadBytes(file), "[Cameras/Front]\r\nName=Porch\r\nZoom=2\r\n\r\n"
                               "[Cameras\\Front/Left]\r\nTilt=5\r\n\r\n");
}

// EnumKeys lists, for every section that begins with the current key (case-sensitive) and goes
// on at a '\', what follows the current key less that '\', when that is not empty and holds no
// further '\'.
TEST(IniParameters, EnumKeysTakesSectionsAsWritten)
{
    const struct {
        const char* currentKey;
        const char* sections;
        std::vector<std::string> keys;
    } cases[] = {
        {"A", "[A]\r\n[A\\B]\r\n[A\\B\\C]\r\n[A\\D]\r\n", {"B", "D"}},
        // AB is a key beside A, not below it.
        {"A", "[AB]\r\n[a\\E]\r\n[A\\]\r\n", {}},
        {"A\\", "[A\\B]\r\n[A\\B\\C]\r\n[A\\]\r\n", {"B"}},
        {"Cameras", "[Cameras/Front]\r\n[Cameras\\Back]\r\n[Cameras\\Back/Left]\r\n", {"Back", "Back/Left"}},
        {"Cameras/Front", "[Cameras/Front]\r\n[Cameras/Front\\Left]\r\n[Cameras\\Back]\r\n", {"Left"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sections);
        const std::string file = PeripheryScratch("enum.ini");
        WriteFile(file, c.sections);
        TIniParameters p(file.c_str());
        p.SetCurrentKey(c.currentKey);
        TStringList keys;
        ASSERT_EQ(p.EnumKeys(&keys), 0);
        EXPECT_EQ(Lines(keys), c.keys);
    }
}

// How the master key becomes a file name, and when a second open keeps the content in memory. If
// the resulting name equals the master key the file stays open; if it was changed, each open saves
// and reads again.
TEST(IniParameters, FileLocationFromMasterKey)
{
    const std::string dir = PeripheryScratch("cwd");
    std::filesystem::create_directories(dir);
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    // Relative names are resolved against the current folder, so the test works inside its scratch
    // folder and returns at the end.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    {
        // No folder Software\Maker exists here, so the separators become '_' and the file lands in
        // the current folder.
        TIniParameters p("Software\\Maker\\App");
        ASSERT_EQ(p.Open("K"), 0);
        EXPECT_EQ(p.FileName(), dir + "/Software_Maker_App");
        EXPECT_EQ(p.Get_MasterKey(), "Software_Maker_App");
        p.WriteInteger("n", 1);
        // The name differs from the master key: every open writes and rereads the file.
        ASSERT_EQ(p.Open("L"), 0);
        EXPECT_TRUE(std::filesystem::exists(dir + "/Software_Maker_App"));
        EXPECT_EQ(p.Close(), 0);
    }
    {
        TIniParameters device("/dev/null");   // not a file: never read, never replaced
        EXPECT_EQ(device.Open("K"), 6);
        EXPECT_FALSE(device.Opened());
    }
    {
        TIniParameters empty("");   // names the current folder itself: no file to read
        EXPECT_EQ(empty.Open("K"), 6);
        EXPECT_FALSE(empty.Opened());
    }
    {
        // Folders of a master key may be separated by '\\' too.
        std::filesystem::create_directories(dir + "/sub");
        // Here the folder does exist, so the '\' becomes a path separator instead of '_'.
        TIniParameters p("sub\\app.ini");
        ASSERT_EQ(p.Open("A"), 0);
        EXPECT_EQ(p.FileName(), "sub/app.ini");
        p.WriteInteger("x", 1);
        ASSERT_EQ(p.Open("B"), 0);
        EXPECT_FALSE(std::filesystem::exists(dir + "/sub/app.ini"));   // the same file stays open
        EXPECT_EQ(p.Close(), 0);
        EXPECT_TRUE(std::filesystem::exists(dir + "/sub/app.ini"));
    }
    ASSERT_EQ(::chdir(old), 0);

    // A master key whose folder exists is the file itself, kept across opens.
    const std::string file = dir + "/app.ini";
    TIniParameters q(file.c_str());
    ASSERT_EQ(q.Open("A"), 0);
    q.WriteInteger("x", 1);
    ASSERT_EQ(q.Open("B"), 0);
    EXPECT_FALSE(std::filesystem::exists(file));   // not written yet: the same file stays open
    EXPECT_EQ(q.Section(), "B");
    EXPECT_EQ(q.Close(), 0);
    EXPECT_TRUE(std::filesystem::exists(file));
}

// A failed save keeps the store open with its content, so that the caller can mend the cause and
// close again.
TEST(IniParameters, SaveFailureIsReportedAndNeverThrown)
{
    const std::string dir = PeripheryScratch("gone");
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/s.ini";
    {
        TIniParameters p(file.c_str());
        ASSERT_EQ(p.Open("A"), 0);
        p.WriteInteger("x", 1);
        // Removed only after the write, so that closing has something to save.
        std::filesystem::remove_all(dir);   // the folder vanishes before the save
        EXPECT_EQ(p.Close(), 6);
        EXPECT_TRUE(p.Opened());            // content kept for a retry
        std::filesystem::create_directories(dir);
        EXPECT_EQ(p.Close(), 0);
        // The successful close ended the session, so the store has to be opened again before the
        // next write.
        EXPECT_EQ(p.Open("A"), 0);
        p.WriteInteger("y", 2);
        std::filesystem::remove_all(dir);
    }   // the destructor's failing save does not escape
    // Getting here is the check itself: an exception leaving the destructor would have ended the
    // program.
    SUCCEED();
}

// GetHex cuts the first field and its comma off the text it is given and returns the field's
// number, or 0 if it is no 32-bit hexadecimal number. Repeated calls thus walk along a list.
TEST(IniParameters, GetHexTakesOneFieldAsANumber)
{
    // The limit is on the value, not the number of digits: 00000000123 has eleven and is fine,
    // 100000000 has nine and is too wide.
    const struct {
        const char* text;
        int value;
        const char* rest;
    } cases[] = {
        {"0a,FF,zz", 0x0A, "FF,zz"},
        {"FF", 0xFF, ""},
        {"zz,1", 0, "1"},                 // not hexadecimal
        {",1", 0, "1"},                   // empty field
        {"", 0, ""},
        {"100,", 0x100, ""},              // above FF: the whole number
        {"1ff,2", 0x1FF, "2"},
        {"000b,0100", 0x0B, "0100"},      // leading zeros add nothing
        {"0100", 0x100, ""},
        {" 7fffffff ", 0x7FFFFFFF, ""},
        {"ffffffff", -1, ""},             // eight digits wrap as a 32-bit pattern
        {"00000000123", 0x123, ""},
        {"100000000", 0, ""},             // wider than 32 bits
        {"-1", 0, ""},
        {"0x10", 0, ""},
    };
    // The store is not opened, since GetHex works on the passed text alone.
    TIniParameters p("x");
    for (const auto& c : cases) {
        AnsiString text = c.text;
        EXPECT_EQ(p.GetHex(text), c.value) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

// A byte buffer takes one field per byte and cuts each to its low eight bits: 1ff gives FF and abc
// gives BC. Fields that are empty, malformed or too wide for 32 bits give 0.
TEST(IniParameters, ByteBufferKeepsTheLowByteOfEachField)
{
    const struct {
        const char* stored;
        std::string bytes;
    } cases[] = {
        {"0a,ff,00", std::string("\x0a\xff\x00\x00", 4)},
        {"100,1ff,abc,12345678", std::string("\x00\xff\xbc\x78", 4)},
        {"ffffffff,100000000,x", std::string("\xff\x00\x00\x00", 4)},
        {"0001,0,,7", std::string("\x01\x00\x00\x07", 4)},
    };
    const std::string file = PeripheryScratch("lowbyte.ini");
    for (const auto& c : cases) {
        TIniParameters p(file.c_str());
        ASSERT_EQ(p.Open("S"), 0);
        ASSERT_EQ(p.WriteString("b", c.stored), 0);
        // Filled with 1 so that a byte left untouched differs from one set to 0; the first row has
        // three fields for four bytes.
        char buf[4] = {1, 1, 1, 1};
        EXPECT_EQ(p.ReadBinaryData("b", buf, 4), 0) << c.stored;
        EXPECT_EQ(std::string(buf, 4), c.bytes) << c.stored;
        EXPECT_EQ(p.Read("b", buf, 4), 0) << c.stored;   // the convenience read, same bytes
        EXPECT_EQ(std::string(buf, 4), c.bytes) << c.stored;
    }
}

TEST(IniParameters, LargeBinaryValueRoundTrip)
{
    const std::string file = PeripheryScratch("large.ini");
    std::vector<char> data(1 << 20);
    // As 7 is odd, each run of 256 bytes holds every byte value once, so no value escapes the
    // round trip.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    TIniParameters p(file.c_str());
    ASSERT_EQ(p.Open("A"), 0);
    ASSERT_EQ(p.Write("blob", data.data(), static_cast<int>(data.size())), 0);
    std::vector<char> back(data.size());
    // Read from the same store without a close between, so this tests the conversion to text and
    // back, not the file.
    ASSERT_EQ(p.Read("blob", back.data(), static_cast<int>(back.size())), 0);
    EXPECT_EQ(back, data);
}

}  // namespace
