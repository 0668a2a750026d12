// B pictures of enhancement layers, B pictures whose earlier or later reference is resampled, and EP
// pictures with reference picture resampling: hand-made pictures of known content.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/h263/H263ReferenceWarp.h"
#include "tests/h263/H263Session.h"
#include "tests/h263/H263Writer.h"
#include "umc/h263/H263Picture.h"
#include "umc/h263/H263VideoDecoder.h"

using namespace h263test;
using namespace UMC;

namespace {

// A QCIF P picture whose macroblocks are all intra and flat at `value`.
std::vector<uint8_t> FlatPPicture(int tr, int value)
{
    BitWriter w;
    PictureHeader(w, tr, 2, 1, 8);
    for (int k = 0; k < 99; ++k)
        FlatIntraMbP(w, value);
    return w.Bytes();
}

// B picture macroblock codes: skipped (direct, zero co-located vectors), forward and
// backward with zero vectors.
const char* const kSkipped = "1";
const char* const kForward = "0" "100" "1" "1";
const char* const kBackward = "0" "010" "1" "1";

TEST(H263Layers, BPictureOfLayerTwoBetweenItsOwnPictures)
{
    // Base: the pattern picture, then a flat P picture at 200. Layer 2 (SNR): an EI picture
    // copying each base picture. A B picture of layer 2 between the two EI pictures.
    Session t;
    auto i = PatternPicture();
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    const Picture first = Capture(t.out);
    PlusPicture ei;
    ei.type = 4, ei.layer = 2, ei.refLayer = 1, ei.tr = 0;
    EXPECT_EQ(t.Decode(Coded(ei, 99, "1")), UMC_ERR_NOT_ENOUGH_DATA);
    ASSERT_EQ(t.Decode(FlatPPicture(2, 200)), UMC_OK);
    ei.tr = 2;
    EXPECT_EQ(t.Decode(Coded(ei, 99, "1")), UMC_ERR_NOT_ENOUGH_DATA);

    for (const char* code : {kSkipped, kForward, kBackward}) {
        PlusPicture b;
        b.type = 3, b.layer = 2, b.refLayer = 2, b.tr = 1;
        EXPECT_EQ(t.Decode(Coded(b, 99, code)), UMC_ERR_NOT_ENOUGH_DATA) << "not shown: " << code;
        const Picture got = t.LayerFrame(2, 'c');
        ASSERT_EQ(got.width, 176);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < (k ? 72 : 144); ++y)
                for (int x = 0; x < (k ? 88 : 176); ++x) {
                    const int earlier = first.At(k, x, y), later = 200; // chroma too
                    const int expected =
                        code == kForward ? earlier : (code == kBackward ? later : (earlier + later + 1) / 2);
                    ASSERT_EQ(got.At(k, x, y), expected) << code << " plane " << k << " " << x << "," << y;
                }
    }
    // The base layer is not disturbed: its next P picture still predicts from the flat one.
    BitWriter p;
    PictureHeader(p, 3, 2, 1, 8);
    for (int k = 0; k < 99; ++k)
        SkippedMb(p);
    ASSERT_EQ(t.Decode(p.Bytes()), UMC_OK);
    EXPECT_EQ(t.out.GetPlanePointer(0)[77 * t.out.GetPlanePitch(0) + 55], 200);
}

