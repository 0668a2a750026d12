// The decoder's behaviour beyond plain decoding: slice threads, size changes, damaged
// input, the forwarding class, user data and the reordering contract.
#include <gtest/gtest.h>

#include <random>

#include "tools/pack/ElementaryStream.h"

#include "tests/mpeg2/Mpeg2Material.h"
#include "umc/core/VideoData.h"
#include "umc/mpeg2/Mpeg2VideoDecoder.h"
#include "umc/mpeg2/Mpeg2VideoDecoderBase.h"

using namespace mpeg2_test;

namespace {

// Encoded streams go through the decoder in two ways. Tests about picture content use DecodeStream
// and compare the planes with a second decode or with reference frames. Tests about return codes,
// consumed bytes, counters or queues drive MPEG2VideoDecoder themselves: fill a MediaData with
// buffer and data size, pass it to Init as initialData, then call GetFrame, which consumes the
// input as it goes. With reordering on, a reference picture stays in the decoder after the input
// ends, so those tests finish with an empty or null input.
const StreamSpec kSliced{"threads_sliced", 352, 288, 20, "-c:v mpeg2video -g 10 -bf 2 -q:v 4 -slices 18"};
// Adds what the first stream lacks: chroma at full vertical resolution, and interlaced DCT and
// motion estimation, so field-based macroblocks can also meet the slice threads.
const StreamSpec kSliced422{"threads_422", 352, 288, 10,
                            "-c:v mpeg2video -g 5 -bf 1 -q:v 4 -slices 6 -flags +ildct+ilme", "yuv422p"};

// Returns an empty vector when no stream could be made. gtest's ASSERT macros work only in
// functions returning void, so the check for an empty result is left to the calling test.
std::vector<uint8_t> Stream(const StreamSpec& spec)
{
    const std::string path = MakeStream(spec);
    return path.empty() ? std::vector<uint8_t>{} : ReadFile(path);
}

TEST(Mpeg2Threads, ThreadedSlicesGiveTheSamePicturesAsOneThread)
{
    for (const StreamSpec* spec : {&kSliced, &kSliced422}) {
        const auto bytes = Stream(*spec);
        ASSERT_FALSE(bytes.empty());
        // The single-thread decode is the yardstick, so the comparison needs no outside decoder
        // and can demand identical bytes.
        const auto one = DecodeStream(bytes, {1});
        ASSERT_EQ(one.size(), static_cast<size_t>(spec->frames));
        // The counts include uneven splits, such as 18 macroblock rows over 4 or 8 threads, and
        // 12, which is above the decoder's cap of 8.
        for (int threads : {2, 3, 4, 8, 12}) {
            const auto many = DecodeStream(bytes, {threads});
            ASSERT_EQ(many.size(), one.size()) << threads << " threads";
            for (size_t i = 0; i < one.size(); ++i) {
                EXPECT_EQ(many[i].planes, one[i].planes) << spec->name << ", " << threads << " threads, picture " << i;
                // Checked apart from the planes: a picture can have the right samples and still be
                // wrongly flagged.
                EXPECT_EQ(many[i].corrupted, 0);
            }
        }
    }
}

TEST(Mpeg2Threads, SlicesAreSpreadOverTheThreads)
{
    auto bytes = Stream(kSliced);
    ASSERT_FALSE(bytes.empty());
    UMC::MediaData in;
    in.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    in.SetDataSize(static_cast<uint32_t>(bytes.size()));
    UMC::MPEG2VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.initialData = &in;
    params.numThreads = 4;
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    UMC::VideoDecoderParams info;
    decoder.GetInfo(&info);
    EXPECT_EQ(info.numThreads, 4);
    UMC::VideoData out;
    out.Init(352, 288, UMC::YUV420, 8);
    out.Alloc();
    // lastThreadsUsed is read after a real decode, because GetInfo above tells how many threads
    // were configured, not how many received slices.
    decoder.GetFrame(&in, &out);
    EXPECT_EQ(decoder.Inner()->lastThreadsUsed, 4);   // 18 slices of similar size
    // 12 threads are capped at 8.
    params.numThreads = 12;
    // GetFrame has moved the input forward, so it is set back to the start, where Init finds the
    // sequence header again. The same decoder object is initialised a second time without a Close.
    in.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    in.SetDataSize(static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    decoder.GetInfo(&info);
    EXPECT_EQ(info.numThreads, 8);
}

TEST(Mpeg2Stream, WholeStreamInOneBufferGivesTheSamePictures)
{
    const auto bytes = Stream(kSliced);
    const auto perPicture = DecodeStream(bytes);
    DecodeOptions whole;
    whole.perPicture = false;
    // One buffer: each call consumes one picture; the helper keeps calling while data is left.
    const auto all = DecodeStream(bytes, whole);
    ASSERT_EQ(all.size(), perPicture.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].planes, perPicture[i].planes) << i;
}

TEST(Mpeg2Stream, SizeChangeInTheMiddleOfTheStream)
{
    // The sizes go down and then up, so both directions of change are covered. 9 + 7 + 5 pictures
    // must give 21 in all; one still held back at a size change and then lost would make the count
    // too small.
    const StreamSpec a{"size_a", 352, 288, 9, "-c:v mpeg2video -g 6 -bf 2 -q:v 4"};
    const StreamSpec b{"size_b", 176, 144, 7, "-c:v mpeg2video -g 6 -bf 2 -q:v 4"};
    const StreamSpec c{"size_c", 720, 576, 5, "-c:v mpeg2video -g 6 -bf 2 -q:v 4"};
    std::vector<uint8_t> joined;
    std::vector<std::vector<uint8_t>> expected;
    for (const StreamSpec* s : {&a, &b, &c}) {
        const std::string path = MakeStream(*s);
        ASSERT_FALSE(path.empty());
        const auto bytes = ReadFile(path);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        // Reference frames are made from each stream on its own, so the expected pictures do not
        // depend on how a reference decoder handles a change of size.
        for (auto& f : ReferenceFrames(path, "yuv420p"))
            expected.push_back(std::move(f));
    }
    // Below, a PSNR limit replaces equality because MPEG-2 allows small differences between
    // inverse DCTs. With a peak of 255, 45 dB is a mean squared error of about 2.
    const auto decoded = DecodeStream(joined);
    ASSERT_EQ(decoded.size(), expected.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        EXPECT_GE(Psnr(decoded[i].planes, expected[i]), 45.0) << "picture " << i;
}

// Damaged input: never a crash or a hang; a damaged picture is flagged.
TEST(Mpeg2Damage, TruncatedAndBitFlippedPicturesAreFlaggedNotFatal)
{
    const auto bytes = Stream(kSliced);
    ASSERT_FALSE(bytes.empty());
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    int flagged = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> damaged = bytes;
        // Flip bits well inside the picture data (after the first sequence header).
        for (int k = 0; k < 4; ++k) {
            // Positions run from 200 to the last byte. The stream must be longer than 200 bytes,
            // or the unsigned subtraction wraps or the modulo divides by zero.
            const size_t at = 200 + random() % (damaged.size() - 200);
            damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        // Every fourth round also cuts the stream: round 3 keeps 4/44 of it, round 7 keeps 8/44,
        // and round 39 keeps 40/44.
        if (round % 4 == 3)
            damaged.resize(damaged.size() * (round + 1) / 44);
        const auto out = DecodeStream(damaged);
        for (const auto& d : out)
            flagged += d.corrupted;
    }
    // The sum over all rounds is tested, not each round, since a flipped bit can still leave a
    // stream that decodes without a detectable error.
    EXPECT_GT(flagged, 0);
}

TEST(Mpeg2Damage, CutPictureIsReportedCorrupted)
{
    const auto bytes = Stream(kSliced);
    UMC::MPEG2VideoDecoder decoder;
    UMC::MediaData in;
    std::vector<uint8_t> copy = bytes;
    in.SetBuffer(copy.data(), static_cast<uint32_t>(copy.size()));
    in.SetDataSize(static_cast<uint32_t>(copy.size()));
    UMC::VideoDecoderParams params;
    params.initialData = &in;
    params.numThreads = 1;
    params.flags = 0; // no reordering: every picture comes out after its own call
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    UMC::VideoData out;
    out.Init(352, 288, UMC::YUV420, 8);
    out.Alloc();
    // The first picture (an I picture) cut in the middle of its slices.
    std::vector<uint8_t> cut(in.GetData(), in.GetData() + in.GetDataSize());
    // Offsets of the first two picture start codes (00 00 01 00); the distance between them is the
    // extent of the first picture.
    std::vector<size_t> pictures;
    for (size_t i = 0; i + 3 < cut.size() && pictures.size() < 2; ++i)
        if (cut[i] == 0 && cut[i + 1] == 0 && cut[i + 2] == 1 && cut[i + 3] == 0)
            pictures.push_back(i);
    ASSERT_EQ(pictures.size(), 2u);
    // Keeps all bytes before the first picture and half of the picture itself. With start codes at
    // 30 and 5030, the new size is 30 + 2500 = 2530.
    cut.resize(pictures[0] + (pictures[1] - pictures[0]) / 2);
    // Damage the middle too, so the loss cannot look like a clean slice end.
    for (size_t i = cut.size() / 2; i < cut.size() / 2 + 8; ++i)
        cut[i] = 0xFF;
    UMC::MediaData part;
    part.SetBuffer(cut.data(), static_cast<uint32_t>(cut.size()));
    part.SetDataSize(static_cast<uint32_t>(cut.size()));
    // Damage does not change the status: the call still returns UMC_OK with a picture, and the
    // flag travels in out.spare. A caller looking at the status alone would miss it.
    ASSERT_EQ(decoder.GetFrame(&part, &out), UMC::UMC_OK);
    EXPECT_EQ(out.spare, 1);
}

// Init is not called here, so each result is the wrapper's own answer with no decoder behind it.
TEST(Mpeg2Contract, ForwardingClassWithoutDecoder)
{
    UMC::MPEG2VideoDecoder decoder;
    UMC::VideoData out;
    EXPECT_EQ(decoder.GetFrame(nullptr, &out), UMC::UMC_ERR_NOT_INITIALIZED);
    // -1 tells "no decoder" apart from a decoder that has skipped 0 pictures.
    EXPECT_EQ(decoder.GetSkippedFrameCount(), -1);
    EXPECT_EQ(decoder.Reset(), UMC::UMC_ERR_NOT_INITIALIZED);
    UMC::MediaData user;
    EXPECT_EQ(decoder.GetUserData(&user), UMC::UMC_ERR_NOT_INITIALIZED);
    // Closing without a decoder succeeds, so cleanup code need not know whether Init was reached.
    EXPECT_EQ(decoder.Close(), UMC::UMC_OK);
    EXPECT_TRUE(decoder.TryCastByName(&UMC::VideoDecoder::GetClassName));
    EXPECT_NE(UMC::DynamicCast<UMC::MPEG2VideoDecoder>(static_cast<UMC::BaseCodec*>(&decoder)), nullptr);
}

TEST(Mpeg2Contract, InitRefusals)
{
    UMC::MPEG2VideoDecoder decoder;
    // The base parameter type carries no video fields, and Init must refuse it instead of treating
    // it as VideoDecoderParams.
    UMC::BaseCodecParams plain;
    EXPECT_EQ(decoder.Init(&plain), UMC::UMC_ERR_INIT);
    // A run of 0x55 contains no 00 00 01 prefix, so the search for a sequence header finds
    // nothing.
    std::vector<uint8_t> noHeader(64, 0x55);
    UMC::MediaData in;
    in.SetBuffer(noHeader.data(), 64);
    in.SetDataSize(64);
    UMC::VideoDecoderParams params;
    params.initialData = &in;
    EXPECT_EQ(decoder.Init(&params), UMC::UMC_ERR_SYNC);
    // The input still has no header, yet the result changes from UMC_ERR_SYNC to
    // UMC_ERR_UNSUPPORTED: the flags are checked before the data is searched.
    params.flags = 0x100;
    EXPECT_EQ(decoder.Init(&params), UMC::UMC_ERR_UNSUPPORTED);
    // 4:4:4 is refused instead of being decoded with the 4:2:0 layout.
    const uint8_t seq444[] = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
                              0, 0, 1, 0xB5, 0x14, 0x8E, 0x00, 0x01, 0x00, 0x00, 0, 0, 1, 0xB7};
    std::vector<uint8_t> s(std::begin(seq444), std::end(seq444));
    in.SetBuffer(s.data(), static_cast<uint32_t>(s.size()));
    in.SetDataSize(static_cast<uint32_t>(s.size()));
    // The refused flag has to go first, otherwise Init would stop at it and not reach the chroma
    // format.
    params.flags = 4;
    EXPECT_EQ(decoder.Init(&params), UMC::UMC_ERR_INVALID_STREAM);
    // A failed Init leaves no inner decoder behind.
    EXPECT_EQ(decoder.Inner(), nullptr);
}

TEST(Mpeg2Contract, ReorderingHoldsOneReferencePictureAndFlushes)
{
    const StreamSpec ipp{"ipp_only", 176, 144, 4, "-c:v mpeg2video -g 12 -bf 0 -q:v 4"};
    const auto bytes = Stream(ipp);
    ASSERT_FALSE(bytes.empty());
    std::vector<uint8_t> copy = bytes;
    UMC::MediaData in;
    in.SetBuffer(copy.data(), static_cast<uint32_t>(copy.size()));
    in.SetDataSize(static_cast<uint32_t>(copy.size()));
    UMC::MPEG2VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.initialData = &in;
    params.flags = 4;
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    UMC::VideoData out;
    out.Init(176, 144, UMC::YUV420, 8);
    out.Alloc();
    EXPECT_EQ(decoder.GetFrame(&in, &out), UMC::UMC_ERR_NOT_ENOUGH_DATA); // I held back
    for (int i = 0; i < 3; ++i) {
        // Cleared so that a type left from the previous call cannot satisfy the check.
        out.frameType = 0;
        EXPECT_EQ(decoder.GetFrame(&in, &out), UMC::UMC_OK);
        EXPECT_EQ(out.frameType, i == 0 ? 1 : 2);
    }
    ASSERT_EQ(in.GetDataSize(), 0u);
    EXPECT_EQ(decoder.GetFrame(&in, &out), UMC::UMC_OK); // an empty input flushes: the last P
    EXPECT_EQ(out.frameType, 2);
    // The flush hands the held picture out once; after that, a null input has nothing more to
    // give.
    EXPECT_EQ(decoder.GetFrame(nullptr, &out), UMC::UMC_ERR_NOT_ENOUGH_DATA);
    // An input without any start code is not consumed.
    std::vector<uint8_t> junk(32, 0xAB);
    UMC::MediaData j;
    j.SetBuffer(junk.data(), 32);
    j.SetDataSize(32);
    EXPECT_EQ(decoder.GetFrame(&j, &out), UMC::UMC_ERR_SYNC);
    // Since nothing is consumed, a loop that runs while data is left must also stop when a failed
    // call makes no progress, as the trick mode test does.
    EXPECT_EQ(j.GetDataSize(), 32u);
}

TEST(Mpeg2Contract, UserDataIsKeptInOrder)
{
    const StreamSpec spec{"user_data", 176, 144, 3, "-c:v mpeg2video -g 12 -bf 0 -q:v 4"};
    auto bytes = Stream(spec);
    ASSERT_FALSE(bytes.empty());
    // User data after the first picture header's extensions: insert before the first slice.
    const uint8_t unit1[] = {0, 0, 1, 0xB2, 'o', 'n', 'e'};
    const uint8_t unit2[] = {0, 0, 1, 0xB2, 't', 'w', 'o', '!'};
    size_t slice = 0;
    // Finds the first slice of the first macroblock row (00 00 01 01). Offset 0 doubles as "not
    // found", which works because a sequence header comes before any slice.
    for (size_t i = 0; i + 3 < bytes.size() && !slice; ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 1)
            slice = i;
    ASSERT_GT(slice, 0u);
    // Both inserts use the same offset, so the second unit goes in first and is then pushed back
    // by the first one. The stream ends up with "one" before "two!".
    bytes.insert(bytes.begin() + static_cast<long>(slice), std::begin(unit2), std::end(unit2));
    bytes.insert(bytes.begin() + static_cast<long>(slice), std::begin(unit1), std::end(unit1));
    // The sequence headers alone initialise; user data is stored from the pictures on.
    UMC::MediaData init;
    // 22 bytes are a 12-byte sequence header without quantiser matrices plus a 10-byte sequence
    // extension, start codes included.
    init.SetBuffer(bytes.data(), 22); // sequence header and its extension
    init.SetDataSize(22);
    UMC::MPEG2VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.initialData = &init;
    params.flags = 0;
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    UMC::MediaData in;
    in.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    in.SetDataSize(static_cast<uint32_t>(bytes.size()));
    UMC::VideoData out;
    out.Init(176, 144, UMC::YUV420, 8);
    out.Alloc();
    EXPECT_EQ(decoder.GetFrame(&in, &out), UMC::UMC_OK);
    UMC::MediaData user;
    ASSERT_EQ(decoder.GetUserData(&user), UMC::UMC_OK);
    // A returned unit still begins with its 4-byte start code, which is skipped to reach the text.
    // Each call takes one unit from the queue, oldest first.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(user.GetData()) + 4, user.GetDataSize() - 4), "one");
    ASSERT_EQ(decoder.GetUserData(&user), UMC::UMC_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(user.GetData()) + 4, user.GetDataSize() - 4), "two!");
    EXPECT_EQ(decoder.GetUserData(&user), UMC::UMC_ERR_NOT_ENOUGH_DATA);
}

