// Overlapped block motion compensation with vectors that differ from macroblock to
// macroblock, in P-VOPs and GMC S-VOPs, against a model written from the standard: each luma sample of an inter
// block is (q H0 + r H1 + s H2 + 4) / 8 of the half-sample predictions by its own vector (q),
// the vector of the block above or below (r) and of the block left or right (s), where a
// neighbour outside the VOP or intra gives the block's own vector and the blocks below the
// macroblock's lower half are not yet known (own vector too). Chroma is not overlapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "tests/mpeg4/Mpeg4InterMbWriter.h"
#include "tests/mpeg4/Mpeg4Session.h"
#include "tests/mpeg4/Mpeg4WarpModel.h"
#include "tests/mpeg4/Mpeg4Writer.h"

using namespace UMC;
using namespace mpeg4test;

namespace {

const int kH0[8][8] = {{4, 5, 5, 5, 5, 5, 5, 4}, {5, 5, 5, 5, 5, 5, 5, 5}, {5, 5, 6, 6, 6, 6, 5, 5},
                       {5, 5, 6, 6, 6, 6, 5, 5}, {5, 5, 6, 6, 6, 6, 5, 5}, {5, 5, 6, 6, 6, 6, 5, 5},
                       {5, 5, 5, 5, 5, 5, 5, 5}, {4, 5, 5, 5, 5, 5, 5, 4}};
const int kH1[8][8] = {{2, 2, 2, 2, 2, 2, 2, 2}, {1, 1, 2, 2, 2, 2, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
                       {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
                       {1, 1, 2, 2, 2, 2, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}};
const int kH2[8][8] = {{2, 1, 1, 1, 1, 1, 1, 2}, {2, 2, 1, 1, 1, 1, 2, 2}, {2, 2, 1, 1, 1, 1, 2, 2},
                       {2, 2, 1, 1, 1, 1, 2, 2}, {2, 2, 1, 1, 1, 1, 2, 2}, {2, 2, 1, 1, 1, 1, 2, 2},
                       {2, 2, 1, 1, 1, 1, 2, 2}, {2, 1, 1, 1, 1, 1, 1, 2}};

// Decodes the reference I-VOP (the bytes before `split`), checks it, and then the VOP after it.
void DecodeReferenceAndVop(Session& t, const std::vector<uint8_t>& bytes, size_t split, const LumaPattern& ref)
{
    ASSERT_EQ(t.Start(Before(bytes, split), ref.width, ref.height), UMC_OK);
    ASSERT_EQ(t.DecodeInitial(), UMC_OK);
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
            ASSERT_EQ(t.At(0, x, y), ref.At(x, y)) << "intra " << x << "," << y;
    ASSERT_EQ(t.Decode(From(bytes, split)), UMC_OK);
}

// The picture delivered against expected(x, y) for luma; chroma is flat 128 (never overlapped).
template <class Expected>
void CheckPicture(const Session& t, int width, int height, int rc, const Expected& expected)
{
    int bad = 0;
    for (int y = 0; y < height && bad < 3; ++y)
        for (int x = 0; x < width && bad < 3; ++x) {
            const int got = t.At(0, x, y), want = expected(x, y);
            if (got != want) {
                ++bad;
                ADD_FAILURE() << "rounding " << rc << ": luma " << x << "," << y << " " << got << " expected " << want;
            }
        }
    for (int k = 1; k < 3; ++k)
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x)
                ASSERT_EQ(t.At(k, x, y), 128) << "plane " << k;
}

// The overlapped prediction of luma sample (x, y) of an inter macroblock with vector own;
// neighbour(row, column, own) gives the vector a macroblock lends its neighbours.
template <class Neighbour>
int ObmcSample(const LumaPattern& ref, int x, int y, Vec own, const Neighbour& neighbour, int rc)
{
    const int r = y / 16, c = x / 16, by = y % 8, bx = x % 8;
    const bool upper = (y % 16) < 8;
    // Above: the macroblock above for the upper blocks, else this one. Below: this
    // macroblock for the upper blocks, the block itself for the lower.
    const Vec vertical = by < 4 ? (upper ? neighbour(r - 1, c, own) : own) : own;
    const Vec horizontal = bx < 4 ? ((x % 16) < 8 ? neighbour(r, c - 1, own) : own)
                                  : ((x % 16) >= 8 ? neighbour(r, c + 1, own) : own);
    const int q = HalfSample(ref, x, y, own, rc), v = HalfSample(ref, x, y, vertical, rc),
              h = HalfSample(ref, x, y, horizontal, rc);
    return (q * kH0[by][bx] + v * kH1[by][bx] + h * kH2[by][bx] + 4) >> 3;
}

TEST(Mpeg4Obmc, BlocksBlendTheirNeighboursVectors)
{
    // 3 x 2 macroblocks: one vector each, the middle of the lower row intra.
    const int W = 48, H = 32, columns = 3, rows = 2;
    const bool intra[rows][columns] = {{false, false, false}, {false, true, false}};
    const Vec mv[rows][columns] = {{{3, -2}, {-4, 1}, {2, 4}}, {{-1, -3}, {0, 0}, {5, -1}}};
    // Their predictors by the standard's rule (left only in the first row; a candidate
    // outside the VOP or intra counts as zero): the differences written.
    const Vec mvd[rows][columns] = {{{3, -2}, {-7, 3}, {6, 3}}, {{-1, -3}, {0, 0}, {5, -1}}};
    for (int rc : {0, 1}) {
        BitWriter w;
        VolSpec spec;
        spec.width = W, spec.height = H, spec.obmcDisable = 0;
        WriteVol(w, spec);
        const LumaPattern ref = WriteReference(w, W, H);
        const size_t split = w.bytes.size();
        WriteVopStart(w, 1, 1, 5);
        w.Put(rc, 1); // vop_rounding_type
        w.Put(0, 3);  // intra_dc_vlc_thr
        w.Put(8, 5);  // vop_quant
        w.Put(1, 3);  // vop_fcode_forward
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                if (intra[r][c])
                    WriteFlatIntraMb(w);
                else
                    WriteInterMb(w, -1, &mvd[r][c]);
            }
        w.Align();

        Session t;
        DecodeReferenceAndVop(t, w.bytes, split, ref);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(t.out.frameType, 2);

        // The vector a neighbour gives: its own when it is an inter macroblock inside the VOP.
        auto neighbour = [&](int r, int c, Vec own) {
            return r < 0 || c < 0 || c >= columns || r >= rows || intra[r][c] ? own : mv[r][c];
        };
        CheckPicture(t, W, H, rc, [&](int x, int y) {
            const int r = y / 16, c = x / 16;
            return intra[r][c] ? 128 : ObmcSample(ref, x, y, mv[r][c], neighbour, rc);
        });
    }
}

// OBMC in a GMC S-VOP: the macroblocks that carry their own vectors are overlapped as in a
// P-VOP, while a macroblock predicted by the global motion (mcsel, or not coded) is the warp
// alone and lends no vector to its neighbours' overlap (they use their own), like an intra
// one. Its GMC vector still predicts the neighbours' vectors. The global motion is a
// translation by two warping points (the second the same as the first), whose GMC vector is
// the first point's.
TEST(Mpeg4Obmc, GlobalMotionVopsOverlapTheirOwnVectorsOnly)
{
    const int W = 64, H = 32, columns = 4, rows = 2;
    enum Kind { Inter, Mcsel, NotCoded, Intra };
    const Kind kind[rows][columns] = {{Inter, Inter, Mcsel, Inter}, {NotCoded, Inter, Inter, Intra}};
    const int du[4] = {4, 0, 0, 0}, dv[4] = {-3, 0, 0, 0};
    const Vec gmc = {4, -3};
    const Vec mv[rows][columns] = {{{3, -2}, {-4, 1}, gmc, {6, 2}}, {gmc, {5, 3}, {-2, -5}, {0, 0}}};
    // Predictors by position (no packets): the left vector in the first row, else
    // median(left, above, above right), the GMC vector where a candidate is global motion.
    const Vec mvd[rows][columns] = {{{3, -2}, {-7, 3}, {}, {2, 5}}, {{}, {1, 6}, {-7, -7}, {}}};
    for (int rc : {0, 1}) {
        BitWriter w;
        VolSpec spec;
        spec.width = W, spec.height = H, spec.obmcDisable = 0;
        spec.spriteEnable = 2, spec.warpPoints = 2, spec.warpAccuracy = 3;
        WriteVol(w, spec);
        const LumaPattern ref = WriteReference(w, W, H);
        const size_t split = w.bytes.size();
        WriteVopStart(w, 3, 1, 5);
        w.Put(rc, 1); // vop_rounding_type
        w.Put(0, 3);  // intra_dc_vlc_thr
        WriteSpriteTrajectory(w, 2, du, dv);
        w.Put(8, 5); // vop_quant
        w.Put(1, 3); // vop_fcode_forward
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                if (kind[r][c] == NotCoded) {
                    w.Put(1, 1);
                    continue;
                }
                if (kind[r][c] == Intra) {
                    WriteFlatIntraMb(w);
                    continue;
                }
                WriteInterMb(w, kind[r][c] == Mcsel ? 1 : 0, kind[r][c] == Inter ? &mvd[r][c] : nullptr);
            }
        w.Align();

        Session t;
        DecodeReferenceAndVop(t, w.bytes, split, ref);
        if (HasFatalFailure())
            return;

        auto neighbour = [&](int r, int c, Vec own) {
            return r < 0 || c < 0 || c >= columns || r >= rows || kind[r][c] != Inter ? own : mv[r][c];
        };
        const StandardWarp warp(W, H, 2, 3, du, dv);
        auto at = [&](int x, int y) { return ref.At(x, y); };
        CheckPicture(t, W, H, rc, [&](int x, int y) {
            const int r = y / 16, c = x / 16;
            if (kind[r][c] == Inter)
                return ObmcSample(ref, x, y, mv[r][c], neighbour, rc);
            return kind[r][c] == Intra ? 128 : WarpedSample(warp, false, at, W, H, x, y, 0, 0, rc);
        });
    }
}

} // namespace
