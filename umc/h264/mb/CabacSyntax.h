#pragma once
// CABAC syntax of the macroblock layer: the context index increments of every macroblock syntax
// element and the residual blocks, written once for all instances. The arithmetic decoding engine
// and the context states belong to the slice's bit reader; these readers only choose contexts
// and turn bins into values.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Exception.h"
#include "umc/h264/SegmentDecoder.h"

namespace UMC {

namespace cabac {

template <class B>
inline uint32_t Bin(B* b, uint32_t ctx)
{
    return b->DecodeSingleBinCABAC(ctx);
}
template <class B>
inline uint32_t Bypass(B* b)
{
    return b->DecodeBypassCABAC();
}
template <class B>
inline uint32_t Final(B* b)
{
    return b->DecodeFinalBinCABAC();
}
template <class B>
inline void Restart(B* b)
{
    b->InitializeDecodingEngineCABAC();
}
template <class B>
inline void Stop(B* b)
{
    b->TerminateDecodingCABAC();
}

// Context index offsets of the syntax elements (frame coding).
enum : uint32_t {
    CTX_MB_TYPE_SI = 0,
    CTX_MB_TYPE_I = 3,
    CTX_MB_SKIP_P = 11,
    CTX_MB_TYPE_P = 14,
    CTX_MB_TYPE_P_INTRA = 17,
    CTX_SUB_MB_TYPE_P = 21,
    CTX_MB_SKIP_B = 24,
    CTX_MB_TYPE_B = 27,
    CTX_MB_TYPE_B_INTRA = 32,
    CTX_SUB_MB_TYPE_B = 36,
    CTX_MVD_X = 40,
    CTX_MVD_Y = 47,
    CTX_REF_IDX = 54,
    CTX_MB_QP_DELTA = 60,
    CTX_INTRA_CHROMA_MODE = 64,
    CTX_PREV_INTRA_MODE = 68,
    CTX_REM_INTRA_MODE = 69,
    CTX_MB_FIELD = 70,
    CTX_CBP_LUMA = 73,
    CTX_CBP_CHROMA = 77,
    CTX_TRANSFORM_8X8 = 399,
};

// Block categories of the residual: 0 Intra16x16 DC, 1 Intra16x16 AC, 2 luma 4x4, 3 chroma DC,
// 4 chroma AC, 5 luma 8x8; in 4:4:4 Cb as luma with 6..9 and Cr with 10..13. The first context
// of each category (its syntax element's offset plus the category's own offset), frame and field
// scans apart where they differ.
inline constexpr int kCategoryCount = 14;
inline constexpr uint32_t kCodedBlockFlagBase[kCategoryCount] = {85,  89,  93,  97,  101, 1012, 460,
                                                                 464, 468, 1016, 472, 476, 480, 1020};
inline constexpr uint32_t kSignificantBase[2][kCategoryCount] = {
    {105, 120, 134, 149, 152, 402, 484, 499, 513, 660, 528, 543, 557, 718},
    {277, 292, 306, 321, 324, 436, 776, 791, 805, 675, 820, 835, 849, 733}};
inline constexpr uint32_t kLastBase[2][kCategoryCount] = {
    {166, 181, 195, 210, 213, 417, 572, 587, 601, 690, 616, 631, 645, 748},
    {338, 353, 367, 382, 385, 451, 864, 879, 893, 699, 908, 923, 937, 757}};
inline constexpr uint32_t kAbsLevelBase[kCategoryCount] = {227, 237, 247, 257, 266, 426, 952,
                                                           962, 972, 708, 982, 992, 1002, 766};
constexpr bool Is8x8Category(int category) { return category == 5 || category == 9 || category == 13; }
// The categories of component p (0 luma, 1 Cb, 2 Cr of 4:4:4): DC, AC, 4x4, 8x8.
constexpr int LumaLikeCategory(int p, int luma) { return p == 0 ? luma : (luma == 5 ? 5 + 4 * p : luma + 2 + 4 * p); }

// ctxIdxInc of significant_coeff_flag (frame, field) and last_significant_coeff_flag for the 8x8
// scan positions.
inline constexpr uint8_t kSignificant8x8[2][63] = {
    {0,  1,  2,  3,  4,  5,  5,  4,  4,  3,  3,  4,  4,  4,  5,  5,  4,  4,  4,  4,  3,
     3,  6,  7,  7,  7,  8,  9,  10, 9,  8,  7,  7,  6,  11, 12, 13, 11, 6,  7,  8,  9,
     14, 10, 9,  8,  6,  11, 12, 13, 11, 6,  9,  14, 10, 9,  11, 12, 13, 11, 14, 10, 12},
    {0, 1,  1,  2,  2,  3,  3,  4,  5,  6,  7,  7,  7,  8,  4,  5,  6,  9,  10, 10, 8,
     11, 12, 11, 9, 9, 10, 10, 8, 11, 12, 11, 9, 9, 10, 10, 8, 11, 12, 11, 9, 9,
     10, 10, 8, 13, 13, 9, 9, 10, 10, 8, 13, 13, 9, 9, 10, 10, 14, 14, 14, 14, 14}};
inline constexpr uint8_t kLast8x8[63] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
                                         2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4,
                                         4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

// Unary bins with a bound: damaged data that runs on is refused.
template <class B>
inline uint32_t UnaryCapped(B* b, uint32_t firstCtx, uint32_t secondCtx, uint32_t restCtx, uint32_t cap)
{
    if (!Bin(b, firstCtx))
        return 0;
    uint32_t value = 1;
    uint32_t ctx = secondCtx;
    while (Bin(b, ctx)) {
        if (++value > cap)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        ctx = restCtx;
    }
    return value;
}

// k-th order Exp-Golomb suffix in bypass bins, bounded.
template <class B>
inline uint32_t ExpGolombBypass(B* b, int k)
{
    uint32_t value = 0;
    while (Bypass(b)) {
        value += 1u << k;
        if (++k > 24)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
    }
    while (k--)
        value += Bypass(b) << k;
    return value;
}

// ctxIdxInc of significant_coeff_flag and last_significant_coeff_flag of 4x4 blocks (the scan
// position) and of chroma DC blocks of 4:2:0 and 4:2:2 (position / NumC8x8, at most 2).
inline constexpr uint8_t kPositionInc[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr uint8_t kChromaDcInc[2][8] = {{0, 1, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 1, 2, 2, 2, 2}};

// The contexts of coeff_abs_level_minus1 follow from the levels already decoded in the block
// through eight nodes: 0..3 while no level above 1 came (the number of ones, at most 3), then
// 4..7 (the number of levels above 1, at most 4). Per node: the first bin's ctxIdxInc, the rest's
// (chroma DC of 4:2:0 and 4:2:2 one lower at the top), and the node after a level of 1 or above 1.
inline constexpr uint8_t kLevelFirstInc[8] = {1, 2, 3, 4, 0, 0, 0, 0};
inline constexpr uint8_t kLevelRestInc[2][8] = {{5, 5, 5, 5, 6, 7, 8, 9}, {5, 5, 5, 5, 6, 7, 8, 8}};
inline constexpr uint8_t kLevelNodeAfterOne[8] = {1, 2, 3, 3, 4, 5, 6, 7};
inline constexpr uint8_t kLevelNodeAfterMore[8] = {4, 4, 4, 4, 5, 6, 7, 7};

// Absolute level above 14: 15 plus the Exp-Golomb (k = 0) bypass suffix; damaged data whose
// prefix runs on is refused. Kept out of line: few blocks need it.
[[gnu::noinline]] inline uint32_t LevelEscape(CabacEngine& e)
{
    int32_t ones = 0;
    while (e.Bypass()) {
        if (++ones > 30)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
    }
    uint32_t v = 1;
    for (int32_t i = 0; i < ones; ++i)
        v = 2 * v + e.Bypass();
    return 14 + v;
}

// Coefficients of one block: coded_block_flag is read by the caller. maxCoeffs positions from
// firstPos; coefficient i in scan order goes to out[scan[i]] (scan entries index out), which the
// caller has zeroed. Returns the number of non-zero coefficients. The engine works on a local
// copy throughout.
template <class B, typename Coeff>
int32_t ResidualBlock(B* b, Coeff* out, const int32_t* scan, int32_t firstPos, int32_t count, int category, bool field,
                      int32_t numC8x8)
{
    uint8_t* contexts = b->Contexts();
    uint8_t* sig = contexts + kSignificantBase[field ? 1 : 0][category];
    uint8_t* last = contexts + kLastBase[field ? 1 : 0][category];
    uint8_t* abs = contexts + kAbsLevelBase[category];
    const uint8_t* sigInc = kPositionInc;
    const uint8_t* lastInc = kPositionInc;
    if (Is8x8Category(category)) {
        sigInc = kSignificant8x8[field ? 1 : 0];
        lastInc = kLast8x8;
    } else if (category == 3) {
        sigInc = lastInc = kChromaDcInc[numC8x8 == 2 ? 1 : 0];
    }
    CabacEngine e = b->Engine();
    int32_t positions[64];
    int32_t n = 0;
    const int32_t lastIndex = count - 1;
    int32_t i = 0;
    for (; i < lastIndex; ++i) {
        if (e.Decision(sig[sigInc[i]])) {
            positions[n++] = i;
            if (e.Decision(last[lastInc[i]]))
                break;
        }
    }
    if (i == lastIndex)
        positions[n++] = lastIndex; // the last position is significant when no earlier one was last
    // Levels in reverse scan order.
    const uint8_t* restInc = kLevelRestInc[category == 3 ? 1 : 0];
    uint32_t node = 0;
    scan += firstPos;
    for (int32_t k = n - 1; k >= 0; --k) {
        uint32_t level = 1;
        if (!e.Decision(abs[kLevelFirstInc[node]])) {
            node = kLevelNodeAfterOne[node];
        } else {
            uint8_t& rest = abs[restInc[node]];
            level = 2;
            while (level < 15 && e.Decision(rest))
                ++level;
            if (level == 15) {
                CabacEngine escape = e; // keeps e itself out of memory
                level = LevelEscape(escape);
                e = escape;
            }
            node = kLevelNodeAfterMore[node];
        }
        out[scan[positions[k]]] = static_cast<Coeff>(e.BypassSign(static_cast<int32_t>(level)));
    }
    b->Engine() = e;
    return n;
}

} // namespace cabac

} // namespace UMC