// Trick modes: 3 drops the B pictures once a P picture has come, 5 the P pictures as well;
// each drop is counted.
TEST(Mpeg2Contract, TrickModesDropPicturesAndCountThem)
{
    const auto bytes = Stream(kSliced);   // 20 pictures: I, then P and B pictures
    ASSERT_FALSE(bytes.empty());
    const auto all = DecodeStream(bytes);
    // The B pictures of a normal decode give the number that a trick mode has to skip at least.
    int bPictures = 0;
    for (const auto& d : all)
        bPictures += d.frameType == 3;
    ASSERT_GT(bPictures, 0);
    for (int mode : {3, 5}) {
        std::vector<uint8_t> copy = bytes;
        UMC::MediaData in;
        in.SetBuffer(copy.data(), static_cast<uint32_t>(copy.size()));
        in.SetDataSize(static_cast<uint32_t>(copy.size()));
        UMC::MPEG2VideoDecoder decoder;
        UMC::VideoDecoderParams params;
        params.initialData = &in;
        params.flags = 4;
        ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
        UMC::VideoDecoderParams info;
        ASSERT_EQ(decoder.GetInfo(&info), UMC::UMC_OK);
        EXPECT_EQ(info.profile, 4);   // main profile
        EXPECT_EQ(info.level, 8);     // main level
        // The mode is handed over in selector through SetParams, after Init and before the first
        // picture is decoded.
        params.selector = mode;
        ASSERT_EQ(decoder.SetParams(&params), UMC::UMC_OK);
        UMC::VideoData out;
        out.Init(352, 288, UMC::YUV420, 8);
        out.Alloc();
        // Counts by frameType: 1 for I, 2 for P, 3 for B. Slot 0 collects calls that returned
        // UMC_OK without setting a type, and the mask keeps the index inside the array.
        int types[4] = {};
        while (in.GetDataSize() > 0) {
            const uint32_t before = in.GetDataSize();
            out.frameType = 0;
            const UMC::Status st = decoder.GetFrame(&in, &out);
            if (st == UMC::UMC_OK)
                ++types[out.frameType & 3];
            // A status other than UMC_OK is normal while a picture is held back or dropped, so the
            // loop goes on as long as input was consumed and ends when nothing moved.
            if (st != UMC::UMC_OK && in.GetDataSize() == before)
                break;
        }
        while (decoder.GetFrame(nullptr, &out) == UMC::UMC_OK)
            ++types[out.frameType & 3];
        EXPECT_EQ(types[3], 0) << "mode " << mode;
        EXPECT_GT(types[1], 0);
        if (mode == 5) {
            EXPECT_EQ(types[2], 0);
        }
        // A lower bound fits both modes: mode 5 counts the dropped P pictures on top of the B
        // pictures.
        EXPECT_GE(decoder.GetSkippedFrameCount(), bPictures);
    }
}

