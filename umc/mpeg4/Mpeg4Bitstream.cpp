// Bit reading, start-code searches and resynchronisation over the caller's input. The
// searches never look past the end of the data and never write into it.
#include "platform/ipp/VideoCodingResync.h"
#include "umc/mpeg4/Mpeg4State.h"

namespace UMC {

void Mpeg4SetInput(Mpeg4DecoderState& s, const uint8_t* data, uint32_t size)
{
    // Only the pointer is kept, so the caller's buffer must stay valid while it is being read.
    // Null data counts as an empty input whatever size says.
    s.bufferStart = data;
    s.bufferSize = data ? size : 0;
    s.bits.readPos = data;
    s.bits.bitOffset = 0;
    s.bits.end = data ? data + size : nullptr;
    s.resyncStuffingFF = false;
}

const uint8_t* Mpeg4DataEnd(const Mpeg4DecoderState& s)
{
    return s.bufferStart + s.bufferSize;
}

void Mpeg4AlignByte(Mpeg4DecoderState& s)
{
    // At offset 3 this skips 5 bits; at offset 0 it skips nothing, not a whole byte.
    if (s.bits.bitOffset > 0)
        Mpeg4SkipBits(s, 8 - s.bits.bitOffset);
}

uint32_t Mpeg4PeekBitsAligned(const Mpeg4DecoderState& s, int n)
{
    // Works on a copy of the reader, so the real position does not move.
    IppBitReader r = s.bits;
    if (r.bitOffset) {
        if (r.readPos < r.end)
            ++r.readPos;
        r.bitOffset = 0;
    }
    return ippPeekBits(r, n);
}

namespace {

// Candidate positions: readPos + i for i < remaining - 3.
template <class Test>
int ByteSearch(Mpeg4DecoderState& s, Test test)
{
    // The test's result sets the final position: positive stops after the three prefix bytes,
    // negative stops on the match itself, and zero moves on one byte.
    if (!s.bufferStart)
        return 0;
    if (s.bits.bitOffset > 0) {
        if (s.bits.readPos < Mpeg4DataEnd(s))
            ++s.bits.readPos;
        s.bits.bitOffset = 0;
    }
    const uint8_t* end = Mpeg4DataEnd(s);
    const uint8_t* p = s.bits.readPos;
    // At least one byte must follow the three tested ones, so a caller may read the code value
    // after a positive match. In 10 bytes the last candidate is at offset 6.
    while (end - p > 3) {
        const int r = test(p);
        if (r > 0) {
            s.bits.readPos = p + 3;
            return 1;
        }
        if (r < 0) {
            s.bits.readPos = p;
            return 1;
        }
        ++p;
    }
    s.bits.readPos = end - s.bufferStart >= 3 ? end - 3 : s.bufferStart;
    return 0;
}

inline bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
// Compares 22 bits: the third byte may be 0x80 to 0x83, as its low two bits already belong to the
// next field.
inline bool IsShortStart(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x80; }

} // namespace

int Mpeg4NextStartCode(Mpeg4DecoderState& s)
{
    return ByteSearch(s, [](const uint8_t* p) { return IsStartCode(p) ? 1 : 0; });
}

int Mpeg4NextHeaderStart(Mpeg4DecoderState& s)
{
    return ByteSearch(s, [](const uint8_t* p) { return IsStartCode(p) ? 1 : (IsShortStart(p) ? -1 : 0); });
}

int Mpeg4NextShortStart(Mpeg4DecoderState& s)
{
    const int r = ByteSearch(s, [](const uint8_t* p) { return IsShortStart(p) ? -1 : 0; });
    // Leaves the reader on the third byte, the one that holds the end of the marker and the first
    // bits after it.
    if (r)
        s.bits.readPos += 2;
    return r;
}

int Mpeg4FindStartCode(Mpeg4DecoderState& s, int value)
{
    while (Mpeg4NextStartCode(s)) {
        const uint8_t v = *s.bits.readPos;
        // The value byte is consumed whether it matches or not, so the search goes on behind it
        // and a hit leaves the reader on the payload.
        ++s.bits.readPos;
        if (v == value)
            return 1;
    }
    return 0;
}

int Mpeg4ResyncMarkerLength(const Mpeg4DecoderState& s)
{
    switch (s.vop_coding_type) {
    case MPEG4_I_VOP:
        return 17;
    case MPEG4_B_VOP: {
        const int f = s.vop_fcode_forward > s.vop_fcode_backward ? s.vop_fcode_forward : s.vop_fcode_backward;
        // The length includes the closing 1 bit: a forward fcode of 3 and a backward one of 1 give
        // 19, that is 18 zeros and a 1.
        return 16 + f;
    }
    default:
        return 16 + s.vop_fcode_forward;
    }
}

int Mpeg4FindResyncMarker(Mpeg4DecoderState& s)
{
    const int L = Mpeg4ResyncMarkerLength(s);
    s.bits.bitOffset = 0;
    s.resyncStuffingFF = false;
    const uint8_t* end = Mpeg4DataEnd(s);
    const uint8_t* p = s.bits.readPos;
    if (p <= s.bufferStart)
        p = s.bufferStart + 1; // the stuffing byte before a marker must lie inside the data
    while (end - p > 2) {
        if (*p != 0) {
            ++p;
            continue;
        }
        if (IsStartCode(p)) {
            // A start code ends the search for markers, and the reader stays on it so that the
            // caller can parse it.
            s.bits.readPos = p;
            return 0;
        }
        IppBitReader r{p, 0, end};
        // A peeked value of 1 means all zeros up to the last bit. A B-VOP whose fcodes are both 1
        // has length 17, and the 18-bit form is accepted as well.
        if (ippPeekBits(r, L) == 1 || (s.vop_coding_type == MPEG4_B_VOP && L < 18 && ippPeekBits(r, 18) == 1)) {
            // Back to the first stuffing bit: a 0 followed by 1s in the byte before.
            s.bits.readPos = p - 1;
            int off = 7;
            const uint8_t b = *s.bits.readPos;
            // For a byte of 0xB7, binary 10110111, the loop passes the three trailing ones and
            // stops at bit offset 4, the 0 that begins the stuffing.
            while (off > 0 && ((b >> (7 - off)) & 1))
                --off;
            if (off == 0 && (b & 0x80)) // 0xFF: accepted as stuffing without touching the input
                s.resyncStuffingFF = true;
            s.bits.bitOffset = off;
            return 1;
        }
        p += 3;
    }
    s.bits.readPos = end;
    s.bits.bitOffset = 0;
    return 0;
}

int Mpeg4FindGobStart(Mpeg4DecoderState& s)
{
    return ippFindShortHeaderSync(s.bits, s.bufferStart, Mpeg4DataEnd(s), false);
}

} // namespace UMC
