// The bit reader's positions, start codes and trailing bits, and the NAL splitter.
#include <gtest/gtest.h>

#include "tests/h264/stream/StreamHelpers.h"
#include "umc/core/MediaData.h"
#include "umc/h264/H264Exception.h"

namespace {

using Bytes = std::vector<uint8_t>;
using h264_test::PackedUnit;

struct StartCodeCase {
    const char* name;
    Bytes bytes;
    int skipBits;   // read before matching
    int expected;
    uint32_t nextByte; // the byte read after a match (or at the kept position)
};

TEST(H264Bitstream, MatchStartCodeCases)
{
    const StartCodeCase cases[] = {
        {"four byte", {0, 0, 0, 1, 0x65, 0x88}, 0, 1, 0x65},
        {"three byte", {0, 0, 1, 0x67, 0x42}, 0, 1, 0x67},
        {"only a start code", {0, 0, 1}, 0, -1, 0},
        {"stop byte first", {0x80, 0, 0, 1, 0x68, 0x11}, 0, 1, 0x68},
        {"stop bit then start code", {0x02, 0, 0, 1, 0x41, 0x9A}, 6, 1, 0x41},
        {"data bit then start code", {0x01, 0, 0, 1, 0x41, 0x9A}, 6, 0, 0},
        {"no start code", {0x12, 0x34, 0x56, 0x78, 0x9A}, 0, 0, 0x12},
    };
    for (const auto& c : cases) {
        PackedUnit u(c.bytes);
        u.size = static_cast<int32_t>(c.bytes.size());
        u.reader.Reset(u.words.data(), u.size);
        if (c.skipBits)
            u.reader.GetBits(c.skipBits);
        const int64_t before = u.reader.BitsRead();
        EXPECT_EQ(u.reader.MatchStartCode(), c.expected) << c.name;
        if (c.expected == 1) {
            EXPECT_EQ(u.reader.GetBits(8), c.nextByte) << c.name;
        }
        if (c.expected == 0) {
            EXPECT_EQ(u.reader.BitsRead(), before) << c.name << ": position must be kept";
        }
    }
}

TEST(H264Bitstream, HasMoreRbspDataLooksPastTheStopBit)
{
    struct Case {
        Bytes bytes;
        bool expected;
    };
    const Case cases[] = {{{0x80}, false}, {{0xC0}, true}, {{0x80, 0x00, 0x00}, false}, {{0x80, 0x01}, true}};
    for (const auto& c : cases) {
        PackedUnit u(c.bytes);
        u.reader.Reset(u.words.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(u.reader.HasMoreRbspData(), c.expected);
    }
    PackedUnit empty(Bytes{0x80});
    empty.reader.Reset(empty.words.data(), 0);
    EXPECT_FALSE(empty.reader.HasMoreRbspData());
}

TEST(H264Bitstream, ReadsAcrossWordsAndThroughExpGolomb)
{
    PackedUnit u(Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    EXPECT_EQ(u.reader.GetBits(32), 0x12345678u);
    EXPECT_EQ(u.reader.GetBits(4), 0x9u);
    EXPECT_EQ(u.reader.GetBits(28), 0xABCDEF0u);

    PackedUnit v(Bytes{0x01, 0x80, 0, 0x01, 0x80, 0x11, 0x22, 0x33});
    v.reader.GetBits(31);
    // The lowest bit of the first word and 31 of the next.
    EXPECT_EQ(v.reader.GetBits(32), 0xC0089119u);

    // 1 | 010 | 011 | 00100 | 00101: ue 0, 1, 2, 3 then se -2.
    h264_test::BitWriter w;
    for (uint32_t k : {0u, 1u, 2u, 3u})
        w.Ue(k);
    w.Se(-2);
    w.Trailing();
    PackedUnit g(w.Data());
    for (uint32_t k : {0u, 1u, 2u, 3u})
        EXPECT_EQ(g.reader.GetVLCElementU(), k);
    EXPECT_EQ(g.reader.GetVLCElementS(), -2);
}

// Codes of every length up to 32 bits, short ones and long ones (16 and more leading zeros) mixed,
// at every bit offset of the words: each read back with its value.
TEST(H264Bitstream, ExpGolombCodesOfEveryLengthAtEveryOffset)
{
    std::vector<uint32_t> values;
    std::vector<int32_t> signedValues;
    uint32_t seed = 7;
    for (int i = 0; i < 600; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int bits = static_cast<int>((seed >> 8) % 32); // codeNum + 1 below 2^bits
        values.push_back(((seed >> 3) & ((1u << bits) - 1u)) | (bits ? 1u << (bits - 1) : 0u));
        signedValues.push_back(static_cast<int32_t>((seed >> 5) % 70001) - 35000);
    }
    values.push_back(65534); // 15 leading zeros, the longest code read in one go
    values.push_back(65535); // 16
    h264_test::BitWriter w;
    for (size_t i = 0; i < values.size(); ++i) {
        w.Ue(values[i]);
        if (i < signedValues.size())
            w.Se(signedValues[i]);
    }
    w.Trailing();
    // Escaped as a stream carries them (long codes hold runs of zero bytes).
    Bytes escaped;
    int zeros = 0;
    for (uint8_t b : w.Data()) {
        if (zeros >= 2 && b <= 3) {
            escaped.push_back(3);
            zeros = 0;
        }
        escaped.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    PackedUnit u(escaped);
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(u.reader.GetVLCElementU(), values[i]) << i;
        if (i < signedValues.size()) {
            ASSERT_EQ(u.reader.GetVLCElementS(), signedValues[i]) << i;
        }
    }
}

TEST(H264Bitstream, OverlongExpGolombCodeAndReadsPastTheEndStayInside)
{
    PackedUnit zeros(Bytes(8, 0));
    EXPECT_THROW(zeros.reader.GetVLCElementU(), UMC::h264_exception);
    // Far past the data and its padding every read sees zeros and the position stays put.
    PackedUnit u(Bytes{0xFF});
    for (int i = 0; i < 2000; ++i)
        u.reader.GetBits(32);
    EXPECT_EQ(u.reader.GetBits(32), 0u);
    EXPECT_LE(u.reader.BitsRead(), static_cast<int64_t>(1 + UMC::H264Bitstream::kPaddingBytes) * 8 + 32);
    // There an Exp-Golomb code is refused, not read from beyond the buffer.
    EXPECT_THROW(u.reader.GetVLCElementU(), UMC::h264_exception);
    EXPECT_THROW(u.reader.GetVLCElementS(), UMC::h264_exception);
}

TEST(H264Bitstream, NalHeaderFields)
{
    for (uint8_t header : {uint8_t(0x65), uint8_t(0xE5)}) {
        PackedUnit u(Bytes{header});
        int32_t type = 0, ref = 0;
        u.reader.GetNALUnitType(type, ref);
        EXPECT_EQ(type, 5);
        EXPECT_EQ(ref, 3);
    }
}

TEST(H264NalSplitter, CutsUnitsAndRemovesEmulationPrevention)
{
    Bytes stream = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 3, 0, 0, 3, 0x11, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 3, 3, 0x80};
    UMC::MediaData in;
    in.SetBuffer(stream.data(), static_cast<uint32_t>(stream.size()));
    in.SetDataSize(static_cast<uint32_t>(stream.size()));
    UMC::NALUnitSplitter splitter;
    EXPECT_EQ(splitter.CheckNalUnitType(&in), 7);
    UMC::H264NalUnit unit;
    ASSERT_TRUE(splitter.GetNalUnit(&in, unit));
    EXPECT_EQ(unit.nalUnitType, 7);
    // 00 00 01 67 42 00 00 00 00 11 00 (the next start code's first zero), padded to 12.
    EXPECT_EQ(unit.size, 12);
    EXPECT_EQ(unit.words[0], 0x00000167u);
    EXPECT_EQ(unit.words[1], 0x42000000u);
    EXPECT_EQ(unit.words[2], 0x00110000u);
    ASSERT_TRUE(splitter.GetNalUnit(&in, unit));
    EXPECT_EQ(unit.nalUnitType, 8);
    EXPECT_EQ(unit.words[1], 0xCE000003u); // 00 00 03 03 keeps the second 03
    EXPECT_EQ(unit.words[2], 0x80000000u);
    EXPECT_EQ(in.GetDataSize(), 0u);
    EXPECT_FALSE(splitter.GetNalUnit(&in, unit));

    Bytes bare = {0, 0, 1};
    in.SetBuffer(bare.data(), 3);
    in.SetDataSize(3);
    EXPECT_FALSE(splitter.GetNalUnit(&in, unit));
    EXPECT_EQ(in.GetDataSize(), 0u);
}

// Random units rich in zeros and 03 bytes, against the rule taken byte by byte: an 03 that follows
// two kept zeros is dropped; the rest packed four to a word, first byte most significant, zero-filled.
TEST(H264NalSplitter, RbspWordsFollowTheEmulationRule)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 400; ++round) {
        Bytes unit(next() % 70);
        for (uint8_t& b : unit) {
            const uint32_t r = next() % 8;
            b = r < 3 ? 0 : (r < 5 ? 3 : static_cast<uint8_t>(next()));
        }
        Bytes kept;
        int zeros = 0;
        for (uint8_t b : unit) {
            if (b == 3 && zeros >= 2) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            kept.push_back(b);
        }
        const int32_t offset = static_cast<int32_t>(round % 3);
        std::vector<uint32_t> words(offset, 0xA5A5A5A5u);
        if (round % 2)
            words.assign(200, 0xFFFFFFFFu); // reused storage holding older data
        const int32_t size = UMC::CopyRbspToWords(unit.data(), static_cast<int32_t>(unit.size()), words, offset);
        const size_t expectedWords = (kept.size() + 3) / 4;
        ASSERT_EQ(size, static_cast<int32_t>(4 * expectedWords)) << "round " << round;
        for (size_t k = 0; k < expectedWords + 2; ++k) { // the unit, then zeros after it
            uint32_t w = 0;
            for (size_t j = 0; j < 4; ++j)
                w = (w << 8) | (4 * k + j < kept.size() ? kept[4 * k + j] : 0);
            ASSERT_EQ(words[offset + k], w) << "round " << round << " word " << k;
        }
    }
}

