// The settings-store interface: defaults of the bare base and the convenience layer.
#include "lib/periphery/Parameters.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A store over a map, so the convenience layer can be tested without a file.
class MapStore : public TParameters {
public:
    MapStore() : TParameters("map") {}
    // Texts and byte blocks are kept apart, so a key written as one kind is missing when read as
    // the other.
    std::map<AnsiString, AnsiString> values;
    std::map<AnsiString, std::string> blobs;

    // A missing key gives "0" and the status psMissing, so callers have to look at the status to
    // tell it from a stored "0". The convenience layer needs that difference to apply its
    // defaults.
    AnsiString ReadString(const AnsiString key) override
    {
        const auto it = values.find(key);
        SetStatus(it == values.end() ? psMissing : psOk);
        return it == values.end() ? AnsiString("0") : it->second;
    }
    // Goes through ReadString and so leaves its status behind; text that is no number reads as 0.
    int ReadInteger(const AnsiString key) override { return ReadString(key).ToIntDef(0); }
    bool ReadBool(const AnsiString key) override { return ReadInteger(key) != 0; }
    // Fills the whole buffer: a block shorter than the size is padded with zeros, and a longer one
    // is cut. When the key is missing the buffer is left untouched.
    int ReadBinaryData(const AnsiString key, void* buffer, int size) override
    {
        const auto it = blobs.find(key);
        if (it == blobs.end())
            return SetStatus(psMissing);
        for (int i = 0; i < size; ++i)
            static_cast<char*>(buffer)[i] = i < static_cast<int>(it->second.size()) ? it->second[static_cast<size_t>(i)] : 0;
        return SetStatus(psOk);
    }
    int WriteString(const AnsiString key, const AnsiString value) override
    {
        values[key] = value;
        return SetStatus(psOk);
    }
    int WriteBinaryData(const AnsiString key, void* buffer, int size) override
    {
        // The length is passed explicitly because the bytes may contain zeros.
        blobs[key] = std::string(static_cast<char*>(buffer), static_cast<size_t>(size));
        return SetStatus(psOk);
    }
};

// The bare base answers its storage calls with status 1. The reads that take a default still fill
// the caller's variable, so it is never left as it was.
TEST(Parameters, BaseProvidesNoStorage)
{
    TParameters p("Software\\Maker\\App");
    EXPECT_EQ(p.GetRootKey(), nullptr);
    EXPECT_EQ(p.Open("A"), 1);
    EXPECT_EQ(p.Close(), 1);
    EXPECT_FALSE(p.Exists("x"));
    EXPECT_EQ(p.Status(), 1);
    EXPECT_EQ(p.ReadString("x"), "0");
    EXPECT_EQ(p.ReadCurrency("x").Val, 0);
    EXPECT_EQ(p.WriteInteger("x", 1), 1);
    AnsiString s = "keep";
    EXPECT_EQ(p.Read("x", s, AnsiString("dflt")), 1);
    EXPECT_EQ(s, "dflt");
    // Left unset on purpose: the read must assign the default of 5 even though it reports 1.
    int i;
    EXPECT_EQ(p.Read("x", i, 5, 0, 10), 1);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(p.Write("x", AnsiString("v")), 1);
    EXPECT_EQ(p.EnumKeys(nullptr), 1);
    EXPECT_EQ(p.EnumValues(nullptr), 1);
    EXPECT_EQ(p.GetVersie(), "1.1.1");
}

// ChangeKey appends a level with a backslash, or without one when the path is empty. ChangeKeyUp
// cuts at the last backslash, so "A\B\C/D" goes back to "A\B".
TEST(Parameters, KeyNavigation)
{
    TParameters p("m");
    EXPECT_EQ(p.Open(), 0);   // empty current key: nothing is opened
    p.ChangeKey("A");
    p.ChangeKey("B");
    EXPECT_EQ(p.CurrentKey(), "A\\B");
    p.ChangeKey("C/D");   // '/' is no level separator: the path keeps it as written
    EXPECT_EQ(p.CurrentKey(), "A\\B\\C/D");
    p.ChangeKeyUp(false);
    EXPECT_EQ(p.CurrentKey(), "A\\B");
    p.ChangeKeyUp(false);
    EXPECT_EQ(p.CurrentKey(), "A");
    p.ChangeKeyUp(false);
    EXPECT_EQ(p.CurrentKey(), "");
    p.SetCurrentKey("X/Y");
    EXPECT_EQ(p.CurrentKey(), "X/Y");
    // "X/Y" has no backslash and counts as a single level, so going up empties the path.
    p.ChangeKeyUp(false);
    EXPECT_EQ(p.CurrentKey(), "");
}

TEST(Parameters, KeyPathsAreKeptAsWritten)
{
    const struct {
        const char* set;
        const char* change;   // null: no ChangeKey
        const char* want;
    } cases[] = {
        {"Cameras/Front", nullptr, "Cameras/Front"},
        {"", "Cameras/Front", "Cameras/Front"},
        {"Cameras", "Front/Left", "Cameras\\Front/Left"},
        {" Site\\cam ", nullptr, " Site\\cam "},   // no trimming, no case change
        {"Site\\", "Cam", "Site\\\\Cam"},         // one '\' is added even after a '\'
        {"A//B", "c", "A//B\\c"},
    };
    for (const auto& c : cases) {
        // A new store for each case, so no path carries over from the one before.
        TParameters p("m");
        p.SetCurrentKey(c.set);
        if (c.change)
            p.ChangeKey(c.change);
        EXPECT_EQ(p.CurrentKey(), c.want) << c.set << " + " << (c.change ? c.change : "-");
    }
}

