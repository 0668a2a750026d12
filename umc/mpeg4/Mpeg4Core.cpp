// Decoder core: per-layer arrays, the VOP dispatcher, edge padding, concealment, the
// macroblock-header code readers and the small vector helpers.
#include <cstring>
#include <new>
#include <utility>

#include "platform/ipp/VideoCodingInterpolate.h"
#include "umc/mpeg4/Mpeg4State.h"

namespace UMC {

// Takes a parsed VOP header through to finished frames, and gives the macroblock layer its arrays,
// quantiser specs, code readers and vector arithmetic. Mpeg4InitLayer sizes the per-layer arrays
// from the layer header and has to run before Mpeg4DecodePlane, which works out the VOP's time,
// rotates pastFrame, currentFrame and futureFrame, calls the decoder for the coding type and pads
// the result. Frames change roles by being swapped, so a new anchor stays in currentFrame until a
// B-VOP or the next anchor moves it. The time fields, vopCount, futureInSlot3 and skipMapClear
// carry state from one VOP to the next.
int Mpeg4Log2(int n)
{
    int bits = 0;
    // Counts the bits of n - 1, the largest value a field for 0..n-1 must hold: n = 99 gives 98
    // and 7 bits. For n = 1 the count is 0, and the return raises it to 1.
    for (int v = n - 1; v > 0; v >>= 1)
        ++bits;
    return bits < 1 ? 1 : bits;
}

int16_t Mpeg4Median(int16_t a, int16_t b, int16_t c)
{
    // Once a <= b holds, the median is c clamped to the range a..b, which the two tests below do.
    if (a > b)
        std::swap(a, b);
    if (c >= b)
        return b;
    if (c < a)
        return a;
    return c;
}

Mpeg4Vector Mpeg4ChromaVector(Mpeg4Vector v, bool quarter)
{
    auto one = [quarter](int c) {
        // Quarter units become half units by truncation toward zero, so -3 gives -1 where a plain
        // shift would give -2.
        if (quarter)
            c = c >= 0 ? c >> 1 : (c + 1) >> 1;
        // Halves the vector for the half-size chroma plane and keeps a remainder as a half-sample
        // step: 5 gives 2 | 1 = 3, and 4 gives 2.
        return static_cast<int16_t>((c >> 1) | (c & 1));
    };
    return {one(v.x), one(v.y)};
}

Mpeg4Vector Mpeg4ChromaVector4(const Mpeg4Vector* v, bool quarter)
{
    static const int kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    int sx = 0, sy = 0;
    for (int i = 0; i < 4; ++i) {
        int x = v[i].x, y = v[i].y;
        // The quarter-sample reduction is applied to each vector before the sum; reducing the sum
        // instead would round differently.
        if (quarter) {
            x = x >= 0 ? x >> 1 : -((-x) >> 1);
            y = y >= 0 ? y >> 1 : -((-y) >> 1);
        }
        sx += x;
        sy += y;
    }
    auto map = [](int s) {
        const int a = s < 0 ? -s : s;
        // The sum of four half-sample vectors counts sixteenths of a chroma sample. A sum of 20 is
        // one whole sample (2 half steps) plus 4 sixteenths, which the table rounds to 1, giving
        // 3. Working on the magnitude makes -20 give -3.
        const int r = kRound[a & 15] + (a >> 4) * 2;
        return static_cast<int16_t>(s < 0 ? -r : r);
    };
    return {map(sx), map(sy)};
}

int Mpeg4ClampQuant(const Mpeg4DecoderState& s, int q)
{
    // The legal range is 1 to 2^quant_precision - 1, so 1..31 for the usual 5 bits.
    const int maxQ = (1 << s.quant_precision) - 1;
    return q <= 0 ? 1 : (q > maxQ ? maxQ : q);
}

int Mpeg4ApplyDquant(const Mpeg4DecoderState& s, int quant, int code)
{
    static const int kDquant[4] = {-1, -2, 1, 2};
    // The two-bit code is an index, not a signed step: code 1 means -2. Quantiser 31 with code 3
    // makes 33 and is clamped back to the maximum.
    return Mpeg4ClampQuant(s, quant + kDquant[code & 3]);
}

int Mpeg4ReadMcbpcIntra(Mpeg4DecoderState& s, int& mbType, int& cbpc)
{
    // Nine bits cover the longest code, and the tests run from the shortest code to the longest,
    // each relying on the ones before having failed. With 010 in front, w >> 6 is 2, so cbpc is 2
    // and three bits are consumed. A failed match consumes nothing.
    const uint32_t w = Mpeg4PeekBits(s, 9);
    if (w >> 8) {
        mbType = MB_INTRA, cbpc = 0;
        Mpeg4SkipBits(s, 1);
    } else if ((w >> 6) >= 1) {
        mbType = MB_INTRA, cbpc = static_cast<int>(w >> 6);
        Mpeg4SkipBits(s, 3);
    } else if ((w >> 5) == 1) {
        mbType = MB_INTRA_Q, cbpc = 0;
        Mpeg4SkipBits(s, 4);
    } else if ((w >> 3) >= 1) {
        mbType = MB_INTRA_Q, cbpc = static_cast<int>(w >> 3);
        Mpeg4SkipBits(s, 6);
    } else if (w == 1) {
        mbType = MB_STUFFING, cbpc = 0;
        Mpeg4SkipBits(s, 9);
    } else {
        return MPEG4_ERROR;
    }
    return MPEG4_OK;
}

int Mpeg4ReadMcbpcInter(Mpeg4DecoderState& s, int& mbType, int& cbpc)
{
    struct Code {
        uint16_t bits;
        uint8_t length, type, cbpc;
    };
    // Codes are right-aligned with their length beside them. None is a prefix of another, so the
    // order of entries does not affect the match. The last entry has the nine-bit pattern that the
    // intra reader reports as MB_STUFFING.
    static const Code kCodes[] = {
        {0x1, 1, 0, 0},   {0x3, 4, 0, 1},   {0x2, 4, 0, 2},   {0x5, 6, 0, 3},   {0x3, 3, 1, 0},
        {0x7, 7, 1, 1},   {0x6, 7, 1, 2},   {0x5, 9, 1, 3},   {0x2, 3, 2, 0},   {0x5, 7, 2, 1},
        {0x4, 7, 2, 2},   {0x5, 8, 2, 3},   {0x3, 5, 3, 0},   {0x4, 8, 3, 1},   {0x3, 8, 3, 2},
        {0x3, 7, 3, 3},   {0x4, 6, 4, 0},   {0x4, 9, 4, 1},   {0x3, 9, 4, 2},   {0x2, 9, 4, 3},
        {0x1, 9, 255, 0},
    };
    const uint32_t w = Mpeg4PeekBits(s, 9);
    for (const Code& c : kCodes) {
        if ((w >> (9 - c.length)) == c.bits) {
            Mpeg4SkipBits(s, c.length);
            mbType = c.type;
            cbpc = c.cbpc;
            return MPEG4_OK;
        }
    }
    Mpeg4SkipBits(s, 9);
    return MPEG4_ERROR;
}

int Mpeg4ReadCbpy(Mpeg4DecoderState& s, int mbType, int& cbpy)
{
    static const uint8_t kCodes[16][2] = {{0x3, 4}, {0x5, 5}, {0x4, 5}, {0x9, 4}, {0x3, 5}, {0x7, 4},
                                          {0x2, 6}, {0xb, 4}, {0x2, 5}, {0x3, 6}, {0x5, 4}, {0xa, 4},
                                          {0x4, 4}, {0x8, 4}, {0x6, 4}, {0x3, 2}};
    const uint32_t w = Mpeg4PeekBits(s, 6);
    for (int v = 0; v < 16; ++v) {
        if ((w >> (6 - kCodes[v][1])) == kCodes[v][0]) {
            Mpeg4SkipBits(s, kCodes[v][1]);
            // One table serves both kinds of macroblock, with the pattern inverted for inter. The
            // two-bit code 11 is entry 15: all four luma blocks coded in intra, none in inter.
            cbpy = (mbType == MB_INTRA || mbType == MB_INTRA_Q) ? v : 15 - v;
            return MPEG4_OK;
        }
    }
    return MPEG4_ERROR;
}

void Mpeg4ResetIntraPredictors(Mpeg4DecoderState& s)
{
    // The loop includes index mbColumns because the array has one slot more than there are
    // columns. Short-header layers have no predictor array, but aboveLeftDc is still reset.
    if (s.intraPredictors)
        for (int k = 0; k <= s.mbColumns; ++k)
            for (auto& b : s.intraPredictors[k].block)
                b.dc = -1;
    for (auto& b : s.aboveLeftDc)
        b.dc = -1;
}

void Mpeg4SetupQuant(Mpeg4DecoderState& s)
{
    // quant_type decides for both specs whether a weighting matrix is handed over, so the matrices
    // must be in place before this is called.
    ippiQuantSpecInit(s.intraQuantSpec, s.quant_type ? s.intraMatrix : nullptr);
    ippiQuantSpecInit(s.interQuantSpec, s.quant_type ? s.nonIntraMatrix : nullptr);
}

int Mpeg4FreeLayer(Mpeg4DecoderState& s)
{
    // Pointers are nulled after deletion, so a repeated call is harmless and Mpeg4InitLayer can
    // begin with one. The frames are not released here.
    delete[] s.mbInfo;
    s.mbInfo = nullptr;
    delete[] s.skipMap;
    s.skipMap = nullptr;
    delete[] s.columnQuant;
    s.columnQuant = nullptr;
    delete[] s.intraPredictors;
    s.intraPredictors = nullptr;
    delete[] s.partitionBuffer;
    s.partitionBuffer = nullptr;
    delete[] s.fieldVectors;
    s.fieldVectors = nullptr;
    return MPEG4_OK;
}

int Mpeg4InitLayer(Mpeg4DecoderState& s)
{
    // Releasing first lets a new layer header reuse the same state. On a failed allocation the
    // function returns -1 and leaves what it already has for the next Mpeg4FreeLayer.
    Mpeg4FreeLayer(s);
    int columns, rows;
    // A static-sprite layer decodes its sprite macroblock by macroblock, so the grid follows the
    // sprite size and not the displayed size. Partial macroblocks round up: 180 lines give 12
    // rows.
    if (s.sprite_enable == 1) {
        columns = (s.sprite_width + 15) / 16;
        rows = (s.sprite_height + 15) / 16;
        s.spriteFrame.mbColumns = columns;
        s.spriteFrame.mbRows = rows;
    } else {
        columns = (s.video_object_layer_width + 15) / 16;
        rows = (s.video_object_layer_height + 15) / 16;
    }
    s.mbColumns = columns;
    s.mbRows = rows;
    s.mbCount = columns * rows;
    s.mbNumberBits = Mpeg4Log2(s.mbCount);
    s.mbInfo = new (std::nothrow) Mpeg4MacroblockInfo[s.mbCount]();
    s.skipMap = new (std::nothrow) uint8_t[s.mbCount]();
    s.skipMapClear = 0;
    if (!s.mbInfo || !s.skipMap)
        return -1;
    Mpeg4SetupQuant(s);
    // Short-header layers stop here, and the remaining arrays stay null from Mpeg4FreeLayer.
    if (s.short_video_header)
        return MPEG4_OK;
    s.columnQuant = new (std::nothrow) uint8_t[columns + 1]();
    s.intraPredictors = new (std::nothrow) Mpeg4IntraPredictor[columns + 1];
    if (!s.columnQuant || !s.intraPredictors)
        return -1;
    // Slot k + 1 serves as macroblock k's own store and, until overwritten, as the macroblock
    // above; slot k holds the left neighbour. So a is the block to the left, c the one above and b
    // the one above-left. Where slot k has already replaced the above-left macroblock, b points to
    // aboveLeftDc. Those pointers lead into s itself, so the state must not be moved or copied
    // after this.
    for (int k = 0; k < columns; ++k) {
        Mpeg4IntraBlock* cur = s.intraPredictors[k].block;
        Mpeg4IntraBlock* next = s.intraPredictors[k + 1].block;
        cur[0].a = &cur[1], cur[0].b = &s.aboveLeftDc[3], cur[0].c = &next[2];
        cur[1].a = &next[0], cur[1].b = &next[2], cur[1].c = &next[3];
        cur[2].a = &cur[3], cur[2].b = &cur[1], cur[2].c = &next[0];
        cur[3].a = &next[2], cur[3].b = &next[0], cur[3].c = &next[1];
        cur[4].a = &cur[4], cur[4].b = &s.aboveLeftDc[4], cur[4].c = &next[4];
        cur[5].a = &cur[5], cur[5].b = &s.aboveLeftDc[5], cur[5].c = &next[5];
    }
    Mpeg4ResetIntraPredictors(s);
    if (s.data_partitioned) {
        s.partitionBuffer = new (std::nothrow) Mpeg4PartitionRecord[s.mbCount]();
        if (!s.partitionBuffer)
            return -1;
    }
    if (s.interlaced) {
        s.fieldVectors = new (std::nothrow) Mpeg4Vector[s.mbCount * 2]();
        if (!s.fieldVectors)
            return -1;
    }
    return MPEG4_OK;
}

void Mpeg4ResetFrames(Mpeg4DecoderState& s)
{
    // With vopCount at 0 the next anchor skips ReferenceSwap and the correction for lost time
    // steps. The time bases and reference times are left as they are.
    s.vopCount = 0;
    s.futureInSlot3 = 0;
    s.govTime = 0;
    s.outputFrame = nullptr;
}

void Mpeg4PadPlane(uint8_t* start, int w, int h, int pitch, int border)
{
    // start is the corner of the allocation, border included, so the picture begins border rows
    // down and border bytes in.
    uint8_t* origin = start + border * pitch + border;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = origin + y * pitch;
        std::memset(row - border, row[0], border);
        std::memset(row + w, row[w - 1], border);
    }
    // Full rows are copied after the sides have been filled, which also fills the four corners.
    // The pitch must be at least this width, 208 for w = 176 and border = 16.
    const int rowBytes = w + 2 * border;
    uint8_t* first = origin - border;
    uint8_t* last = origin + (h - 1) * pitch - border;
    for (int y = 1; y <= border; ++y) {
        std::memcpy(first - y * pitch, first, rowBytes);
        std::memcpy(last + y * pitch, last, rowBytes);
    }
}

