#pragma once
// The walk of a picture decoder over its GOBs or slices: GOB and slice headers, the jumps
// they ask for, resynchronisation after damage and the concealment of what was lost.
#include <algorithm>

#include "umc/h263/H263Bitstream.h"
#include "umc/h263/H263Picture.h"

namespace UMC {

// State of one picture's walk over its GOBs or slices.
struct Walk {
    H263DecoderState& s;
    H263Frame& cur;
    const H263Frame& concealFrom;
    H263Frame* alsoInto = nullptr; // the B frame of PB pictures
    bool keepRecords = false;      // B pictures leave the macroblock records alone
    int segmentStart = 0; // first macroblock of the GOB or slice with the last header

    int Total() const { return s.mbWidth * s.mbHeight; }
    void Conceal(int from, int to)
    {
        if (to <= from)
            return;
        H263CopyMacroblocks(concealFrom, cur, s.mbWidth, from / s.mbWidth, from % s.mbWidth, to - from);
        if (alsoInto)
            H263CopyMacroblocks(concealFrom, *alsoInto, s.mbWidth, from / s.mbWidth, from % s.mbWidth, to - from);
        // Lost macroblocks count as not coded for the prediction of their neighbours.
        if (keepRecords)
            return;
        for (int a = std::max(from, 0); a < to && a < static_cast<int>(s.mbInfo.size()); ++a)
            s.mbInfo[static_cast<size_t>(a)] = H263MacroblockInfo{};
    }
    void MarkLost(int fromRow, int toRow)
    {
        for (int r = std::max(fromRow, 0); r < toRow && r < static_cast<int>(s.rowFlags.size()); ++r)
            s.rowFlags[static_cast<size_t>(r)] = 127;
    }
};

// Where a GOB or slice header just read sends decoding: a macroblock address, the
// picture's end (total) for a GOB number beyond the picture, or -1 for the end-of-picture
// GOB numbers above 30.
inline int HeaderTarget(const H263DecoderState& s, int total)
{
    if (s.options.sliceStructured)
        return std::min(s.sliceAddress, total);
    if (s.gobNumber > 30)
        return -1;
    if (s.gobNumber >= s.gobCount)
        return total;
    return s.gobNumber * s.mbRowsPerGob * s.mbWidth;
}

// A slice of a picture in arbitrary slice order whose first macroblock lies before the
// one decoding has reached. The walk goes through the picture once, in address order, so
// such a slice is refused (the picture up to it stands, the rest keeps the reference); a
// picture that sends its slices in order decodes like any other.
inline bool OutOfOrder(const H263DecoderState& s, int target, int addr)
{
    return s.options.sliceStructured && (s.sss & kH263ArbitrarySliceOrder) && target >= 0 && target < addr;
}

// decodeMb(row, column, concealFrom) decodes one macroblock and, on failure, may move the
// start of the concealment back (a macroblock still waiting for its luma);
// startSegment(header) runs at the start of each GOB or slice.
template <class DecodeMb, class StartSegment>
int WalkGobs(Walk& w, DecodeMb decodeMb, StartSegment startSegment)
{
    H263DecoderState& s = w.s;
    const int W = s.mbWidth, R = s.mbRowsPerGob, total = w.Total();
    const bool slices = s.options.sliceStructured != 0;
    if (s.options.deblocking)
        std::fill(s.rowFlags.begin(), s.rowFlags.end(), 0);
    s.gobNumber = 0;
    int addr = slices ? std::min(s.sliceAddress, total) : 0;
    w.Conceal(0, addr);
    w.segmentStart = addr;
    startSegment(true);
    bool headerRead = false; // by the resynchronisation search
    while (addr < total) {
        const int row = addr / W, column = addr % W;
        int header = 0;
        if (headerRead) {
            header = 1;
        } else if (slices) {
            if (addr > w.segmentStart && H263AtSliceStart(s))
                header = H263DecodeGOBHeader(s);
        } else if (column == 0 && row > 0 && row % R == 0) {
            header = H263DecodeGOBHeader(s);
        }
        headerRead = false;
        int failedAt = addr;
        if (header < 0)
            goto damaged;
        if (header == 1) {
            const int target = HeaderTarget(s, total);
            if (OutOfOrder(s, target, addr)) {
                w.Conceal(addr, total);
                s.dataLost = true;
                return H263_UNSUPPORTED;
            }
            if (slices && target >= 0 && target < addr) {
                // Out of order where slices must come in order: the slice is lost, and the
                // ones after it decode at their own places.
                goto damaged;
            }
            if (target < 0 || target >= total) {
                // The picture's data ends here: what was not decoded keeps the reference.
                w.Conceal(addr, total);
                return target < 0 || addr >= total ? H263_OK : H263_DAMAGED;
            }
            w.Conceal(addr, target);
            if (target / W > row)
                w.MarkLost(row, target / W);
            addr = target;
            w.segmentStart = target;
            if (!slices) {
                s.gobNumber = target / (W * R);
                if (static_cast<size_t>(target / W) < s.rowFlags.size())
                    s.rowFlags[static_cast<size_t>(target / W)] = 1;
            }
            startSegment(true);
            continue;
        }
        if (!slices && column == 0 && row % R == 0) {
            s.gobNumber = row / R;
            startSegment(false);
        }
        if (decodeMb(row, column, failedAt) == H263_OK) {
            ++addr;
            continue;
        }
    damaged:
        // Resynchronise at the next GOB or slice start code; concealment runs from the
        // failed macroblock to where that header sends decoding.
        s.dataLost = true;
        for (;;) {
            if (!H263SeekResyncMarker(s)) {
                w.Conceal(failedAt, total);
                return H263_DAMAGED;
            }
            if (H263DecodeGOBHeader(s) == 1)
                break;
            H263SkipBits(s, 1);
        }
        addr = failedAt;
        headerRead = true;
    }
    // Every macroblock is walked: a slice after them comes before one already decoded.
    if (slices && H263SliceHeaderFollows(s)) {
        s.dataLost = true;
        if (s.sss & kH263ArbitrarySliceOrder)
            return H263_UNSUPPORTED;
    }
    H263AlignToByte(s);
    return H263_OK;
}

} // namespace UMC