// The unit's storage is reused from unit to unit: whatever a longer unit before left there, the
// reader finds zeros behind every unit, also once the storage was swapped for another buffer.
TEST(H264NalSplitter, PaddingBehindEveryUnitIsZeroWhenTheStorageIsReused)
{
    const size_t padWords = UMC::H264Bitstream::kPaddingBytes / 4 + 2;
    auto unitOf = [](size_t bytes) {
        Bytes u = {0, 0, 0, 1, 0x61};
        for (size_t i = 0; i < bytes; ++i)
            u.push_back(static_cast<uint8_t>(0x11 + i % 200));
        return u;
    };
    UMC::NALUnitSplitter splitter;
    UMC::H264NalUnit unit;
    auto check = [&](size_t bytes, const char* what) {
        Bytes stream = unitOf(bytes);
        UMC::MediaData in;
        in.SetBuffer(stream.data(), static_cast<uint32_t>(stream.size()));
        in.SetDataSize(static_cast<uint32_t>(stream.size()));
        ASSERT_TRUE(splitter.GetNalUnit(&in, unit)) << what;
        const size_t used = static_cast<size_t>(unit.size) / 4;
        ASSERT_GE(unit.words.size(), used + padWords) << what;
        EXPECT_NE(unit.words[used - 1], 0u) << what;
        for (size_t k = used; k < unit.words.size(); ++k)
            ASSERT_EQ(unit.words[k], 0u) << what << ": word " << k << " behind a unit of " << used;
    };
    check(3000, "long unit");
    check(5, "short unit after a long one");
    check(700, "medium unit");
    check(2, "tiny unit");
    check(4100, "longer than any before");
    check(40, "short unit again");
    // Swapped for a buffer that holds other data: its state is not known.
    unit.words.assign(3000, 0xFFFFFFFFu);
    unit.dirtyWords = SIZE_MAX;
    check(9, "unit in a swapped-in buffer");
    check(3, "the next one");
}

