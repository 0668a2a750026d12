// The growable memory stream and the frame container built on it.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/recording/QelMemoryStream.h"
#include "lib/recording/VideoDataStream.h"
#include "tests/recording/TestFiles.h"

namespace {

// Pins what the memory stream and the frame container report after each write, seek, resize, load
// and save: size, position, capacity and the bytes held. Fill feeds a stream one byte at a time
// with values counting up from first and wrapping at 256, so a test can reach an exact size and
// growth happens between single writes. Each test builds its own streams. Those that read a frame
// header switch to raw mode, empty the container, load, then leave raw mode before looking at the
// fields.
void Fill(TQelMemoryStream& s, int n, uint8_t first = 0)
{
    for (int i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(first + i);
        s.Write(&b, 1);
    }
}

TEST(MemoryStream, GrowsInStepsAndNeverShrinks)
{
    TQelMemoryStream s;
    EXPECT_EQ(s.Memory(), nullptr);
    EXPECT_EQ(s.GetSize(), 0);
    uint8_t b = 0;
    EXPECT_EQ(s.Read(&b, 1), 0);

    Fill(s, 1);
    EXPECT_EQ(s.Capacity(), 1024);
    EXPECT_EQ(s.GetSize(), 1);
    // One byte is already there, so this ends at 1025, one past the first step of 1024.
    Fill(s, 1024);
    EXPECT_EQ(s.Capacity(), 2048);

    TQelMemoryStream t;
    t.SetSize(1500);
    EXPECT_EQ(t.Capacity(), 2048);
    t.SetPosition(700);
    // Position 700 lies beyond the new size and is pulled back to 10, while the capacity stays.
    t.SetSize(10);
    EXPECT_EQ(t.Capacity(), 2048);
    EXPECT_EQ(t.GetSize(), 10);
    EXPECT_EQ(t.GetPosition(), 10);

    TQelMemoryStream u;
    u.SetSize(1024);
    // Exactly two steps of 1024: a full last step must not bring a third.
    u.SetSize(2048);
    EXPECT_EQ(u.Capacity(), 2048);

    // A negative size is refused.
    u.SetSize(-5);
    EXPECT_EQ(u.GetSize(), 2048);
    EXPECT_EQ(u.Write(&b, -1), 0);
    EXPECT_EQ(u.Read(&b, -1), 0);
}

TEST(MemoryStream, SeekTable)
{
    struct Case {
        int offset;
        unsigned short origin;
        int expected;   // from position 50 of 100
    };
    // Origin 0 counts from the start, 1 from the current position, 2 from the end. The size itself
    // is a valid target (100 from the start), but a target outside 0 to 100, such as 50 + 51, or
    // an unknown origin such as 7 leaves the position at 50 instead of clamping it.
    const Case cases[] = {
        {0, 2, 100}, {1, 2, 50}, {-1, 0, 50}, {101, 0, 50}, {0, 7, 50}, {-10, 1, 40}, {-100, 2, 0},
        {100, 0, 100}, {51, 1, 50}, {-101, 2, 50},
    };
    for (const Case& c : cases) {
        TQelMemoryStream s;
        Fill(s, 100);
        s.SetPosition(50);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset << "/" << c.origin;
        EXPECT_EQ(s.GetPosition(), c.expected);
    }
    TQelMemoryStream s;
    Fill(s, 100);
    // SetPosition does clamp, unlike Seek: 200 becomes 100.
    s.SetPosition(200);
    EXPECT_EQ(s.GetPosition(), 100);
}

TEST(MemoryStream, TypedHelpersAndStrings)
{
    TQelMemoryStream s;
    s.Write("abc\0de", 6);
    s.SetPosition(0);
    AnsiString text;
    s.ReadString(text);
    EXPECT_EQ(text, "abc");
    // The terminator is consumed too, so the next read starts at the d.
    EXPECT_EQ(s.GetPosition(), 4);
    // No terminator inside the content: the rest, and the position stops at the size.
    s.ReadString(text);
    EXPECT_EQ(text, "de");
    EXPECT_EQ(s.GetPosition(), 6);
    s.ReadString(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(s.GetPosition(), 6);

    s.SetPosition(3);
    // Filled beforehand so that a byte the read leaves alone shows: three bytes remain from
    // position 3, and the fourth keeps its 0x11.
    int32_t v = 0x11111111;
    EXPECT_EQ(s.ReadInt32(&v), 3);
    EXPECT_EQ(s.GetPosition(), 6);
    uint8_t expected[4] = {0, 'd', 'e', 0x11};
    EXPECT_EQ(std::memcmp(&v, expected, 4), 0);

    TQelMemoryStream d;
    d.WriteDouble(1.5);
    d.WriteInt16(-2);
    d.SetPosition(0);
    double x = 0;
    int16_t y = 0;
    EXPECT_EQ(d.ReadDouble(&x), 8);
    EXPECT_EQ(d.ReadInt16(&y), 2);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, -2);
}

// A source that promises more than it delivers.
class TShortSource : public TQelMemoryStream {
public:
    int64_t GetSize() override { return 4096; }
};

TEST(MemoryStream, ShortLoadFromStreamShowsOnlyWhatCame)
{
    TShortSource source;
    source.Write("0123456789", 10);
    TQelMemoryStream s;
    // The source stands at its end after the write, so getting all ten bytes also shows that
    // loading starts from the source's beginning.
    s.LoadFromStream(&source);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(std::memcmp(s.Memory(), "0123456789", 10), 0);

    TVideoDataStream v;
    v.LoadFromStream(&source);
    EXPECT_EQ(v.GetSize(), 10);
}

TEST(MemoryStream, Files)
{
    const std::string dir = RecordingTest::FreshDir("memory_files");
    TQelMemoryStream s;
    Fill(s, 3000, 5);
    s.SaveToFile(dir + "a.bin");
    TQelMemoryStream t;
    t.Write("xyz", 3);
    // A missing file leaves the old content in place.
    t.LoadFromFile(dir + "missing.bin", 0);
    EXPECT_EQ(t.GetSize(), 3);
    // Loading replaces the three bytes held: 3000, not 3003.
    t.LoadFromFile(dir + "a.bin", 0);
    ASSERT_EQ(t.GetSize(), 3000);
    EXPECT_EQ(std::memcmp(t.Memory(), s.Memory(), 3000), 0);
    TQelMemoryStream small;
    small.Write("q", 1);
    // Saving over the longer file must cut it to the one byte.
    small.SaveToFile(dir + "a.bin");
    EXPECT_EQ(RecordingTest::ReadFile(dir + "a.bin").size(), 1u);
}

TEST(FrameContainer, HidesTheHeader)
{
    TVideoDataStream v;
    EXPECT_EQ(v.GetSize(), 0);
    EXPECT_EQ(v.GetPosition(), 0);
    EXPECT_EQ(v.Memory(), nullptr);
    v.SetSize(100);
    EXPECT_EQ(v.GetSize(), 100);
    v.SetRaw(true);
    EXPECT_EQ(v.GetSize(), 112);
    uint8_t* block = v.Memory();
    v.SetRaw(false);
    // Both modes share one block; the default view starts behind the 12 header bytes.
    EXPECT_EQ(v.Memory(), block + 12);

    TVideoDataStream e;
    e.SetRaw(true);
    EXPECT_EQ(e.GetSize(), 12);
}

TEST(FrameContainer, HeaderFlagsTable)
{
    struct Case {
        uint16_t type, flags;
        uint8_t frameType;
        int rotation;
        bool key, fields, lines;
        uint16_t rewritten;
    };
    // Where several rotation bits are set the lowest wins, and only that one is written back:
    // 0x0003 reads as 90 and becomes 0x0001, 0x0006 reads as 180 and becomes 0x0002. Bits from
    // 0x0040 up are dropped, so 0xFFC0 becomes 0.
    const Case cases[] = {
        {5, 0x0021, 5, 90, false, false, true, 0x0021},
        {7, 0x0003, 7, 90, false, false, false, 0x0001},
        {8, 0x0006, 8, 180, false, false, false, 0x0002},
        {0, 0x0004, 0, 270, false, false, false, 0x0004},
        {3, 0xFFC0, 3, 0, false, false, false, 0x0000},
        {9, 0x0018, 9, 0, true, true, false, 0x0018},
    };
    for (const Case& c : cases) {
        TQelMemoryStream payload;
        payload.WriteInt16(static_cast<int16_t>(c.type));
        payload.WriteInt16(static_cast<int16_t>(c.flags));
        payload.WriteDouble(123.25);
        payload.Write("data", 4);
        TVideoDataStream v;
        v.SetRaw(true);
        // Raw mode shows the container's own header, which has to go before the loaded one takes
        // its place.
        v.SetSize(0);
        v.LoadFromStream(&payload);
        v.SetRaw(false);
        EXPECT_TRUE(v.HeaderValid());
        EXPECT_EQ(v.frameType, c.frameType);
        EXPECT_EQ(v.rotation, c.rotation);
        EXPECT_EQ(v.keyFrame, c.key);
        EXPECT_EQ(v.doubleFields, c.fields);
        EXPECT_EQ(v.doubleLines, c.lines);
        EXPECT_EQ(v.time, 123.25);
        ASSERT_EQ(v.GetSize(), 4);
        EXPECT_EQ(std::memcmp(v.Memory(), "data", 4), 0);
        v.SetRaw(true);
        uint16_t written = 0;
        std::memcpy(&written, v.Memory() + 2, 2);
        EXPECT_EQ(written, c.rewritten) << std::hex << c.flags;
    }
}

TEST(FrameContainer, ShortPayloadIsABadFrame)
{
    TVideoDataStream v;
    v.frameType = 7;
    v.rotation = 90;
    v.SetRaw(true);   // a full header of type 7
    // All below the 12 header bytes. At 11 the type and the rotation flag have arrived whole and
    // only the time is cut, yet nothing of the header may be used.
    for (int n : {0, 3, 11}) {
        TQelMemoryStream payload;
        payload.Write("\x07\x00\x01\x00zzzzzzzz", n);
        v.SetRaw(true);
        v.SetSize(0);
        v.LoadFromStream(&payload);
        v.SetRaw(false);
        EXPECT_FALSE(v.HeaderValid()) << n;
        EXPECT_EQ(v.frameType, TVideoDataStream::InvalidFrameType) << n;
        EXPECT_EQ(v.rotation, 0);
        EXPECT_EQ(v.GetSize(), 0);
    }
}

TEST(FrameContainer, SeekTable)
{
    struct Case {
        int offset;
        unsigned short origin;
        int expected;   // from visible position 50 of 100
    };
    // Stricter than the plain stream: from the start or the current position the target must stay
    // below the size, so 99 is reached but 100 is refused. The end is reached only through origin
    // 2.
    const Case cases[] = {{100, 0, 50}, {-1, 1, 50}, {0, 2, 100}, {-4, 2, 96}, {-101, 2, 50}, {99, 0, 99}, {49, 1, 99}, {50, 1, 50}};
    for (const Case& c : cases) {
        TVideoDataStream v;
        v.SetSize(100);
        v.SetPosition(50);
        EXPECT_EQ(v.Seek(c.offset, c.origin), c.expected) << c.offset << "/" << c.origin;
    }
}

TEST(FrameContainer, FilesInDefaultModeHoldTheCodecData)
{
    const std::string dir = RecordingTest::FreshDir("frame_files");
    TVideoDataStream v;
    v.frameType = 3;
    // Going through raw mode puts a header in the block, so the file's 5 bytes, not 17, show that
    // saving leaves it out.
    v.SetRaw(true);
    v.SetRaw(false);
    v.Write("codec", 5);
    v.SaveToFile(dir + "f.bin");
    EXPECT_EQ(RecordingTest::ReadFile(dir + "f.bin").size(), 5u);
    TVideoDataStream w;
    w.LoadFromFile(dir + "f.bin", 0);
    ASSERT_EQ(w.GetSize(), 5);
    EXPECT_EQ(std::memcmp(w.Memory(), "codec", 5), 0);
}

}  // namespace