void Mpeg4PadFrame(Mpeg4DecoderState& s)
{
    Mpeg4Frame& f = s.currentFrame;
    if (!f.yBase)
        return;
    int w = s.video_object_layer_width, h = s.video_object_layer_height;
    if (s.streamKind != 0) {
        w = s.mbColumns * 16;
        h = s.mbRows * 16;
    }
    Mpeg4PadPlane(f.yBase, w, h, f.yPitch, 16);
    Mpeg4PadPlane(f.uBase, w / 2, h / 2, f.uPitch, 8);
    Mpeg4PadPlane(f.vBase, w / 2, h / 2, f.vPitch, 8);
}

void Mpeg4ConcealMacroblocks(const Mpeg4Frame& src, Mpeg4Frame& dst, int mbColumns, int mbRows, int count, int column,
                             int row)
{
    if (!src.y || !dst.y)
        return;
    for (int i = 0; i < count; ++i) {
        if (row >= mbRows)
            return;
        ippiCopy_8u(src.y + 16 * row * src.yPitch + 16 * column, src.yPitch, dst.y + 16 * row * dst.yPitch + 16 * column,
                    dst.yPitch, 16, 16);
        ippiCopy_8u(src.u + 8 * row * src.uPitch + 8 * column, src.uPitch, dst.u + 8 * row * dst.uPitch + 8 * column,
                    dst.uPitch, 8, 8);
        ippiCopy_8u(src.v + 8 * row * src.vPitch + 8 * column, src.vPitch, dst.v + 8 * row * dst.vPitch + 8 * column,
                    dst.vPitch, 8, 8);
        // Macroblocks run in raster order: with 11 columns, a count of 4 from column 9 covers 9
        // and 10, then 0 and 1 of the next row. A count reaching past the last row is cut off
        // above.
        if (++column >= mbColumns) {
            column = 0;
            ++row;
        }
    }
}

