// Neighbouring macroblocks and blocks of the current macroblock: which macroblocks lie left,
// above, above right and above left inside the slice, and which of their 4x4 blocks touch the
// current macroblock's edges.
#include "umc/h264/SegmentDecoder.h"

namespace UMC {

void H264SegmentDecoder::UpdateNeighbourMBs()
{
    H264NeighbourMBs& n = MBNeighbourhood.mbs;
    const int32_t cur = CurrentMBAddr;
    const int32_t x = MBX;
    const int32_t y = MBY;
    const int32_t w = WidthMBs;
    if (!IsMBAFF && SliceGroups <= 1) {
        // Macroblocks of a slice are consecutive: membership is an address comparison.
        const int32_t f = FirstMBInSlice;
        auto inSlice = [f](int32_t a) { return a >= f ? a : -1; };
        n.mbAddrA = x > 0 ? inSlice(cur - 1) : -1;
        n.mbAddrB = y > 0 ? inSlice(cur - w) : -1;
        n.mbAddrC = (y > 0 && x + 1 < w) ? inSlice(cur - w + 1) : -1;
        n.mbAddrD = (y > 0 && x > 0) ? inSlice(cur - w - 1) : -1;
        return;
    }
    if (IsMBAFF && (cur & 1)) {
        PairMBInfo = &GlobalInfo[PairMBAddr];
        PairLocalInfo = &LocalInfo[PairMBAddr];
        return; // the bottom macroblock keeps the top one's neighbours
    }
    const int32_t s = IsMBAFF ? 2 : 1;
    n.mbAddrA = x > 0 ? cur - s : -1;
    n.mbAddrB = y > 0 ? cur - s * w : -1;
    n.mbAddrC = (y > 0 && x < w - 1) ? cur - s * w + s : -1;
    n.mbAddrD = (y > 0 && x > 0) ? cur - s * w - s : -1;
    if (CheckNeighbourSlices) {
        const uint16_t own = CurMBInfo->sliceNumber;
        for (int32_t* a : {&n.mbAddrA, &n.mbAddrB, &n.mbAddrC, &n.mbAddrD})
            if (*a >= 0 && GlobalInfo[*a].sliceNumber != own)
                *a = -1;
    }
    if (IsMBAFF) {
        PairMBInfo = &GlobalInfo[PairMBAddr];
        PairLocalInfo = &LocalInfo[PairMBAddr];
    }
}

void H264SegmentDecoder::DeriveNeighbourBlockLocations(int32_t chromaFormat)
{
    const H264NeighbourMBs& n = MBNeighbourhood.mbs;
    H264NeighbourBlockLocations& b = MBNeighbourhood.blocks;
    // Frame and field pictures: the facing edge blocks of the four neighbours. (MBAFF pictures
    // are refused by the segment loops until their locators exist.)
    for (int32_t r = 0; r < 4; ++r)
        b.lumaLeft[r] = {n.mbAddrA, 4 * r + 3};
    b.lumaAbove = {n.mbAddrB, 12};
    b.lumaAboveRight = {n.mbAddrC, 12};
    b.lumaAboveLeft = {n.mbAddrD, 15};
    switch (chromaFormat) {
    case 1:
        for (int32_t p = 0; p < 2; ++p) {
            const int32_t base = 16 + 4 * p;
            b.chromaLeft[p][0] = {n.mbAddrA, base + 1};
            b.chromaLeft[p][1] = {n.mbAddrA, base + 3};
            b.chromaLeft[p][2] = b.chromaLeft[p][3] = {-1, 0};
            b.chromaAbove[p] = {n.mbAddrB, base + 2};
        }
        break;
    case 2:
        for (int32_t p = 0; p < 2; ++p) {
            const int32_t base = 16 + 8 * p;
            for (int32_t r = 0; r < 4; ++r)
                b.chromaLeft[p][r] = {n.mbAddrA, base + 2 * r + 1};
            b.chromaAbove[p] = {n.mbAddrB, base + 6};
        }
        break;
    case 3:
        for (int32_t p = 0; p < 2; ++p) {
            const int32_t base = 16 + 16 * p;
            for (int32_t r = 0; r < 4; ++r)
                b.chromaLeft[p][r] = {n.mbAddrA, base + 4 * r + 3};
            b.chromaAbove[p] = {n.mbAddrB, base + 12};
        }
        break;
    default:
        break;
    }
    b.blockNumbersSet = 1;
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
    const int32_t a = MBNeighbourhood.mbs.mbAddrA;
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
