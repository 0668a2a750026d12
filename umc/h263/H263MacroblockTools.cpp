/*
 * Turns the macroblock layer of an H.263 stream into samples: it reads type, pattern, quantiser,
 * vector and coefficient codes, rebuilds blocks and smooths block edges. The routines share the
 * decoder state: the reader in s.bits, the running quantiser in s.quant, the macroblock records in
 * s.mbInfo and the intra predictors of one macroblock row. A picture decoder calls the readers in
 * stream order, since each starts where the previous one stopped. Vectors are predicted from
 * records that earlier macroblocks filled in, and predictors must be reset where a GOB or slice
 * header breaks that dependence. Picture deblocking comes last and relies on the recorded modes,
 * quantisers and row flags.
 */
#include "umc/h263/H263MacroblockTools.h"

#include <cstring>

#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingInterpolate.h"
#include "platform/ipp/VideoCodingTables.h"
#include "platform/ipp/VideoCodingTransform.h"
#include "platform/ipp/VideoCodingVlc.h"
#include "umc/h263/H263Bitstream.h"

namespace UMC {

namespace {

struct Code {
    const char* bits;
    int a, b;
};

// (type, CBPC) of P pictures by the next 9 bits; length 0 = no code.
struct McbpcTable {
    // The constructor fills type and cbpc only where a code matches, so the length has to be
    // tested before they are used.
    uint8_t type[512], cbpc[512], length[512];
    McbpcTable()
    {
        static const Code codes[] = {
            {"1", 0, 0},          {"0011", 0, 1},      {"0010", 0, 2},      {"000101", 0, 3},    {"011", 1, 0},
            {"0000111", 1, 1},    {"0000110", 1, 2},   {"000000101", 1, 3}, {"010", 2, 0},       {"0000101", 2, 1},
            {"0000100", 2, 2},    {"00000101", 2, 3},  {"00011", 3, 0},     {"00000100", 3, 1},  {"00000011", 3, 2},
            {"0000011", 3, 3},    {"000100", 4, 0},    {"000000100", 4, 1}, {"000000011", 4, 2}, {"000000010", 4, 3},
            {"000000001", kH263Stuffing, 0},
        };
        std::memset(length, 0, sizeof length);
        for (const Code& c : codes) {
            const int n = static_cast<int>(std::strlen(c.bits));
            int v = 0;
            for (int i = 0; i < n; ++i)
                v = v * 2 + (c.bits[i] - '0');
            // Each code claims all 9-bit values that begin with it, so one lookup decodes it.
            // "0011" has n = 4 and v = 3 and fills entries 96 to 127 with length 4.
            for (int i = 0; i < (1 << (9 - n)); ++i) {
                const int k = (v << (9 - n)) | i;
                type[k] = static_cast<uint8_t>(c.a);
                cbpc[k] = static_cast<uint8_t>(c.b);
                length[k] = static_cast<uint8_t>(n);
            }
        }
    }
};

// Intra CBPY by the next 6 bits.
struct CbpyTable {
    uint8_t value[64], length[64];
    CbpyTable()
    {
        // The position in the list is the CBPY value: "11" is pattern 15 and fills entries 48 to
        // 63. Entries 0 and 1 match no code and keep length 0.
        static const char* codes[16] = {"0011", "00101", "00100", "1001", "00011", "0111", "000010", "1011",
                                        "00010", "000011", "0101", "1010", "0100", "1000", "0110", "11"};
        std::memset(length, 0, sizeof length);
        for (int c = 0; c < 16; ++c) {
            const int n = static_cast<int>(std::strlen(codes[c]));
            int v = 0;
            for (int i = 0; i < n; ++i)
                v = v * 2 + (codes[c][i] - '0');
            for (int i = 0; i < (1 << (6 - n)); ++i) {
                value[(v << (6 - n)) | i] = static_cast<uint8_t>(c);
                length[(v << (6 - n)) | i] = static_cast<uint8_t>(n);
            }
        }
    }
};

// Built on the first call; the language makes the initialisation of a local static safe when
// several threads arrive together.
const McbpcTable& Mcbpc()
{
    static const McbpcTable t;
    return t;
}

const CbpyTable& Cbpy()
{
    static const CbpyTable t;
    return t;
}

// Chroma quantiser by luma quantiser for modified quantisation: equal up to 6, then growing more
// slowly, so that 31 maps to 15.
const uint8_t kChromaQuant[32] = {0,  1,  2,  3,  4,  5,  6,  6,  7,  8,  9,  9,  10, 10, 11, 11,
                                  12, 12, 12, 13, 13, 13, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15};
// Next quantiser by the current one for the two short codes of modified DQUANT. This table steps
// down and the next one up, except at the ends: 1 goes to 3 here, and 31 goes to 26 there.
const uint8_t kNewQuant10[32] = {0,  3,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11, 12, 13,
                                 14, 15, 16, 17, 18, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
const uint8_t kNewQuant11[32] = {0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 14, 15, 16, 17,
                                 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 31, 31, 26};
const uint8_t kChromaRounding[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

inline int16_t Clamp16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

inline int Clip(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Inverse transform of a residual by the position of its last coefficient.
void InverseTransform(int16_t* block, int last)
{
    // With only the DC present the transform is flat, so every sample gets the rounded DC / 8: a
    // value of 20 gives 3.
    if (last == 0) {
        const int16_t v = static_cast<int16_t>((block[0] + 4) >> 3);
        for (int i = 0; i < 64; ++i)
            block[i] = v;
    } else if (last <= 4 && block[16] == 0) {
        // The first five zigzag positions are 0, 1, 8, 16 and 9. Once 16 is known to be zero, all
        // that is left lies in the top-left 2x2 corner.
        ippiIDCT8x8_2x2_16s_C1I(block);
    } else if (last <= 13 && block[32] == 0) {
        // Zigzag positions up to index 13 stay inside the top-left 4x4 corner except for 32, the
        // first coefficient of the fifth row, hence the extra test.
        ippiIDCT8x8_4x4_16s_C1I(block);
    } else {
        ippiIDCT8x8_16s_C1I(block);
    }
}

// Adds the decoded difference to the prediction and wraps the sum by 64 into the legal range, in
// half samples. Without s.umv a prediction of 30 and a difference of 10 make 40, which wraps to
// -24.
int ReadMvdWrap(H263DecoderState& s, H263Vector& v, H263Vector pred)
{
    int dx = 0, dy = 0;
    if (H263DecodeMVD(s, &dx, &dy) != H263_OK)
        return H263_DAMAGED;
    const int low = s.umv ? -63 : -32, high = s.umv ? 63 : 31;
    int x = pred.x + dx, y = pred.y + dy;
    if (x < low)
        x += 64;
    else if (x > high)
        x -= 64;
    if (y < low)
        y += 64;
    else if (y > high)
        y -= 64;
    v = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    return H263_OK;
}

// Two separate flags are at work: s.options.umv selects the reversible codes, which do not wrap,
// while s.umv merely widens the wrapping range of the ordinary codes.
int ReadDifference(H263DecoderState& s, H263Vector& v, H263Vector pred)
{
    if (s.options.umv) {
        int dx = 0, dy = 0;
        H263DecodeMVDRvlc(s, &dx, &dy);
        v = {Clamp16(pred.x + dx), Clamp16(pred.y + dy)};
        // Vectors beyond the border are clipped before use; keep them in a sane range.
        v.x = static_cast<int16_t>(Clip(v.x, -4096, 4096));
        v.y = static_cast<int16_t>(Clip(v.y, -4096, 4096));
        // The reversible reader itself reports no errors, so running out of data is checked once
        // both components are read.
        return H263Exhausted(s) ? H263_DAMAGED : H263_OK;
    }
    return ReadMvdWrap(s, v, pred);
}

H263Vector Median(H263Vector a, H263Vector b, H263Vector c)
{
    return {H263Median3(a.x, b.x, c.x), H263Median3(a.y, b.y, c.y)};
}

} // namespace

int H263ChromaQuant(int quant) { return kChromaQuant[Clip(quant, 0, 31)]; }

int H263DecodeMCBPC_I(H263DecoderState& s, int* type, int* cbpc)
{
    // The tests run from the shortest code to the longest, each relying on the bits above being
    // zero. For 010xxxxxx the first test fails and w >> 6 is 2, giving type 3, CBPC 2 and 3 bits
    // used.
    const uint32_t w = H263PeekBits(s, 9);
    int len = 0;
    if (w >> 8) {
        *type = 3, *cbpc = 0, len = 1;
    } else if (w >> 6) {
        *type = 3, *cbpc = static_cast<int>(w >> 6), len = 3;
    } else if ((w >> 5) == 1) {
        *type = 4, *cbpc = 0, len = 4;
    } else if (w >> 3) {
        *type = 4, *cbpc = static_cast<int>(w >> 3), len = 6;
    } else if (w == 1) {
        *type = kH263Stuffing, *cbpc = 0, len = 9;
    } else {
        return H263_DAMAGED;
    }
    // Bits are consumed only after a code is recognised; on damage the reader has not moved.
    H263SkipBits(s, len);
    return H263_OK;
}

int H263DecodeMCBPC_P(H263DecoderState& s, int* type, int* cbpc)
{
    const uint32_t w = H263PeekBits(s, 9);
    if (w == 0) {
        // Nine zero bits lead to the longer codes of type 5, told apart by the next four bits.
        // 10xx ends after 11 bits with CBPC 0; 1100, 1110 and 1111 take 13 bits and give CBPC 1, 2
        // and 3.
        const uint32_t x = H263PeekBits(s, 13) & 15;
        if (x < 8)
            return H263_DAMAGED;
        if (x < 12) {
            *type = 5, *cbpc = 0;
            H263SkipBits(s, 11);
        } else {
            *type = 5, *cbpc = (x & 3) ? static_cast<int>(x & 3) : 1;
            H263SkipBits(s, 13);
        }
        return H263_OK;
    }
    const McbpcTable& t = Mcbpc();
    if (!t.length[w])
        return H263_DAMAGED;
    *type = t.type[w];
    *cbpc = t.cbpc[w];
    H263SkipBits(s, t.length[w]);
    return H263_OK;
}

// Returns the pattern in its intra sense, with bit 3 for the first luma block and bit 0 for the
// fourth.
int H263DecodeCBPY(H263DecoderState& s, int* cbpy)
{
    const uint32_t w = H263PeekBits(s, 6);
    const CbpyTable& t = Cbpy();
    if (!t.length[w])
        return H263_DAMAGED;
    *cbpy = t.value[w];
    H263SkipBits(s, t.length[w]);
    return H263_OK;
}

int H263DecodeCBPYInter(H263DecoderState& s, int* cbpy, int type)
{
    if (H263DecodeCBPY(s, cbpy) != H263_OK)
        return H263_DAMAGED;
    // Inter macroblocks use the same codes for the complement, so the shortest one, "11", turns
    // from 15 into 0: no luma block coded.
    if (type != 3 && type != 4)
        *cbpy = 15 - *cbpy;
    return H263_OK;
}

// Updates s.quant and returns the chroma quantiser that goes with it, so callers must keep both. A
// leading 0 is followed by the new value in five bits; a leading 1 takes one more bit, which picks
// a step table.
int H263DecodeModifiedDQUANT(H263DecoderState& s)
{
    const uint32_t w = H263PeekBits(s, 6);
    // Keeps the table index within 1 to 31 whatever the quantiser was before.
    const int q = Clip(s.quant, 1, 31);
    if (!(w & 0x20)) {
        H263SkipBits(s, 6);
        s.quant = static_cast<int32_t>(w & 31);
        // Zero is no usable quantiser, so it is raised to 1 to keep the range 1 to 31.
        if (s.quant == 0)
            s.quant = 1;
    } else {
        H263SkipBits(s, 2);
        // From quantiser 10, the code 10 leads to 9 and the code 11 to 11.
        s.quant = (w & 0x10) ? kNewQuant11[q] : kNewQuant10[q];
    }
    return H263ChromaQuant(s.quant);
}

int H263DecodeDQUANT(H263DecoderState& s)
{
    if (s.options.modifiedQuant)
        return H263DecodeModifiedDQUANT(s);
    static const int kDquant[4] = {-1, -2, 1, 2};
    // The two bits select a step of -1, -2, 1 or 2, and the result is held within 1 to 31: 30 plus
    // 2 stays at 31. Luma and chroma then share the value.
    s.quant = Clip(s.quant + kDquant[H263GetBits(s, 2)], 1, 31);
    return s.quant;
}

// Variable length, decoded from a three-bit peek: 0 is 0, 10 is 1, 111 is 2 and 110 is 3.
int H263DecodeCBPC_B(H263DecoderState& s)
{
    const uint32_t w = H263PeekBits(s, 3);
    if (!(w & 4)) {
        H263SkipBits(s, 1);
        return 0;
    }
    if (!(w & 2)) {
        H263SkipBits(s, 2);
        return 1;
    }
    H263SkipBits(s, 3);
    return (w & 1) ? 2 : 3;
}

int H263DecodeCBP_B(H263DecoderState& s, int type, bool intraForm, int* cbpc, int* cbpy)
{
    *cbpc = H263DecodeCBPC_B(s);
    // CBPC has to be read first, because with s.options.aiv a value of 3 means that CBPY comes in
    // its uninverted form even for inter types.
    if (intraForm || (s.options.aiv && *cbpc == 3))
        return H263DecodeCBPY(s, cbpy);
    return H263DecodeCBPYInter(s, cbpy, type);
}

int H263ChromaQuantOf(const H263DecoderState& s, int quant)
{
    return s.options.modifiedQuant ? H263ChromaQuant(quant) : quant;
}

// The chroma quantiser is derived again from s.quant at each GOB or slice. Predictors are dropped
// only behind a real header; a GOB without one goes on predicting from the row above.
int H263StartSegment(H263DecoderState& s, bool header)
{
    const int chromaQuant = H263ChromaQuantOf(s, s.quant);
    if (header && s.options.aic)
        H263ResetIntraPredictors(s);
    return chromaQuant;
}

// 0 is mode 0 (DC only), 10 is mode 2 (from above) and 11 is mode 1 (from the left).
int H263DecodeIntraMode(H263DecoderState& s)
{
    if (!H263GetBit(s))
        return 0;
    return H263GetBit(s) ? 1 : 2;
}

// Reads mode bits only for intra macroblocks with advanced intra coding. For other macroblocks
// under that option it clears the column, so that later blocks do not predict from coefficients
// that are no longer there.
int H263IntraModeOrReset(H263DecoderState& s, bool intra, int column)
{
    if (!s.options.aic)
        return 0;
    if (intra)
        return H263DecodeIntraMode(s);
    H263ResetIntraPredictorColumn(s, column);
    return 0;
}

int H263DecodeMVD(H263DecoderState& s, int* x, int* y)
{
    if (ippiDecodeMVD_H263(s.bits, x) != ippStsNoErr || ippiDecodeMVD_H263(s.bits, y) != ippStsNoErr)
        return H263_DAMAGED;
    return H263_OK;
}

// A leading 1 is a zero difference. Otherwise the magnitude starts at 1 and pairs follow: a data
// bit, then a bit that is 1 when another pair comes. The data bit of the last pair is the sign: 0
// 1 1 0 0 builds 3 and ends positive, 0 1 0 is -1.
int H263DecodeMVDRvlc(H263DecoderState& s, int* x, int* y)
{
    auto one = [&s]() {
        if (H263GetBit(s))
            return 0;
        int m = 1;
        // At most 16 steps: the value stays within the 16-bit vector range.
        for (int n = 0; n < 16; ++n) {
            const int d = static_cast<int>(H263GetBit(s));
            if (!H263GetBit(s))
                return d ? -m : m;
            m = 2 * m + d;
        }
        return m;
    };
    *x = one();
    *y = one();
    // Two differences of 1 are written as six zero bits; the extra bit after them keeps the zeros
    // from growing into a false start code, and it must be dropped.
    if (*x == 1 && *y == 1)
        H263SkipBits(s, 1);
    return H263_OK;
}

int16_t H263Median3(int16_t a, int16_t b, int16_t c)
{
    if (a > b) {
        const int16_t t = a;
        a = b, b = t;
    }
    // a <= b
    if (c <= a)
        return a;
    if (c >= b)
        return b;
    return c;
}

// Chroma has half the resolution, so the vector is halved, and a remainder becomes a half sample:
// luma 5 gives 2 | 1 = 3, luma 4 gives 2.
H263Vector H263ChromaMV(H263Vector v)
{
    return {static_cast<int16_t>((v.x >> 1) | (v.x & 1)), static_cast<int16_t>((v.y >> 1) | (v.y & 1))};
}

H263Vector H263ChromaMV4(const H263Vector* v)
{
    auto one = [](int sum) {
        const int a = sum < 0 ? -sum : sum;
        // The sum of four luma vectors counts sixteenths of a chroma sample. A sum of 21 splits
        // into 16 and 5, giving 2 + 1 = 3 half samples; working on the magnitude makes -21 give
        // -3.
        const int m = kChromaRounding[a & 15] + 2 * (a >> 4);
        return static_cast<int16_t>(sum < 0 ? -m : m);
    };
    return {one(v[0].x + v[1].x + v[2].x + v[3].x), one(v[0].y + v[1].y + v[2].y + v[3].y)};
}

// Limits a vector so that an n x n block at (x, y) stays inside the window. The window is in whole
// samples and the vector in half samples, hence the factor 2. Both limits are even, so at the far
// limit no interpolation is needed, and the extra sample of a half position just inside it still
// lies in the window.
H263Vector H263ClipMV(H263Vector v, const H263Window& w, int x, int y, int n)
{
    auto clip = [](int c, int lo, int hi) { return c < lo ? lo : (c > hi ? hi : c); };
    return {static_cast<int16_t>(clip(v.x, 2 * (w.x0 - x), 2 * (w.x0 + w.width - x - n))),
            static_cast<int16_t>(clip(v.y, 2 * (w.y0 - y), 2 * (w.y0 + w.height - y - n)))};
}

// Each 8x8 block is clipped from its own corner, so equal input vectors may come out different
// near an edge.
void H263ClipMV4(const H263Vector* in, H263Vector* out, const H263Window& w, int x, int y)
{
    out[0] = H263ClipMV(in[0], w, x, y, 8);
    out[1] = H263ClipMV(in[1], w, x + 8, y, 8);
    out[2] = H263ClipMV(in[2], w, x, y + 8, 8);
    out[3] = H263ClipMV(in[3], w, x + 8, y + 8, 8);
}

namespace {

// Which candidates of a macroblock lie in the picture and in its GOB or slice.
struct Neighbours {
    bool left, above, aboveRight, rightEdge;
    // Addresses before segmentStart belong to another GOB or slice and may not be used. With 11
    // columns and a slice starting at 16, macroblock 26 lacks its above neighbour (15) but has the
    // above-right one (16).
    Neighbours(const H263DecoderState& s, int segmentStart, int row, int column)
    {
        const int W = s.mbWidth, addr = row * W + column;
        left = column > 0 && addr - 1 >= segmentStart;
        above = row > 0 && addr - W >= segmentStart;
        rightEdge = column == W - 1;
        aboveRight = row > 0 && !rightEdge && addr - W + 1 >= segmentStart;
    }
};

// Median prediction from left, above and above-right candidates; a missing above row
// (GOB or slice boundary) takes the left one, the right picture edge gives 0.
H263Vector PredictFrom(const Neighbours& n, H263Vector left, H263Vector above, H263Vector aboveRight)
{
    const H263Vector zero{};
    // Covers the first row of a segment, right edge included, so the zero candidate below applies
    // only when the row above is available.
    if (!n.above && !n.aboveRight)
        return left;
    return Median(left, n.above ? above : left, n.aboveRight ? aboveRight : (n.rightEdge ? zero : left));
}

} // namespace

// For callers that hold the candidate vectors themselves rather than in the macroblock records;
// unavailable ones may contain anything, as they are replaced by zero.
H263Vector H263VectorPredictor(const H263DecoderState& s, int segmentStart, int row, int column, H263Vector left,
                               H263Vector above, H263Vector aboveRight)
{
    const Neighbours n(s, segmentStart, row, column);
    const H263Vector zero{};
    return PredictFrom(n, n.left ? left : zero, n.above ? above : zero, n.aboveRight ? aboveRight : zero);
}

int H263PredictMV(H263DecoderState& s, H263MacroblockInfo* mb, int segmentStart, int row, int column, bool fourAllowed)
{
    const Neighbours n(s, segmentStart, row, column);
    const int W = s.mbWidth;
    // With four vectors per macroblock the nearest blocks count: the upper right one of the left
    // neighbour and the lower left ones of the row above. Otherwise index 0 is read, the only
    // vector this function writes.
    const int side = fourAllowed ? 1 : 0, top = fourAllowed ? 2 : 0;
    const H263Vector zero{};
    // `mb` must point into the record array, since neighbours are reached by pointer offsets; the
    // availability test guards each access at the picture border.
    const H263Vector pred = PredictFrom(n, n.left ? mb[-1].mv[side] : zero, n.above ? (mb - W)->mv[top] : zero,
                                        n.aboveRight ? (mb - W + 1)->mv[top] : zero);
    return ReadDifference(s, mb->mv[0], pred);
}

// Decodes the four vectors in block order, because each one serves as a candidate for those after
// it. Blocks 0 and 1 still look at the row above; block 2 needs only the left macroblock and
// blocks 0 and 1, and block 3 stays within its own macroblock.
int H263PredictMV4(H263DecoderState& s, H263MacroblockInfo* mb, int segmentStart, int row, int column)
{
    const Neighbours n(s, segmentStart, row, column);
    const int W = s.mbWidth;
    const H263Vector zero{};
    const H263MacroblockInfo* up = mb - W;
    const H263Vector upRight = n.aboveRight ? up[1].mv[2] : zero;
    H263Vector pred = PredictFrom(n, n.left ? mb[-1].mv[1] : zero, n.above ? up->mv[2] : zero, upRight);
    if (ReadDifference(s, mb->mv[0], pred) != H263_OK)
        return H263_DAMAGED;
    pred = PredictFrom(n, mb->mv[0], n.above ? up->mv[3] : zero, upRight);
    if (ReadDifference(s, mb->mv[1], pred) != H263_OK)
        return H263_DAMAGED;
    pred = Median(n.left ? mb[-1].mv[3] : zero, mb->mv[0], mb->mv[1]);
    if (ReadDifference(s, mb->mv[2], pred) != H263_OK)
        return H263_DAMAGED;
    pred = Median(mb->mv[2], mb->mv[0], mb->mv[1]);
    return ReadDifference(s, mb->mv[3], pred);
}

int H263DecodeIntraBlocks(H263DecoderState& s, int cbp, int quant, int chromaQuant, uint8_t* const dst[6],
                          const int pitch[6])
{
    alignas(16) int16_t coef[64];
    alignas(16) int16_t levels[64];
    IppH263CoefOptions opt;
    opt.modifiedQuant = true;
    for (int b = 0; b < 6; ++b) {
        // An uncoded intra block still carries its DC, so all six blocks are read and this bit
        // decides only about the other coefficients.
        const bool coded = (cbp >> (5 - b)) & 1;
        const int q = b < 4 ? quant : chromaQuant;
        int last = 0;
        if (!s.options.modifiedQuant) {
            if (ippiDecodeCoefsIntra_H263(s.bits, coef, &last, coded, q) != ippStsNoErr)
                return H263_DAMAGED;
        } else {
            // Modified quantisation: the same DC, the coefficients with the extended escape.
            int dc = static_cast<int>(H263GetBits(s, 8));
            // The fixed 8-bit DC excludes 0 and 128; the value 128 is sent as 255 instead.
            if (dc == 0 || dc == 128)
                return H263_DAMAGED;
            if (dc == 255)
                dc = 128;
            std::memset(coef, 0, sizeof coef);
            if (coded) {
                // Reading starts at index 1 because the DC was taken separately; it is put in
                // place after the dequantisation, which must not scale it.
                if (ippiDecodeLevels_H263(s.bits, levels, &last, 1, opt) != ippStsNoErr)
                    return H263_DAMAGED;
                ippiQuantInvInter_H263(levels, last, q, true);
                ippiZigzagInv_H263(levels, coef, last, ippZigzagScan);
            }
            coef[0] = static_cast<int16_t>(dc * 8);
        }
        if (last > 0) {
            ippiIDCT8x8_16s8u_C1R(coef, dst[b], pitch[b]);
        } else {
            // A block with nothing but DC is flat, so the transform can be replaced by a fill: a
            // DC of 100 is stored as 800 and comes back as 100.
            const int v = (coef[0] + 4) >> 3;
            ippiFill_8u(static_cast<Ipp8u>(v > 255 ? 255 : v), dst[b], pitch[b], 8, 8);
        }
    }
    return H263_OK;
}

void H263ResetIntraPredictors(H263DecoderState& s)
{
    for (H263IntraPredictor& p : s.intraPredictors)
        p.dc = -1;
}

void H263ResetIntraPredictorColumn(H263DecoderState& s, int column)
{
    // Six predictors per macroblock, with a spare group in front of column 0 that serves as its
    // left neighbour. Column 2 therefore owns entries 18 to 23.
    const size_t base = static_cast<size_t>(column + 1) * 6;
    for (size_t i = base; i < base + 6 && i < s.intraPredictors.size(); ++i)
        s.intraPredictors[i].dc = -1;
}

// Decodes six intra blocks whose DC, and in modes 1 and 2 also first column or row, are predicted
// from neighbouring blocks. The prediction works on coefficients rather than samples, so filtering
// finished macroblocks does not disturb it.
int H263DecodeAdvancedIntraBlocks(H263DecoderState& s, int column, int cbp, int quant, int chromaQuant, int mode,
                                  uint8_t* const dst[6], const int pitch[6])
{
    // The store must hold the spare group and one group for each column, or the neighbour pointers
    // set up below would leave it.
    if (s.intraPredictors.size() < static_cast<size_t>(s.mbWidth + 1) * 6 || column < 0 || column >= s.mbWidth)
        return H263_DAMAGED;
    H263IntraPredictor* data = &s.intraPredictors[static_cast<size_t>(column + 1) * 6];
    H263IntraPredictor* leftData = data - 6;
    // Neighbours of each block: (left, up) in the store; `up` still holds the row above.
    H263IntraPredictor* leftOf[6] = {&leftData[1], &data[0], &leftData[3], &data[2], &leftData[4], &leftData[5]};
    H263IntraPredictor* upOf[6] = {&data[2], &data[3], &data[0], &data[1], &data[4], &data[5]};
    // Y2 and Y3 read blocks of this macroblock, written just before them; the others read
    // the row above, which is overwritten only after it has been read.
    const Ipp8u* scan = ippScanOrder(mode == 0 ? 0 : (mode == 1 ? 1 : 2));
    IppH263CoefOptions opt;
    opt.intraTable = true;
    opt.modifiedQuant = s.options.modifiedQuant != 0;
    alignas(16) int16_t levels[64], coef[64];
    for (int b = 0; b < 6; ++b) {
        const int q = b < 4 ? quant : chromaQuant;
        int last = 0;
        std::memset(coef, 0, sizeof coef);
        if ((cbp >> (5 - b)) & 1) {
            if (ippiDecodeLevels_H263(s.bits, levels, &last, 0, opt) != ippStsNoErr)
                return H263_DAMAGED;
            // Here the DC is among the levels, so the loop starts at 0. Reconstruction is a plain
            // 2 * q * level: q = 6 and level -3 give -36.
            for (int i = 0; i <= last; ++i) {
                const int l = levels[i];
                coef[scan[i]] = static_cast<int16_t>(l ? Clip(2 * q * l, -32768, 32767) : 0);
            }
        }
        const H263IntraPredictor* L = leftOf[b];
        const H263IntraPredictor* U = upOf[b];
        // Without a neighbour the DC is predicted as mid grey: 1024 comes out as sample value 128.
        int dcPred = 1024;
        bool predictedAc = false;
        if (mode == 0) {
            if (L->dc >= 0 && U->dc >= 0)
                dcPred = (L->dc + U->dc) >> 1;
            else if (L->dc >= 0)
                dcPred = L->dc;
            else if (U->dc >= 0)
                dcPred = U->dc;
        } else {
            const H263IntraPredictor* n = mode == 2 ? U : L;
            // With no neighbour in the chosen direction, neither DC nor AC is predicted, though
            // the scan order of the mode still applies.
            if (n->dc >= 0) {
                dcPred = n->dc;
                for (int i = 0; i < 7; ++i) {
                    // Mode 2 adds to the first row, positions 1 to 7; mode 1 adds to the first
                    // column, positions 8 to 56 in steps of 8.
                    const int k = mode == 2 ? i + 1 : 8 * (i + 1);
                    const int v = Clip(coef[k] + (mode == 2 ? n->row[i] : n->column[i]), -2048, 2047);
                    coef[k] = static_cast<int16_t>(v);
                    predictedAc |= v != 0;
                }
            }
        }
        // For q up to 8 with the ordinary escape, levels reach 127 at most and 2 * 8 * 127 = 2032
        // already fits, so clipping is needed only beyond that. Predicted positions were clipped
        // when the prediction was added.
        if (q > 8 || s.options.modifiedQuant) {
            for (int k = 1; k < 64; ++k) {
                const bool predictedPos = (mode == 2 && U->dc >= 0 && k < 8) || (mode == 1 && L->dc >= 0 && (k & 7) == 0);
                if (!predictedPos)
                    coef[k] = static_cast<int16_t>(Clip(coef[k], -2048, 2047));
            }
        }
        // The DC is forced odd before clipping, so a zero difference on the default prediction
        // gives 1025. It is this final value, not the difference, that later blocks predict from.
        int dc = (coef[0] + dcPred) | 1;
        dc = Clip(dc, 0, 2047);
        coef[0] = static_cast<int16_t>(dc);
        // For chroma this entry is also the upper neighbour U, so nothing may be written to it
        // before the last use of U above.
        H263IntraPredictor& out = data[b];
        bool anyAc = predictedAc;
        for (int k = 1; k < 64 && !anyAc; ++k)
            anyAc = coef[k] != 0;
        if (anyAc) {
            for (int i = 0; i < 7; ++i) {
                out.row[i] = coef[i + 1];
                out.column[i] = coef[8 * (i + 1)];
            }
            ippiIDCT8x8_16s8u_C1R(coef, dst[b], pitch[b]);
        } else {
            // Zeros are stored rather than old values kept, since a later block may still predict
            // its AC from here.
            std::memset(out.row, 0, sizeof out.row);
            std::memset(out.column, 0, sizeof out.column);
            // The upper cap is needed: a DC of 2047 gives (2047 + 4) >> 3 = 256.
            const int v = (dc + 4) >> 3;
            ippiFill_8u(static_cast<Ipp8u>(v > 255 ? 255 : v), dst[b], pitch[b], 8, 8);
        }
        out.dc = static_cast<int16_t>(dc);
    }
    return H263_OK;
}

// Leaves the spatial residual of one block in `residual`, ready to be added to a prediction; the
// caller provides room for 64 values.
int H263DecodeInterBlock(H263DecoderState& s, int16_t* residual, int quant)
{
    int last = 0;
    if (s.options.aiv || s.options.modifiedQuant) {
        alignas(16) int16_t levels[64];
        IppH263CoefOptions opt;
        opt.modifiedQuant = s.options.modifiedQuant != 0;
        // With s.options.aiv an inter block may be coded with the intra table, and nothing in the
        // stream says so. The inter table is tried first and a failure there selects the other,
        // which relies on the reader standing at the start of the block again.
        if (ippiDecodeLevels_H263(s.bits, levels, &last, 0, opt) != ippStsNoErr) {
            if (!s.options.aiv)
                return H263_DAMAGED;
            opt.intraTable = true;
            if (ippiDecodeLevels_H263(s.bits, levels, &last, 0, opt) != ippStsNoErr)
                return H263_DAMAGED;
        }
        ippiQuantInvInter_H263(levels, last, quant, opt.modifiedQuant);
        ippiZigzagInv_H263(levels, residual, last, ippZigzagScan);
    } else if (ippiDecodeCoefsInter_H263(s.bits, residual, &last, quant) != ippStsNoErr) {
        return H263_DAMAGED;
    }
    InverseTransform(residual, last);
    return H263_OK;
}

int H263DecodeInterBlocks(H263DecoderState& s, int16_t* residual, int quant, int chromaQuant, int cbp)
{
    // Block b goes to residual + 64 * b, so 384 values are needed. Blocks whose bit is clear are
    // left untouched, and users of the buffer must test the same bits.
    for (int b = 0; b < 6; ++b)
        if ((cbp >> (5 - b)) & 1)
            if (H263DecodeInterBlock(s, residual + 64 * b, b < 4 ? quant : chromaQuant) != H263_OK)
                return H263_DAMAGED;
    return H263_OK;
}

// Predicts luma by blending, for each 8x8 block, the predictions of its own vector and of its four
// neighbours' vectors. `ref` and `dst` point at the macroblock itself. The record of the
// macroblock to the right must already hold its vectors, so the luma of a macroblock can only be
// built once that one has been parsed.
void H263OverlappedMC(const H263DecoderState& s, const H263MacroblockInfo* mb, const H263Vector* mv, int column,
                      int row, const H263Window& luma, const uint8_t* ref, int refPitch, uint8_t* dst, int dstPitch,
                      int cbpy, const int16_t* residual)
{
    const int W = s.mbWidth;
    const int x = 16 * column, y = 16 * row;
    // Rejects modes 0x80 to 0xBF. The not-coded mode 0xFF passes the test and contributes the
    // vectors in its record.
    auto usable = [](const H263MacroblockInfo* n) { return (n->mode & 0xC0) != 0x80; };
    const H263MacroblockInfo* leftMb = column > 0 && usable(mb - 1) ? mb - 1 : nullptr;
    const H263MacroblockInfo* upMb = row > 0 && usable(mb - W) ? mb - W : nullptr;
    const H263MacroblockInfo* rightMb = column < W - 1 && usable(mb + 1) ? mb + 1 : nullptr;
    for (int b = 0; b < 4; ++b) {
        const int bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
        const H263Vector own = mv[b];
        H263Vector l, r, a, d;
        // Neighbours inside the macroblock come from `mv`, the others from the records, and a
        // missing one is replaced by the block's own vector. The lower blocks always use their own
        // vector downwards, since the row below is not decoded yet.
        switch (b) {
        case 0:
            l = leftMb ? leftMb->mv[1] : own;
            a = upMb ? upMb->mv[2] : own;
            r = mv[1];
            d = mv[2];
            break;
        case 1:
            l = mv[0];
            a = upMb ? upMb->mv[3] : own;
            r = rightMb ? rightMb->mv[0] : own;
            d = mv[3];
            break;
        case 2:
            l = leftMb ? leftMb->mv[3] : own;
            a = mv[0];
            r = mv[3];
            d = own;
            break;
        default:
            l = mv[2];
            a = mv[1];
            r = rightMb ? rightMb->mv[2] : own;
            d = own;
            break;
        }
        // Neighbour vectors (taken unclipped from the records) are clipped here; own
        // vectors arrive clipped.
        auto clip = [&](H263Vector v) { return H263ClipMV(v, luma, bx, by, 8); };
        const IppMotionVector o{own.x, own.y};
        // Clipped for the position of this block, not of the neighbour, because this block's area
        // is fetched with them.
        const H263Vector cl = clip(l), cr = clip(r), ca = clip(a), cd = clip(d);
        const IppMotionVector il{cl.x, cl.y}, ir{cr.x, cr.y}, ia{ca.x, ca.y}, id{cd.x, cd.y};
        const int off = 8 * (b >> 1), offx = 8 * (b & 1);
        const uint8_t* src = ref + off * refPitch + offx;
        uint8_t* out = dst + off * dstPitch + offx;
        ippiOBMC8x8_H263_8u(src, refPitch, out, dstPitch, o, il, ir, ia, id, static_cast<int>(s.roundingType));
        if (cbpy & (8 >> b))
            ippiAddResidual8x8_H263_8u(residual + 64 * b, out, dstPitch);
    }
}

void H263DeblockInnerEdge(uint8_t* mbLuma, int pitch, int quant)
{
    ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(mbLuma + 8 * pitch, pitch, quant);
    ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(mbLuma + 8 * pitch + 8, pitch, quant);
}

namespace {

int ChromaStrengthQuant(const H263DecoderState& s, int q) { return s.options.modifiedQuant ? H263ChromaQuant(q) : q; }

// Top edge of macroblock (i, j).
void TopEdge(const H263DecoderState& s, H263Frame& f, int i, int j, int q)
{
    uint8_t* y = f.y + 16 * i * f.yPitch + 16 * j;
    ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(y, f.yPitch, q);
    ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(y + 8, f.yPitch, q);
    const int cq = ChromaStrengthQuant(s, q);
    ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(f.cb + 8 * i * f.cbPitch + 8 * j, f.cbPitch, cq);
    ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(f.cr + 8 * i * f.crPitch + 8 * j, f.crPitch, cq);
}

// The 16 luma lines take two calls of 8 and each chroma plane one. The filter also changes samples
// of the macroblock to the left, so column 0 must not be passed.
void LeftEdge(const H263DecoderState& s, H263Frame& f, int i, int j, int q)
{
    uint8_t* y = f.y + 16 * i * f.yPitch + 16 * j;
    ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(y, f.yPitch, q);
    ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(y + 8 * f.yPitch, f.yPitch, q);
    const int cq = ChromaStrengthQuant(s, q);
    ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(f.cb + 8 * i * f.cbPitch + 8 * j, f.cbPitch, cq);
    ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(f.cr + 8 * i * f.crPitch + 8 * j, f.crPitch, cq);
}

// Luma only: a chroma macroblock is a single 8x8 block and has no inner edge.
void InnerVerticalEdge(H263Frame& f, int i, int j, int q)
{
    uint8_t* y = f.y + 16 * i * f.yPitch + 16 * j + 8;
    ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(y, f.yPitch, q);
    ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(y + 8 * f.yPitch, f.yPitch, q);
}

// 0 is an ordinary row, 1 a row that starts behind a GOB header and 127 a lost one. Rows beyond
// the stored flags count as lost.
uint8_t RowFlag(const H263DecoderState& s, int i)
{
    return static_cast<size_t>(i) < s.rowFlags.size() ? s.rowFlags[static_cast<size_t>(i)] : 127;
}

} // namespace

// Filters the finished picture, taking strengths from the recorded quantisers. Horizontal edges
// have to come before the vertical ones that cross them, so the vertical edges of a row wait until
// the top edge of the row below is done.
void H263DeblockIntraPicture(H263DecoderState& s, H263Frame& f)
{
    const int W = s.mbWidth, H = s.mbHeight;
    if (static_cast<int>(s.mbInfo.size()) < W * H)
        return;
    auto verticals = [&](int i) {
        for (int j = 0; j < W; ++j) {
            const int q = s.mbInfo[static_cast<size_t>(i * W + j)].quant;
            if (j > 0)
                LeftEdge(s, f, i, j, q);
            InnerVerticalEdge(f, i, j, q);
        }
    };
    for (int i = 1; i < H; ++i) {
        const uint8_t flag = RowFlag(s, i);
        if (flag == 0) {
            for (int j = 0; j < W; ++j) {
                // Within this loop the order also holds from column to column: the left edge at j
                // reaches back into j - 1, whose lower border was filtered one step earlier.
                TopEdge(s, f, i, j, s.mbInfo[static_cast<size_t>(i * W + j)].quant);
                const int q = s.mbInfo[static_cast<size_t>((i - 1) * W + j)].quant;
                if (j > 0)
                    LeftEdge(s, f, i - 1, j, q);
                InnerVerticalEdge(f, i - 1, j, q);
            }
        } else if (flag == 1) {
            // The border above a GOB header is not filtered, so the row above can have its
            // vertical edges done at once.
            verticals(i - 1);
        }
    }
    // The last row has no row below it to trigger its vertical edges.
    verticals(H - 1);
}

// Unlike the intra version it skips edges between two uncoded macroblocks, whose samples are plain
// copies. It makes two passes over the picture, all horizontal edges first and then the vertical
// ones.
void H263DeblockInterPicture(H263DecoderState& s, H263Frame& f)
{
    const int W = s.mbWidth, H = s.mbHeight;
    if (static_cast<int>(s.mbInfo.size()) < W * H)
        return;
    auto at = [&](int i, int j) -> const H263MacroblockInfo& { return s.mbInfo[static_cast<size_t>(i * W + j)]; };
    auto coded = [&](int i, int j) { return at(i, j).mode != 0xFF; };
    for (int i = 1; i < H; ++i) {
        if (RowFlag(s, i) != 0)
            continue;
        for (int j = 0; j < W; ++j) {
            // The strength comes from the macroblock below the edge if it is coded, otherwise from
            // the one above. The quantiser record of an uncoded macroblock is never used.
            if (coded(i, j))
                TopEdge(s, f, i, j, at(i, j).quant);
            else if (coded(i - 1, j))
                TopEdge(s, f, i, j, at(i - 1, j).quant);
        }
    }
    for (int i = 0; i < H; ++i) {
        const uint8_t flag = RowFlag(s, i);
        if (flag != 0 && flag != 1)
            continue;
        // Column 0 is handled apart because its left edge is the picture border.
        if (coded(i, 0))
            InnerVerticalEdge(f, i, 0, at(i, 0).quant);
        for (int j = 1; j < W; ++j) {
            if (coded(i, j)) {
                LeftEdge(s, f, i, j, at(i, j).quant);
                InnerVerticalEdge(f, i, j, at(i, j).quant);
            } else if (coded(i, j - 1)) {
                // An uncoded macroblock still gets its left edge filtered when the neighbour there
                // is coded, but not its inner edge.
                LeftEdge(s, f, i, j, at(i, j - 1).quant);
            }
        }
    }
}

} // namespace UMC