TEST(H264NalSplitter, ConfigurationRecordIsBoundsChecked)
{
    // version, profile, compatibility, level, length size 4, one SPS of 4 bytes, one PPS of 2.
    Bytes good = {1, 66, 0, 30, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0x00, 0x1E, 1, 0, 2, 0x68, 0xCE};
    UMC::MediaData in;
    in.SetBuffer(good.data(), static_cast<uint32_t>(good.size()));
    in.SetDataSize(static_cast<uint32_t>(good.size()));
    UMC::NALUnitSplitterMP4 splitter;
    splitter.Init();
    EXPECT_EQ(splitter.CheckNalUnitType(&in), 7);
    UMC::H264NalUnit unit;
    ASSERT_TRUE(splitter.GetNalUnit(&in, unit));
    EXPECT_EQ(unit.count, 2);
    EXPECT_EQ(unit.types[0], 7);
    EXPECT_EQ(unit.types[1], 8);

    // A PPS length past the record, and an SPS length past it: refused, nothing read beyond.
    for (Bytes bad : {Bytes{1, 66, 0, 30, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0x00, 0x1E, 1, 0x40, 0, 0x68, 0xCE},
                      Bytes{1, 66, 0, 30, 0xFF, 0xE1, 0x7F, 0xFF, 0x67}, Bytes{1, 66, 0}}) {
        UMC::NALUnitSplitterMP4 s;
        s.Init();
        in.SetBuffer(bad.data(), static_cast<uint32_t>(bad.size()));
        in.SetDataSize(static_cast<uint32_t>(bad.size()));
        EXPECT_THROW(s.GetNalUnit(&in, unit), UMC::h264_exception);
        EXPECT_EQ(in.GetDataSize(), 0u);
    }
}