TEST(H263Layers, BPictureWithResamplingOfItsEarlierReference)
{
    // The pattern picture (QCIF), a CIF P picture of not-coded macroblocks (implicitly the
    // pattern upsampled), then a CIF B picture of forward macroblocks whose header warps
    // the QCIF picture: the B picture is that warp.
    struct Case {
        const char* what;
        Resampling r;
        int rounding;
    } cases[] = {
        {"translation, colour fill", {}, 0},
        {"general warp, clip", {}, 1},
        {"zero vectors, grey fill", {}, 0},
    };
    cases[0].r.fillMode = 0, cases[0].r.fill[0] = 90, cases[0].r.fill[1] = 30, cases[0].r.fill[2] = 240;
    for (auto& v : cases[0].r.vectors)
        v[0] = 11, v[1] = -7;
    const int general[4][2] = {{5, 3}, {-9, 12}, {14, -6}, {-3, -10}};
    for (int k = 0; k < 4; ++k)
        cases[1].r.vectors[k][0] = general[k][0], cases[1].r.vectors[k][1] = general[k][1];
    cases[1].r.accuracy = 1, cases[1].r.fillMode = 3;
    cases[2].r.fillMode = 2;
    for (const Case& c : cases) {
        Session t;
        auto i = PatternPicture();
        ASSERT_EQ(t.Start(i), UMC_OK);
        ASSERT_EQ(t.Decode(i), UMC_OK);
        const Picture ref = Capture(t.out);
        t.Size(352, 288);
        BitWriter p;
        PictureHeader(p, 2, 3, 1, 8);
        for (int k = 0; k < 396; ++k)
            SkippedMb(p);
        ASSERT_EQ(t.Decode(p.Bytes()), UMC_OK) << c.what;
        PlusPicture b;
        b.type = 3, b.format = 3, b.tr = 1, b.resampling = &c.r, b.rounding = c.rounding;
        ASSERT_EQ(t.Decode(Coded(b, 396, kForward)), UMC_OK) << c.what;
        EXPECT_EQ(t.out.frameType, 3) << c.what;
        std::vector<std::string> report;
        EXPECT_EQ(WarpMismatches(Capture(t.out), ref, c.r, c.rounding, &report), 0) << c.what;
        for (const std::string& line : report)
            ADD_FAILURE() << c.what << ": " << line;
    }
}

TEST(H263Layers, BPictureWithResamplingOfItsLaterReference)
{
    // The pattern picture (QCIF), a P picture of another size made of not-coded macroblocks,
    // then a QCIF B picture between them. The later reference is resampled to QCIF with
    // zero vectors and clip fill (no header describes its warp), the earlier one by the B
    // picture's own warp when its header has one; direct prediction has no co-located
    // vectors, its records being those of another grid.
    Resampling implicit;
    implicit.accuracy = 1;
    Resampling header;
    for (auto& v : header.vectors)
        v[0] = -9, v[1] = 5;
    header.fillMode = 0, header.fill[0] = 90, header.fill[1] = 30, header.fill[2] = 240;
    struct Case {
        const char* what;
        int laterFormat; // 1 SQCIF, 3 CIF
        const char* code;
        const Resampling* header;
        int rounding;
    } cases[] = {
        {"later CIF, backward", 3, kBackward, nullptr, 0},
        {"later CIF, backward, rounding 1", 3, kBackward, nullptr, 1},
        {"later SQCIF, backward", 1, kBackward, nullptr, 0},
        {"later CIF, direct", 3, kSkipped, nullptr, 0},
        {"later SQCIF, direct, rounding 1", 1, kSkipped, nullptr, 1},
        {"later CIF, warped earlier, forward", 3, kForward, &header, 0},
        {"later CIF, warped earlier, backward", 3, kBackward, &header, 1},
        {"later SQCIF, warped earlier, direct", 1, kSkipped, &header, 0},
    };
    const int sizes[4][2] = {{0, 0}, {128, 96}, {176, 144}, {352, 288}};
    for (const Case& c : cases) {
        Session t;
        auto i = PatternPicture();
        ASSERT_EQ(t.Start(i), UMC_OK);
        ASSERT_EQ(t.Decode(i), UMC_OK);
        const Picture earlier = Capture(t.out);
        const int lw = sizes[c.laterFormat][0], lh = sizes[c.laterFormat][1];
        t.Size(lw, lh);
        BitWriter p;
        PictureHeader(p, 2, c.laterFormat, 1, 8);
        for (int k = 0; k < (lw / 16) * (lh / 16); ++k)
            SkippedMb(p);
        ASSERT_EQ(t.Decode(p.Bytes()), UMC_OK) << c.what;
        const Picture later = Capture(t.out);
        ASSERT_EQ(later.width, lw) << c.what;

        t.Size(176, 144);
        PlusPicture b;
        b.type = 3, b.format = 2, b.tr = 1, b.resampling = c.header, b.rounding = c.rounding;
        ASSERT_EQ(t.Decode(Coded(b, 99, c.code)), UMC_OK) << c.what;
        EXPECT_EQ(t.out.frameType, 3) << c.what;
        const Picture got = Capture(t.out);
        ASSERT_EQ(got.width, 176) << c.what;
        int bad = 0;
        for (int k = 0; k < 3 && bad < 3; ++k)
            for (int y = 0; y < (k ? 72 : 144) && bad < 3; ++y)
                for (int x = 0; x < (k ? 88 : 176); ++x) {
                    const std::vector<int> forward = c.header
                                                         ? ExpectedWarp(earlier, k, x, y, 176, 144, *c.header, c.rounding)
                                                         : std::vector<int>{earlier.At(k, x, y)};
                    const std::vector<int> backward = ExpectedWarp(later, k, x, y, 176, 144, implicit, c.rounding);
                    std::vector<int> expected;
                    if (c.code == kForward)
                        expected = forward;
                    else if (c.code == kBackward)
                        expected = backward;
                    else
                        for (int f : forward)
                            for (int v : backward)
                                expected.push_back((f + v + 1) / 2);
                    const int v = got.At(k, x, y);
                    if (std::find(expected.begin(), expected.end(), v) == expected.end()) {
                        ADD_FAILURE() << c.what << ": plane " << k << " (" << x << "," << y << ") " << v
                                      << " expected " << expected[0];
                        ++bad;
                        break;
                    }
                }
    }
}