// Time stamps: pictures handed in coded order with their own display times come out in
// display order carrying those times.
TEST(Mpeg2Contract, DisplayTimesFollowThePictures)
{
    // A GOP limit of 100 keeps all 16 pictures in one group, so temporal_reference runs from 0 to
    // 15 without starting again.
    const StreamSpec spec{"times_one_gop", 176, 144, 16, "-c:v mpeg2video -g 100 -bf 2 -q:v 4"};
    const auto bytes = Stream(spec);
    ASSERT_FALSE(bytes.empty());
    auto units = Lumo::Pack::SplitMpeg2(bytes);
    ASSERT_EQ(units.size(), 16u);
    UMC::MediaData init;
    init.SetBuffer(units[0].bytes.data(), static_cast<uint32_t>(units[0].bytes.size()));
    init.SetDataSize(static_cast<uint32_t>(units[0].bytes.size()));
    UMC::MPEG2VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.initialData = &init;
    params.flags = 4;
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    UMC::VideoData out;
    out.Init(176, 144, UMC::YUV420, 8);
    out.Alloc();
    std::vector<double> times;
    for (auto& unit : units) {
        // temporal_reference: the 10 bits after the picture start code (one GOP: the display index).
        const auto& b = unit.bytes;
        size_t at = 0;
        // Stopping at at + 5 keeps both bytes read below inside the unit; the assertion after the
        // loop catches a unit without a picture start code.
        while (at + 5 < b.size() && !(b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == 0))
            ++at;
        ASSERT_LT(at + 5, b.size());
        // The first byte holds the upper 8 bits and the top of the next byte the lower 2: bytes
        // 0x00 and 0xC0 give (0 << 2) | 3 = 3.
        const int temporalReference = (b[at + 4] << 2) | (b[at + 5] >> 6);
        UMC::MediaData in;
        in.SetBuffer(unit.bytes.data(), static_cast<uint32_t>(unit.bytes.size()));
        in.SetDataSize(static_cast<uint32_t>(unit.bytes.size()));
        // Coded pictures with references 0, 3, 1, 2 go in with times 0.04, 0.16, 0.08, 0.12 and
        // must come out in rising order. The + 1 keeps the first time off zero, so an output time
        // left at 0 fails the check.
        in.SetTime(0.04 * (temporalReference + 1));
        if (decoder.GetFrame(&in, &out) == UMC::UMC_OK)
            times.push_back(out.GetTime());
    }
    // The last reference picture is still held when the units run out; without this drain there
    // would be 15 times instead of 16.
    while (decoder.GetFrame(nullptr, &out) == UMC::UMC_OK)
        times.push_back(out.GetTime());
    ASSERT_EQ(times.size(), 16u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], 0.04 * (i + 1), 1e-9) << "picture " << i;
}

}  // namespace