// A stored value is forced into the range 0 to 10 and the read still reports 0: 20 becomes 10 and
// -3 becomes 0. A missing key gives the default of 5 with status 4.
TEST(Parameters, IntegerReadIsClamped)
{
    MapStore m;
    int v;
    m.values["n"] = "20";
    EXPECT_EQ(m.Read("n", v, 5, 0, 10), 0);
    EXPECT_EQ(v, 10);
    m.values["n"] = "-3";
    m.Read("n", v, 5, 0, 10);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(m.Read("missing", v, 5, 0, 10), 4);
    EXPECT_EQ(v, 5);
}

// Keys are numbered from 0 but default texts from 1: when "Item.1" is missing, the second element
// becomes "Item2". The read returns 0 even if no element was found.
TEST(Parameters, StringArrayReadAlwaysSucceeds)
{
    const struct {
        std::map<AnsiString, AnsiString> stored;
        std::vector<AnsiString> want;
    } cases[] = {
        {{{"Item.1", "stored"}}, {"Item1", "stored", "Item3"}},   // index 0 missing
        {{{"Item.0", "a"}, {"Item.1", "b"}}, {"a", "b", "Item3"}},   // the last missing
        {{}, {"Item1", "Item2", "Item3"}},
        {{{"Item.0", "a"}, {"Item.1", "b"}, {"Item.2", "c"}}, {"a", "b", "c"}},
        {{{"Item.3", "beyond"}}, {"Item1", "Item2", "Item3"}},
    };
    for (const auto& c : cases) {
        MapStore m;
        m.values = c.stored;
        // Filled beforehand with other texts, so an element that the read skipped would show.
        AnsiString items[3] = {"x", "y", "z"};
        EXPECT_EQ(m.Read("Item", items, "Item", 3), 0);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(items[i], c.want[i]) << i;
    }
    TParameters bare("m");   // a store that reads nothing still gives its defaults and 0
    AnsiString items[2];
    EXPECT_EQ(bare.Read("Item", items, "D", 2), 0);
    EXPECT_EQ(items[0], "D1");
    EXPECT_EQ(items[1], "D2");
    EXPECT_EQ(bare.Write("Item", items, 2), 1);   // a write passes on the store's status

    MapStore m;
    AnsiString out[2] = {"p", "q"};
    EXPECT_EQ(m.Write("W", out, 2), 0);
    EXPECT_EQ(m.values["W.0"], "p");
    EXPECT_EQ(m.values["W.1"], "q");
}

TEST(Parameters, BoolAndIntArraysThroughBytes)
{
    MapStore m;
    // The length of 3 is needed because the text starts with a zero byte, which would otherwise
    // end it at once.
    m.blobs["b"] = std::string("\x00\x02\x01", 3);
    bool flags[4] = {};
    EXPECT_EQ(m.Read("b", flags, true, 4), 0);
    EXPECT_FALSE(flags[0]);
    EXPECT_TRUE(flags[1]);   // any byte other than 0 is true
    EXPECT_TRUE(flags[2]);
    EXPECT_FALSE(flags[3]);  // a missing byte reads as 0
    bool missing[2] = {false, false};
    // With the whole block missing, the default goes to every element; a block that is merely too
    // short gives false for the rest, as above.
    EXPECT_EQ(m.Read("none", missing, true, 2), 4);
    EXPECT_TRUE(missing[0] && missing[1]);

    int ints[3] = {-1, 2, 300};
    EXPECT_EQ(m.Write("i", ints, 3), 0);
    // Each number takes 4 bytes, lowest first: 300 is 0x12C and is stored as 2c 01 00 00.
    EXPECT_EQ(m.blobs["i"], std::string("\xff\xff\xff\xff\x02\x00\x00\x00\x2c\x01\x00\x00", 12));
    int back[3];
    // The limits 0 and 100 apply to each element on reading, so -1 comes back as 0 and 300 as 100,
    // while the stored bytes keep the original numbers.
    EXPECT_EQ(m.Read("i", back, 7, 0, 100, 3), 0);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 100);
    // A negative count is rejected with a status of its own, 6, distinct from the 4 for a missing
    // key.
    EXPECT_EQ(m.Read("i", back, 7, 0, 100, -1), 6);
}

TEST(Parameters, StringListAsCommaText)
{
    MapStore m;
    TStringList list;
    list.Add("x y");
    list.Add("z");
    list.Add("");
    list.Add("q\"r");
    EXPECT_EQ(m.Write("L", &list), 0);
    // Entries with a blank or a quote are put in quotes, with inner quotes doubled; the empty
    // entry becomes a pair of quotes so that it survives the way back.
    EXPECT_EQ(m.values["L"], "\"x y\",z,\"\",\"q\"\"r\"");
    TStringList back;
    EXPECT_EQ(m.Read("L", &back), 0);
    ASSERT_EQ(back.Count(), 4);
    EXPECT_EQ(back[0], "x y");
    EXPECT_EQ(back[2], "");
    EXPECT_EQ(back[3], "q\"r");
    // Outside quotes a blank separates entries just as a comma does, and a comma at the end adds
    // an empty last entry, so this text gives five. The read replaces the four entries already in
    // the list.
    m.values["L"] = "a b,,c,";
    m.Read("L", &back);
    EXPECT_EQ(back.CommaText(), "a,b,\"\",c,\"\"");
}

}  // namespace