namespace {

void ReferenceSwap(Mpeg4DecoderState& s)
{
    // The newest anchor is in futureFrame if a B-VOP has come since, otherwise still in
    // currentFrame. Either way it becomes pastFrame and currentFrame is free for decoding. Output
    // is that previous anchor, so anchors come out one step late.
    if (s.futureInSlot3) {
        std::swap(s.pastFrame, s.futureFrame);
        s.futureInSlot3 = 0;
    } else {
        std::swap(s.currentFrame, s.pastFrame);
    }
    s.outputFrame = &s.pastFrame;
}

void SkipMapClear(Mpeg4DecoderState& s)
{
    // The flag saves clearing the map again over a run of I-VOPs. P-VOPs and not-coded VOPs reset
    // it.
    if (s.sprite_enable != 1 && s.obmc_disable && !s.skipMapClear && s.skipMap) {
        std::memset(s.skipMap, 0, s.mbCount);
        s.skipMapClear = 1;
    }
}

void CopyWholeFrame(const Mpeg4Frame& src, Mpeg4Frame& dst, int mbRows)
{
    if (!src.yBase || !dst.yBase)
        return;
    // The two extra macroblock rows are the top and bottom borders. Both frames must share pitch
    // and height, as the source pitch sizes the copy.
    std::memcpy(dst.yBase, src.yBase, static_cast<size_t>(mbRows + 2) * 16 * src.yPitch);
    std::memcpy(dst.uBase, src.uBase, static_cast<size_t>(mbRows + 2) * 8 * src.uPitch);
    std::memcpy(dst.vBase, src.vBase, static_cast<size_t>(mbRows + 2) * 8 * src.vPitch);
}

} // namespace

