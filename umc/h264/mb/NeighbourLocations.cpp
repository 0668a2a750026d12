// Neighbouring macroblocks and blocks of the current macroblock: which macroblocks lie left,
// above, above right and above left inside the slice, and which of their 4x4 blocks touch the
// current macroblock's edges.
#include "umc/h264/SegmentDecoder.h"

namespace UMC {

void H264SegmentDecoder::UpdateNeighbourPairsOrGroups()
{
    H264NeighbourMBs& n = MBNeighbourhood.mbs;
    const int32_t cur = CurrentMBAddr;
    const int32_t x = MBX;
    const int32_t w = WidthMBs;
    // MBAFF frames address pairs: the neighbours are first found as pairs (their top macroblocks).
    H264NeighbourMBs& m = IsMBAFF ? MBNeighbourhood.pairs : n;
    const int32_t s = IsMBAFF ? 2 : 1;
    const int32_t at = IsMBAFF ? cur & ~1 : cur;
    const int32_t y = IsMBAFF ? MBY >> 1 : MBY;
    m.mbAddrA = x > 0 ? at - s : -1;
    m.mbAddrB = y > 0 ? at - s * w : -1;
    m.mbAddrC = (y > 0 && x < w - 1) ? at - s * w + s : -1;
    m.mbAddrD = (y > 0 && x > 0) ? at - s * w - s : -1;
    const uint16_t own = CurMBInfo->sliceNumber;
    for (int32_t* a : {&m.mbAddrA, &m.mbAddrB, &m.mbAddrC, &m.mbAddrD})
        if (*a >= 0 && (*a < FirstMBInSlice || (CheckNeighbourSlices && GlobalInfo[*a].sliceNumber != own)))
            *a = -1;
    if (IsMBAFF) {
        PairMBAddr = cur ^ 1;
        PairMBInfo = &GlobalInfo[PairMBAddr];
        PairLocalInfo = &LocalInfo[PairMBAddr];
        // The macroblocks holding the samples left of, above, above right and above left of the
        // macroblock's first sample: they give the contexts of macroblock-level syntax.
        n.mbAddrA = LumaNeighbourBlock(-1, 0).mbAddr;
        n.mbAddrB = LumaNeighbourBlock(0, -1).mbAddr;
        n.mbAddrC = LumaNeighbourBlock(4, -1).mbAddr;
        n.mbAddrD = LumaNeighbourBlock(-1, -1).mbAddr;
    }
}

namespace {

// MBAFF frames: the macroblock and row that hold the sample at row yN (-1 for the row above)
// left of (xLeft), above (neither) or above right of the current macroblock, in a plane whose
// macroblock is maxH rows high. Rows are counted in the found macroblock.
struct PairLocation {
    int32_t mbAddr;
    int32_t row;
};

PairLocation LocateInPair(const H264SegmentDecoder& sd, int32_t yN, int32_t maxH, int which)
{
    enum { kLeft, kAbove, kAboveLeft, kAboveRight };
    const H264NeighbourMBs& n = sd.MBNeighbourhood.pairs;
    const int32_t cur = sd.CurrentMBAddr;
    const bool curFrame = !(sd.GlobalInfo[cur].mbFlags & MBFLAG_FIELD);
    const bool top = !(cur & 1);
    auto isFrame = [&sd](int32_t a) { return !(sd.GlobalInfo[a].mbFlags & MBFLAG_FIELD); };
    const PairLocation none{-1, 0};
    switch (which) {
    case kLeft: {
        const int32_t a = n.mbAddrA;
        if (a < 0)
            return none;
        const bool leftFrame = isFrame(a);
        if (curFrame) {
            if (top)
                return leftFrame ? PairLocation{a, yN} : PairLocation{a + (yN & 1), yN >> 1};
            return leftFrame ? PairLocation{a + 1, yN} : PairLocation{a + (yN & 1), (yN + maxH) >> 1};
        }
        if (top)
            return leftFrame ? (yN < maxH / 2 ? PairLocation{a, yN << 1} : PairLocation{a + 1, (yN << 1) - maxH})
                             : PairLocation{a, yN};
        return leftFrame ? (yN < maxH / 2 ? PairLocation{a, (yN << 1) + 1} : PairLocation{a + 1, (yN << 1) + 1 - maxH})
                         : PairLocation{a + 1, yN};
    }
    case kAbove: {
        if (curFrame) {
            if (!top)
                return PairLocation{cur - 1, yN};
            return n.mbAddrB < 0 ? none : PairLocation{n.mbAddrB + 1, yN};
        }
        const int32_t b = n.mbAddrB;
        if (b < 0)
            return none;
        if (!top)
            return PairLocation{b + 1, yN};
        return isFrame(b) ? PairLocation{b + 1, 2 * yN} : PairLocation{b, yN};
    }
    case kAboveLeft: {
        if (curFrame && !top) {
            const int32_t a = n.mbAddrA;
            if (a < 0)
                return none;
            // The row above the bottom frame macroblock is an odd frame row: of a field pair it
            // lies in the bottom field.
            return isFrame(a) ? PairLocation{a, yN} : PairLocation{a + 1, (yN + maxH) >> 1};
        }
        const int32_t d = n.mbAddrD;
        if (d < 0)
            return none;
        if (curFrame || !top)
            return PairLocation{d + 1, yN};
        return isFrame(d) ? PairLocation{d + 1, 2 * yN} : PairLocation{d, yN};
    }
    default: {
        const int32_t c = n.mbAddrC;
        if (c < 0 || (curFrame && !top))
            return none;
        if (curFrame || !top)
            return PairLocation{c + 1, yN};
        return isFrame(c) ? PairLocation{c + 1, 2 * yN} : PairLocation{c, yN};
    }
    }
}

// Block number of the 4x4 block holding row `row` (negative: counted from the bottom) and
// column `col` of a plane area blocksWide blocks wide, maxH rows high, whose blocks start at base.
H264BlockLocation BlockAt(PairLocation p, int32_t col, int32_t maxH, int32_t blocksWide, int32_t base)
{
    if (p.mbAddr < 0)
        return {-1, 0};
    const int32_t y = (p.row + maxH) % maxH;
    return {p.mbAddr, base + (y >> 2) * blocksWide + col};
}

} // namespace

H264BlockLocation H264SegmentDecoder::PairNeighbourBlock(int32_t bx, int32_t by) const
{
    enum { kLeft, kAbove, kAboveLeft, kAboveRight };
    if (by >= 0)
        return BlockAt(LocateInPair(*this, 4 * by, 16, kLeft), 3, 16, 4, 0);
    if (bx < 0)
        return BlockAt(LocateInPair(*this, -1, 16, kAboveLeft), 3, 16, 4, 0);
    if (bx < 4)
        return BlockAt(LocateInPair(*this, -1, 16, kAbove), bx, 16, 4, 0);
    return BlockAt(LocateInPair(*this, -1, 16, kAboveRight), 0, 16, 4, 0);
}

H264BlockLocation H264SegmentDecoder::LumaLeftBlockAtRow(int32_t yN) const
{
    if (!IsMBAFF)
        return {MBNeighbourhood.mbs.mbAddrA, 4 * (yN >> 2) + 3};
    enum { kLeft, kAbove, kAboveLeft, kAboveRight };
    return BlockAt(LocateInPair(*this, yN, 16, kLeft), 3, 16, 4, 0);
}

void H264SegmentDecoder::DeriveNeighbourBlockLocationsMbaff(int32_t chromaFormat)
{
    H264NeighbourBlockLocations& b = MBNeighbourhood.blocks;
    enum { kLeft, kAbove, kAboveLeft, kAboveRight };
    for (int32_t r = 0; r < 4; ++r)
        b.lumaLeft[r] = BlockAt(LocateInPair(*this, 4 * r, 16, kLeft), 3, 16, 4, 0);
    b.lumaAbove = BlockAt(LocateInPair(*this, -1, 16, kAbove), 0, 16, 4, 0);
    b.lumaAboveLeft = BlockAt(LocateInPair(*this, -1, 16, kAboveLeft), 3, 16, 4, 0);
    b.lumaAboveRight = BlockAt(LocateInPair(*this, -1, 16, kAboveRight), 0, 16, 4, 0);
    if (chromaFormat >= 1 && chromaFormat <= 3) {
        const int32_t wide = chromaFormat == 3 ? 4 : 2;
        const int32_t high = chromaFormat == 1 ? 8 : 16;
        const int32_t perPlane = wide * high / 4;
        for (int32_t p = 0; p < 2; ++p) {
            const int32_t base = 16 + perPlane * p;
            for (int32_t r = 0; r < 4; ++r)
                b.chromaLeft[p][r] = 4 * r < high ? BlockAt(LocateInPair(*this, 4 * r, high, kLeft), wide - 1, high, wide, base)
                                                  : H264BlockLocation{-1, 0};
            b.chromaAbove[p] = BlockAt(LocateInPair(*this, -1, high, kAbove), 0, high, wide, base);
        }
    }
    b.blockNumbersSet = 0;
}

void H264SegmentDecoder::ComputeIntraNeighbourAvailability()
{
    const H264NeighbourBlockLocations& b = MBNeighbourhood.blocks;
    const bool constrained = ConstrainedIntraPred;
    auto unavailable = [this, constrained](int32_t addr) {
        return addr < 0 || (constrained && !IsIntraMbType(GlobalInfo[addr].mbType));
    };
    if (!IsMBAFF || !constrained) {
        uint16_t mask = 0;
        if (unavailable(b.lumaLeft[0].mbAddr))
            mask |= 0x01;
        if (unavailable(b.lumaAbove.mbAddr))
            mask |= 0x04;
        if (unavailable(b.lumaAboveLeft.mbAddr))
            mask |= 0x10;
        if (unavailable(b.lumaAboveRight.mbAddr))
            mask |= 0x20;
        CurLocalInfo->intraAvailability = mask;
        return;
    }
    // MBAFF with constrained intra prediction: a field macroblock beside a frame pair may see an
    // intra left neighbour for one half only.
    const bool currField = (CurMBInfo->mbFlags & MBFLAG_FIELD) != 0;
    const int32_t a = MBNeighbourhood.pairs.mbAddrA;
    bool leftField = true;
    bool leftTopIntra = false;
    bool leftBottomIntra = false;
    if (a >= 0) {
        leftField = (GlobalInfo[a].mbFlags & MBFLAG_FIELD) != 0;
        leftTopIntra = IsIntraMbType(GlobalInfo[a].mbType);
        leftBottomIntra = IsIntraMbType(GlobalInfo[a + 1].mbType);
    }
    int32_t selector = 0;
    if (currField && !leftField) {
        if (leftTopIntra && !leftBottomIntra)
            selector = 1;
        else if (leftBottomIntra && !leftTopIntra)
            selector = 2;
    }
    uint16_t upperBits = 0;
    if (unavailable(b.lumaAbove.mbAddr))
        upperBits |= 0x04;
    if (unavailable(b.lumaAboveLeft.mbAddr))
        upperBits |= 0x10;
    if (unavailable(b.lumaAboveRight.mbAddr))
        upperBits |= 0x20;
    if (selector == 1) {
        CurLocalInfo->intraAvailability = static_cast<uint16_t>(0x8000 | (upperBits << 8) | 0x21);
        return;
    }
    if (selector == 2) {
        CurLocalInfo->intraAvailability = static_cast<uint16_t>(0x8000 | ((upperBits | 0x01) << 8) | 0x30);
        return;
    }
    uint16_t mask = upperBits;
    if (unavailable(b.lumaLeft[0].mbAddr) || (!currField && leftField && !(leftTopIntra && leftBottomIntra)))
        mask |= 0x01;
    // A frame macroblock beside a field pair: its even rows lie beside the pair's top macroblock,
    // its odd rows beside the bottom one. The corners of the lower blocks of its left column (odd
    // rows) count when the bottom one is intra, even when the column as a whole does not.
    if (!currField && leftField && a >= 0 && leftBottomIntra && !leftTopIntra)
        mask |= 0x02;
    CurLocalInfo->intraAvailability = mask;
}

void H264SegmentDecoder::SplitIntraAvailabilityMBAFF(uint8_t& upper, uint8_t& lower, int32_t& selector) const
{
    const uint16_t v = CurLocalInfo->intraAvailability;
    if (v < 256) {
        selector = 0;
        upper = static_cast<uint8_t>(v);
        return;
    }
    upper = static_cast<uint8_t>((v >> 8) & 0x7F);
    lower = static_cast<uint8_t>(v & 0xFF);
    selector = (upper & 0x01) ? 2 : 1;
}

} // namespace UMC
