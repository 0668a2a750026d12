// Skip maps: skipped macroblocks whose destination slot already holds the samples the copy
// would write are left alone. Hand-built streams of four flat macroblocks in a row; a
// marker written into the destination slot before a picture shows which copies were made.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/mpeg2/Mpeg2Writer.h"
#include "tools/pack/ElementaryStream.h"
#include "umc/core/VideoData.h"
#include "umc/mpeg2/Mpeg2VideoDecoder.h"
#include "umc/mpeg2/Mpeg2VideoDecoderBase.h"

using namespace mpeg2_test;

namespace {

constexpr int W = 64, H = 16; // one row of four macroblocks
constexpr uint8_t kMarker = 7;

int Luma(int mb) { return 40 + 30 * mb; }

void IntraPicture(Mpeg2Writer& m, int temporalReference)
{
    Picture p;
    p.type = 1;
    p.temporalReference = temporalReference;
    m.PictureHeader(p);
    m.SliceStart(0);
    for (int mb = 0; mb < 4; ++mb) {
        const int v[6] = {Luma(mb), Luma(mb), Luma(mb), Luma(mb), 100 + mb, 150 - mb};
        m.IntraMacroblock(v);
    }
    m.SliceEnd();
}

// A P or B picture of one slice: zero-vector macroblocks (forward only in B pictures, so
// that the skipped ones after them are copies of the forward reference), except the
// skipped ones (never the last).
void PredictedPicture(Mpeg2Writer& m, int type, int temporalReference, const std::vector<bool>& skipped)
{
    Picture p;
    p.type = type;
    p.temporalReference = temporalReference;
    m.PictureHeader(p);
    m.SliceStart(0);
    int run = 0;
    for (int mb = 0; mb < 4; ++mb) {
        if (skipped[mb]) {
            ++run;
            continue;
        }
        m.SkipMacroblocks(run);
        run = 0;
        if (type == 3)
            m.BForwardMacroblock();
        else
            m.PMacroblock(2, 0, 0);
    }
    m.SliceEnd();
}

struct Observed {
    std::vector<uint8_t> luma;    // the picture's first luma row
    std::vector<uint8_t> skipMap; // the map the picture wrote, first macroblock row
};

// Decodes picture by picture in decoding order; before each picture `prepare` may touch
// the decoder (the picture index is given).
std::vector<Observed> Decode(const std::vector<uint8_t>& stream,
                             const std::function<void(int, UMC::MPEG2VideoDecoderBase&)>& prepare)
{
    std::vector<std::vector<uint8_t>> units;
    for (auto& p : Lumo::Pack::SplitMpeg2(stream))
        units.push_back(std::move(p.bytes));
    std::vector<Observed> out;
    UMC::MPEG2VideoDecoder decoder;
    UMC::MediaData first;
    first.SetBuffer(units[0].data(), static_cast<uint32_t>(units[0].size()));
    first.SetDataSize(static_cast<uint32_t>(units[0].size()));
    UMC::VideoDecoderParams params;
    params.initialData = &first;
    params.numThreads = 1;
    params.flags = 0; // decoding order: every picture is delivered at once
    if (decoder.Init(&params) != UMC::UMC_OK)
        return out;
    UMC::VideoData picture;
    picture.Init(W, H, UMC::YUV420, 8);
    picture.Alloc();
    for (size_t i = 0; i < units.size(); ++i) {
        UMC::MPEG2VideoDecoderBase& d = *decoder.Inner();
        prepare(static_cast<int>(i), d);
        UMC::MediaData in;
        in.SetBuffer(units[i].data(), static_cast<uint32_t>(units[i].size()));
        in.SetDataSize(static_cast<uint32_t>(units[i].size()));
        if (decoder.GetFrame(&in, &picture) != UMC::UMC_OK)
            continue;
        Observed o;
        o.luma.assign(picture.planes[0].pointer, picture.planes[0].pointer + W);
        const uint8_t* map = d.frames[d.currentSkipMapIndex].skipMap;
        o.skipMap.assign(map, map + W / 16); // the first row (an interlaced sequence has two)
        out.push_back(o);
    }
    return out;
}

// The first sample of each macroblock.
std::vector<int> Firsts(const Observed& o) { return {o.luma[0], o.luma[16], o.luma[32], o.luma[48]}; }

// Writes the marker over the first sample of the macroblocks of a slot.
void Mark(UMC::MPEG2VideoDecoderBase& d, int slot, std::initializer_list<int> mbs)
{
    for (int mb : mbs)
        d.frames[slot].planes[0][16 * mb] = kMarker;
}

TEST(Mpeg2SkipMap, ConsecutivePPicturesCopyOnlyWhatTheirSlotLacks)
{
    Mpeg2Writer m(W, H);
    m.SequenceHeader();
    IntraPicture(m, 0);
    PredictedPicture(m, 2, 1, {false, true, false, false}); // P1 skips macroblock 1
    PredictedPicture(m, 2, 2, {false, true, true, false});  // P2 skips 1 and 2
    PredictedPicture(m, 2, 3, {false, true, true, false});  // P3 the same
    const std::vector<uint8_t> stream = m.Finish();
    const std::vector<int> intra = {Luma(0), Luma(1), Luma(2), Luma(3)};

    // Untouched slots: every picture is the intra picture.
    const auto plain = Decode(stream, [](int, UMC::MPEG2VideoDecoderBase&) {});
    ASSERT_EQ(plain.size(), 4u);
    for (const Observed& o : plain)
        EXPECT_EQ(Firsts(o), intra);
    EXPECT_EQ(plain[0].skipMap, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(plain[1].skipMap, (std::vector<uint8_t>{0, 1, 0, 0}));
    EXPECT_EQ(plain[2].skipMap, (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(plain[3].skipMap, (std::vector<uint8_t>{0, 1, 1, 0}));

    // Marked destination slots: a marker that survives is a copy left out. A P picture is
    // decoded into the reference slot the newer reference is not in.
    const auto marked = Decode(stream, [](int picture, UMC::MPEG2VideoDecoderBase& d) {
        if (picture > 0)
            Mark(d, 1 - d.newerRefIndex, {1, 2});
    });
    ASSERT_EQ(marked.size(), 4u);
    // P1 after the intra picture copies its skipped macroblock.
    EXPECT_EQ(Firsts(marked[1]), intra);
    // P2: macroblock 1 was copied by P1 from the slot P2 is decoded into, so it is left
    // alone; macroblock 2 was coded in P1 and is copied.
    EXPECT_EQ(Firsts(marked[2]), (std::vector<int>{Luma(0), kMarker, Luma(2), Luma(3)}));
    // P3: both were copies in P2, both are left alone.
    EXPECT_EQ(Firsts(marked[3]), (std::vector<int>{Luma(0), kMarker, kMarker, Luma(3)}));
}

TEST(Mpeg2SkipMap, BPicturesCompareWithThePreviousBPictureOfTheSamePair)
{
    Mpeg2Writer m(W, H);
    m.SequenceHeader();
    IntraPicture(m, 0);
    PredictedPicture(m, 2, 3, {false, false, false, false});
    PredictedPicture(m, 3, 1, {false, true, true, false}); // B1 skips 1 and 2
    PredictedPicture(m, 3, 2, {false, true, false, false}); // B2 skips 1
    const std::vector<uint8_t> stream = m.Finish();
    const std::vector<int> intra = {Luma(0), Luma(1), Luma(2), Luma(3)};

    const auto plain = Decode(stream, [](int, UMC::MPEG2VideoDecoderBase&) {});
    ASSERT_EQ(plain.size(), 4u);
    for (const Observed& o : plain)
        EXPECT_EQ(Firsts(o), intra);
    EXPECT_EQ(plain[2].skipMap, (std::vector<uint8_t>{0, 2, 2, 0})); // copies of the forward reference
    EXPECT_EQ(plain[3].skipMap, (std::vector<uint8_t>{0, 2, 0, 0}));

    // B pictures are decoded into slot 2.
    const auto marked = Decode(stream, [](int picture, UMC::MPEG2VideoDecoderBase& d) {
        if (picture >= 2)
            Mark(d, 2, {1, 2});
    });
    ASSERT_EQ(marked.size(), 4u);
    EXPECT_EQ(Firsts(marked[2]), intra); // the first B picture after a reference copies all
    EXPECT_EQ(Firsts(marked[3]), (std::vector<int>{Luma(0), kMarker, Luma(2), Luma(3)}));
}

} // namespace
