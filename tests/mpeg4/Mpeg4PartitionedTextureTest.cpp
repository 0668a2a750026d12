// Data-partitioned VOPs with reversible (and ordinary) texture codes, hand-built with random
// content and decoded by our decoder and by ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/mpeg4/Mpeg4DataPartitionWriter.h"
#include "tests/mpeg4/Mpeg4StreamUtil.h"

using namespace mpeg4test;

namespace {

struct StreamCase {
    const char* name;
    bool reversible;
    int dcThreshold; // intra_dc_vlc_thr (0: the intra DCs go with the first partitions)
    uint32_t seed;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// A 64x48 layer: one intra VOP and three predicted VOPs of random macroblocks.
std::vector<uint8_t> BuildStream(const StreamCase& c)
{
    BitWriter w;
    w.StartCode(0x00); // video object
    VolSpec v;
    v.width = 64;
    v.height = 48;
    v.resyncMarkerDisable = 0;
    v.dataPartitioned = 1;
    v.reversibleVlc = c.reversible;
    WriteVol(w, v);
    PartitionedVopWriter p(w, c.reversible, c.seed);
    const int quant = 6;
    for (int vop = 0; vop < 4; ++vop) {
        const bool pVop = vop > 0;
        WriteVopStart(w, pVop ? 1 : 0, vop, 5);
        if (pVop)
            w.Put(vop & 1, 1); // rounding
        w.Put(c.dcThreshold, 3);
        w.Put(quant, 5);
        if (pVop)
            w.Put(1, 3); // f_code
        std::vector<Mb> mbs(12);
        for (Mb& m : mbs) {
            const int kind = p.Random(0, 9);
            m.notCoded = pVop && kind < 2;
            m.intra = !pVop || kind >= 8;
            m.cbpc = p.Random(0, 3);
            m.cbpy = p.Random(0, 15);
            m.acPred = p.Random(0, 1);
            for (int& d : m.mvd)
                d = p.Random(-3, 3);
            for (int& d : m.dc)
                d = p.Random(-5, 5);
        }
        WritePartitionedMacroblocks(p, mbs, pVop, c.dcThreshold == 0);
        w.Align();
    }
    return w.bytes;
}

class Mpeg4PartitionedTexture : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Mpeg4PartitionedTexture, MatchesFfmpeg)
{
    const StreamCase& c = GetParam();
    const std::vector<uint8_t> es = BuildStream(c);
    // Named by content, so that a changed writer never meets an old reference decode.
    const std::string path = DataDir() + "/partitioned_" + c.name + "_" +
                             std::to_string(std::hash<std::string>{}(std::string(es.begin(), es.end()))) + ".m4v";
    lumo_test::WriteFile(path, es);
    const std::vector<uint8_t> ref = ReferenceDecode(path);
    const Decoded d = DecodeUnits(SplitVops(es));
    const size_t frameSize = 64 * 48 * 3 / 2;
    ASSERT_EQ(ref.size(), 4 * frameSize) << "ffmpeg's decode";
    ASSERT_EQ(d.frames.size(), 4u);
    EXPECT_EQ(d.errors, 0);
    for (size_t i = 0; i < d.frames.size(); ++i) {
        int worst = 0;
        for (size_t k = 0; k < frameSize; ++k)
            worst = std::max(worst, std::abs(d.frames[i][k] - ref[i * frameSize + k]));
        // The inverse transforms may differ by one step; a misread code moves whole blocks.
        EXPECT_LE(worst, 2) << "frame " << i;
    }
}

const StreamCase kCases[] = {
    {"reversible_dc_first", true, 0, 1},
    {"reversible_dc_first_2", true, 0, 2},
    {"reversible_dc_first_3", true, 0, 3},
    {"ordinary_codes", false, 0, 4},
};
INSTANTIATE_TEST_SUITE_P(Streams, Mpeg4PartitionedTexture, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