int Mpeg4DecodePlane(Mpeg4DecoderState& s)
{
    int64_t t;
    if (s.short_video_header) {
        t = static_cast<int64_t>(s.temporal_reference) * 1001 + s.timeBase;
        // The 8-bit temporal reference wraps after 256 steps of 1001 ticks. Going from 255 to 0
        // gives 0 < 255255, so 256256 is added and the new time is exactly one step later.
        if (t < s.currentFrame.time) {
            s.timeBase += 256256;
            t += 256256;
        }
    } else if (s.vop_coding_type == MPEG4_B_VOP) {
        t = static_cast<int64_t>(s.modulo_time_base) * s.vop_time_increment_resolution + s.bTimeBase +
            s.vop_time_increment;
    } else {
        s.timeBase = s.timeBase > s.govTime ? s.timeBase : s.govTime;
        // Anchors come in the order they are shown: one that would lie at or before the last
        // follows a lost record that carried a step of the seconds (its group header, or an
        // anchor's modulo_time_base), and counts from the seconds after. The B-VOPs after it
        // count from there too, as they would have. A not-coded VOP at a time already known is
        // a packed B-VOP's placeholder, not a step.
        const int64_t increment = static_cast<int64_t>(s.modulo_time_base) * s.vop_time_increment_resolution +
                                  s.vop_time_increment;
        // With resolution 30, timeBase 30, increment 2 and lastRefTime 65, time 32 is too early:
        // 33 / 30 + 1 = 2 steps move the base to 90 and the time to 92, the first candidate after
        // 65.
        if (s.vop_coded && s.vopCount > 0 && s.vop_time_increment_resolution > 0 && s.timeBase + increment <= s.lastRefTime)
            s.timeBase += ((s.lastRefTime - s.timeBase - increment) / s.vop_time_increment_resolution + 1) *
                          s.vop_time_increment_resolution;
        // Taken before timeBase advances, because B-VOPs shown before this anchor count their
        // seconds from the older base. With resolution 30 and an anchor at 32, a B-VOP at 28 has
        // modulo_time_base 0 and one at 31 has 1.
        s.bTimeBase = s.bTimeBase > s.timeBase ? s.bTimeBase : s.timeBase;
        t = s.timeBase + increment;
        if (s.modulo_time_base != 0)
            s.timeBase = t - s.vop_time_increment;
    }
    // Leaves before any swap, so the references, outputFrame and the skip map stay as they were.
    if (!s.vop_coded && (t == s.currentFrame.time || t == s.pastFrame.time || t == s.futureFrame.time)) {
        s.currentFrame.codingType = s.vop_coding_type;
        s.currentFrame.time = t;
        return MPEG4_OK;
    }

    int result = MPEG4_OK;
    switch (s.vop_coding_type) {
    case MPEG4_I_VOP: {
        if (s.vopCount > 0)
            ReferenceSwap(s);
        const bool sprite = s.vopCount == 0 && s.sprite_enable == 1;
        // The I-VOP decoder writes to currentFrame, so the sprite frame takes that place while it
        // is decoded. Both paths below swap it back.
        if (sprite)
            std::swap(s.spriteFrame, s.currentFrame);
        if (s.vop_coded) {
            result = Mpeg4DecodeIVop(s);
            if (sprite) {
                std::swap(s.spriteFrame, s.currentFrame);
                // The sprite has its own dimensions, so Mpeg4PadFrame, which uses the layer's,
                // does not fit here.
                Mpeg4PadPlane(s.spriteFrame.yBase, s.sprite_width, s.sprite_height, s.spriteFrame.yPitch, 16);
                Mpeg4PadPlane(s.spriteFrame.uBase, s.sprite_width / 2, s.sprite_height / 2, s.spriteFrame.uPitch, 8);
                Mpeg4PadPlane(s.spriteFrame.vBase, s.sprite_width / 2, s.sprite_height / 2, s.spriteFrame.vPitch, 8);
            } else {
                Mpeg4PadFrame(s);
            }
            s.prevRefTime = s.lastRefTime;
            s.lastRefTime = t;
            SkipMapClear(s);
        } else if (sprite) {
            std::swap(s.spriteFrame, s.currentFrame);
        } else {
            s.prevRefTime = s.lastRefTime;
            s.lastRefTime = t;
        }
        break;
    }
    case MPEG4_P_VOP:
        if (s.vopCount > 0)
            ReferenceSwap(s);
        if (s.vop_coded) {
            result = Mpeg4DecodePVop(s);
            Mpeg4PadFrame(s);
        }
        // Not coded, it repeats the anchor before and is the B-VOPs' reference all the same.
        s.prevRefTime = s.lastRefTime;
        s.lastRefTime = t;
        // The map can no longer be taken as zero, so the next SkipMapClear has to clear it.
        s.skipMapClear = 0;
        break;
    // A refusal returns before any frame moves. With references at 0 and 3, times 1 and 2 pass
    // while 0 and 3 are refused.
    case MPEG4_B_VOP:
        // Shown between its two references, so its time lies between theirs; where it does not,
        // the stream lost an anchor it was coded on (the time of the one held is not its
        // reference's). Before the second anchor of a series the B-VOP is not given out anyway.
        if (s.vop_coded && s.vopCount > 1 && (t <= s.prevRefTime || t >= s.lastRefTime))
            return MPEG4_LOST_ANCHOR;
        // The first B-VOP after an anchor moves that anchor out of currentFrame; later ones in the
        // same run find it moved and overwrite currentFrame.
        if (!s.futureInSlot3) {
            std::swap(s.currentFrame, s.futureFrame);
            s.futureInSlot3 = 1;
        }
        s.outputFrame = s.vopCount > 1 ? &s.currentFrame : nullptr;
        if (s.framePeriod == 0)
            s.framePeriod = t - s.pastFrame.time;
        if (s.vop_coded) {
            // For a VOP at 1 between references at 0 and 3, trb is 1 and trd is 3. Once vopCount
            // exceeds 1 the check above guarantees 0 < trb < trd; the corrections below establish
            // the same before that, so trd is never zero for the B-VOP decoder.
            s.trb = t - s.prevRefTime;
            s.trd = s.lastRefTime - s.prevRefTime;
            if (s.trb < 1)
                s.trb = 1;
            if (s.trd < 1)
                s.trd = 2;
            if (s.trb >= s.trd) {
                s.trb = 1;
                s.trd = 2;
            }
            if (s.framePeriod >= s.trd)
                s.framePeriod = s.trb;
            result = Mpeg4DecodeBVop(s);
        }
        break;
    case MPEG4_S_VOP:
        // A static-sprite S-VOP is shown at once and is no reference. A global-motion S-VOP is an
        // anchor and rotates the frames as a P-VOP does.
        if (s.sprite_enable != 2) {
            s.outputFrame = &s.currentFrame;
        } else if (s.vopCount > 0) {
            ReferenceSwap(s);
        }
        if (s.vop_coded) {
            result = Mpeg4DecodeSVop(s);
            if (s.sprite_enable == 2)
                Mpeg4PadFrame(s);
            SkipMapClear(s);
        }
        if (s.sprite_enable == 2) {
            s.prevRefTime = s.lastRefTime;
            s.lastRefTime = t;
        }
        break;
    }
    // A VOP without data repeats pastFrame, and its macroblocks are marked as skipped. The copy
    // relies on the swaps above having put the previous anchor there.
    if (!s.vop_coded) {
        if (s.sprite_enable != 1)
            CopyWholeFrame(s.pastFrame, s.currentFrame, s.mbRows);
        if (s.skipMap)
            std::memset(s.skipMap, 1, s.mbCount);
        s.skipMapClear = 0;
    }
    // The swaps are done, so these fields belong to the new picture. They are set even if decoding
    // reported an error, which is returned afterwards.
    s.currentFrame.codingType = s.vop_coding_type;
    s.currentFrame.time = t;
    s.currentFrame.stamp = s.inputStamp;
    return result;
}

} // namespace UMC