TEST(H263Layers, EpPictureResamplesTheLayersPreviousPicture)
{
    // Base: the pattern picture; layer 2 (SNR): an EI copy of it. A base P picture with
    // resampling (translation, colour fill) leaves its vectors; then an EP picture of layer 2
    // with resampling: its vectors are the base layer's doubled plus its refinement bits, its
    // fill that of the last resampling. Its not-coded macroblocks copy the warped EI picture.
    Session t;
    auto i = PatternPicture();
    ASSERT_EQ(t.Start(i), UMC_OK);
    ASSERT_EQ(t.Decode(i), UMC_OK);
    const Picture ref = Capture(t.out);
    PlusPicture ei;
    ei.type = 4, ei.layer = 2, ei.refLayer = 1, ei.tr = 0;
    EXPECT_EQ(t.Decode(Coded(ei, 99, "1")), UMC_ERR_NOT_ENOUGH_DATA);
    Resampling base;
    for (auto& v : base.vectors)
        v[0] = 3, v[1] = -2;
    base.fillMode = 0, base.fill[0] = 77, base.fill[1] = 99, base.fill[2] = 144;
    PlusPicture p;
    p.type = 1, p.tr = 1, p.resampling = &base;
    ASSERT_EQ(t.Decode(Coded(p, 99, "1")), UMC_OK);

    const int bits = 0b10'01'11'00; // (x, y) refinement of the four vectors in turn
    Resampling expected = base;
    for (int k = 0; k < 4; ++k) {
        expected.vectors[k][0] = 2 * base.vectors[k][0] + ((bits >> (7 - 2 * k)) & 1);
        expected.vectors[k][1] = 2 * base.vectors[k][1] + ((bits >> (6 - 2 * k)) & 1);
    }
    PlusPicture ep;
    ep.type = 5, ep.layer = 2, ep.refLayer = 1, ep.tr = 1, ep.resampling = &base, ep.refinementBits = bits;
    EXPECT_EQ(t.Decode(Coded(ep, 99, "1")), UMC_ERR_NOT_ENOUGH_DATA);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t.decoder.State()->warp[k].x, expected.vectors[k][0]) << k;
        EXPECT_EQ(t.decoder.State()->warp[k].y, expected.vectors[k][1]) << k;
    }
    std::vector<std::string> report;
    EXPECT_EQ(WarpMismatches(t.LayerFrame(2, 'a'), ref, expected, 0, &report), 0);
    for (const std::string& line : report)
        ADD_FAILURE() << line;
}

} // namespace