// Units of a configuration record are described by the record's lengths: an SPS whose converted
// data holds 00 00 01 (escaped as 00 00 03 01) stays one unit; the High profiles' trailer adds its
// SPS extensions when whole and is passed over when cut.
TEST(H264NalSplitter, ConfigurationRecordUnitsFollowTheirLengths)
{
    // One SPS of 8 bytes ending in 00 00 03 01, one PPS of 2.
    const Bytes head = {1, 100, 0, 30, 0xFF, 0xE1, 0, 8, 0x67, 100, 0, 30, 0, 0, 3, 1, 1, 0, 2, 0x68, 0xCE};
    const Bytes trailer = {0xFD, 0xF8, 0xF8, 1, 0, 2, 0x6D, 0x80};
    struct Case {
        Bytes tail;
        std::vector<int32_t> types;
    };
    const Case cases[] = {
        {{}, {7, 8}},
        {trailer, {7, 8, 13}},
        {Bytes(trailer.begin(), trailer.end() - 1), {7, 8}}, // extension cut short
        {{0xFD, 0xF8}, {7, 8}},                              // trailer cut short
    };
    for (const Case& c : cases) {
        Bytes record = head;
        record.insert(record.end(), c.tail.begin(), c.tail.end());
        UMC::MediaData in;
        in.SetBuffer(record.data(), static_cast<uint32_t>(record.size()));
        in.SetDataSize(static_cast<uint32_t>(record.size()));
        UMC::NALUnitSplitterMP4 splitter;
        splitter.Init();
        UMC::H264NalUnit unit;
        ASSERT_TRUE(splitter.GetNalUnit(&in, unit));
        EXPECT_EQ(unit.types, c.types);
        ASSERT_EQ(unit.count, static_cast<int32_t>(c.types.size()));
        // The SPS: start code, then 67 64 00 1E 00 00 01 (the 03 removed), padded to 12 bytes.
        EXPECT_EQ(unit.starts[0], 0);
        EXPECT_EQ(unit.sizes[0], 12);
        EXPECT_EQ(unit.words[1], 0x6764001Eu);
        EXPECT_EQ(unit.words[2], 0x00000100u);
        EXPECT_EQ(unit.words[unit.starts[1]], 0x00000001u);
        EXPECT_EQ(unit.words[unit.starts[1] + 1], 0x68CE0000u);
    }
}

} // namespace
