/*
 * Decodes Huffman-coded JPEG coefficients, for sequential and progressive scans, and single
 * differences. The spec initialiser turns code-length counts into lookup tables. Each decoding
 * call then copies the caller's state into a Reader, takes symbols and extra bits from its 64-bit
 * buffer and writes coefficients in natural order. Finish stores the reader back; *srcPos runs
 * ahead of the bits really used, so it must stay paired with the same state. Once *marker is
 * non-zero no further source bytes are read until the caller clears it.
 */
#include "platform/ipp/JpegHuffman.h"

#include <array>
#include <cstring>
#include <emmintrin.h>

// Indexed by zig-zag position, gives row * 8 + column: position 2 holds 8, which is row 1, column
// 0.
constexpr uint8_t kJpegZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

struct SlowFill {
    uint64_t acc;
    int bits;
    int pos;
    int pad;
};

// Byte by byte, with 0xFF handling: a stuffed 0xFF 0x00 gives 0xFF, a marker is stored in
// *marker and zero bits follow it, as they follow the end of the source (counted in pad).
__attribute__((noinline)) SlowFill FillBytewise(const Ipp8u* src, int len, int pos, uint64_t acc, int bits, int pad,
                                                int* marker)
{
    // Ends with 57 to 64 bits held. A byte is added only while 8 bits are free, so the shifts push
    // out nothing but spent bits.
    while (bits <= 56) {
        if (*marker == 0 && pos < len) {
            Ipp8u b = src[pos];
            if (b != 0xFF) {
                ++pos;
                acc = (acc << 8) | b;
                bits += 8;
                continue;
            }
            // Repeated 0xFF bytes count as one: FF FF D9 gives marker D9, FF FF 00 gives the data
            // byte FF. If they run to the end of the source, padding takes over.
            int p = pos + 1;
            while (p < len && src[p] == 0xFF)
                ++p;
            if (p >= len) {
                pos = len;
                continue;
            }
            if (src[p] == 0) {
                pos = p + 1;
                acc = (acc << 8) | 0xFF;
                bits += 8;
                continue;
            }
            *marker = src[p];
            pos = p + 1;
            continue;
        }
        // Zeros after a marker are left out of pad, so reading past a marker is not reported as an
        // overrun.
        acc <<= 8;
        bits += 8;
        if (*marker == 0)
            pad += 8;
    }
    return {acc, bits, pos, pad};
}

// Working copy of the bit reader; Load/Store move it from and to the caller's state so the
// hot loop keeps everything in registers.
struct Reader {
    const Ipp8u* src;
    int len;
    int pos;
    // The next unread bit sits at position bits - 1; whatever lies above it is spent and has to be
    // masked off.
    uint64_t acc;
    int bits;
    // Padding lies last in the buffer, so bits < pad means some of it was used. With 5 real bits
    // left a refill adds 56, making 61; taking 6 leaves 55, an overrun.
    int pad;
    int* marker;

    Reader(const Ipp8u* s, int l, int p, int* m, const IppiDecodeHuffmanState* st)
        : src(s), len(l), pos(p), acc(st->acc), bits(st->bits), pad(st->pad), marker(m)
    {
    }

    void Store(int* srcPos, IppiDecodeHuffmanState* st) const
    {
        *srcPos = pos;
        st->acc = acc;
        st->bits = bits;
        st->pad = pad;
    }

    // Tops the buffer up to at least 57 bits; past a marker or the end, zero bits follow.
    __attribute__((always_inline)) void Fill()
    {
        // Common case: the next eight bytes hold no 0xFF, so as many as fit are taken at once.
        if (*marker == 0 && pos + 8 <= len) {
            uint64_t w;
            std::memcpy(&w, src + pos, 8);
            // A byte of w is 0xFF exactly when that byte of ~w is zero.
            const uint64_t inv = ~w;
            // All eight bytes are tested though fewer may be taken; an 0xFF further on merely
            // sends this refill down the bytewise path.
            if (((inv - 0x0101010101010101ull) & w & 0x8080808080808080ull) == 0) {
                // Takes the whole bytes that fit: with 20 bits held n is 5, making 60. At most 56
                // bits may be held on entry, as n = 0 would shift by 64; Ensure calls this only
                // below 32 bits or fewer. An empty buffer, n = 8, has its own case for the same
                // reason.
                const int n = (64 - bits) >> 3;
                const uint64_t be = __builtin_bswap64(w);
                acc = n == 8 ? be : (acc << (8 * n)) | (be >> (64 - 8 * n));
                bits += 8 * n;
                pos += n;
                return;
            }
        }
        FillSlow();
    }

    __attribute__((always_inline)) void FillSlow()
    {
        // Out of line with plain values, so that the reader itself stays in registers.
        const SlowFill r = FillBytewise(src, len, pos, acc, bits, pad, marker);
        acc = r.acc;
        bits = r.bits;
        pos = r.pos;
        pad = r.pad;
    }

    void Ensure(int n)
    {
        if (bits < n)
            Fill();
    }

    // n in 1..16; the buffer must hold n bits.
    unsigned Get(int n)
    {
        // Subtracting first keeps the shift at 63 or less even when the buffer holds all 64 bits.
        bits -= n;
        return static_cast<unsigned>(acc >> bits) & ((1u << n) - 1);
    }

    unsigned Bit()
    {
        Ensure(1);
        return Get(1);
    }

    // The buffer must hold 16 bits. Returns -1 for a code the table does not have.
    int Symbol(const IppiDecodeHuffmanSpec* t)
    {
        unsigned peek = static_cast<unsigned>(acc >> (bits - IppiDecodeHuffmanSpec::kLookBits)) &
                        ((1u << IppiDecodeHuffmanSpec::kLookBits) - 1);
        // The high byte is the code length, the low byte the symbol. Lengths start at 1, so zero
        // can only mean a code longer than kLookBits, or no code.
        unsigned e = t->look[peek];
        if (e) {
            bits -= static_cast<int>(e >> 8);
            return static_cast<int>(e & 0xFF);
        }
        int code = static_cast<int>((acc >> (bits - 16)) & 0xFFFF);
        // Codes of one length are consecutive and lie below the prefixes of longer codes, so the
        // first length whose maxCode is not exceeded is the right one. The look table has already
        // ruled out shorter codes, and a length without codes has maxCode -1, which cannot match.
        for (int l = IppiDecodeHuffmanSpec::kLookBits + 1; l <= 16; ++l) {
            int c = code >> (16 - l);
            if (c <= t->maxCode[l]) {
                bits -= l;
                return t->values[(t->valOffset[l] + c) & 0xFF];
            }
        }
        return -1;
    }

    // Bits taken from the padding after the end of the source: the data were cut short.
    bool Overrun() const { return pad > 0 && bits < pad; }
};

// Bit n of entry k: natural position n is among zig-zag positions 0 .. k - 1.
constexpr std::array<uint64_t, 65> kZigzagPrefix = [] {
    // With 65 entries se + 1 = 64 is still an index; the band k..se is entry se + 1 without the
    // bits of entry k.
    std::array<uint64_t, 65> m{};
    for (int k = 0; k < 64; ++k)
        m[k + 1] = m[k] | (uint64_t{1} << kJpegZigzagToNatural[k]);
    return m;
}();

// Bit n set when natural-order coefficient n of the block is non-zero.
inline uint64_t NonZeroMask(const Ipp16s* block)
{
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        // Saturation keeps every non-zero value non-zero.
        const __m128i v = _mm_packs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8)));
        // A set bit in z marks a zero coefficient, hence the inversion below.
        const unsigned z = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        mask |= static_cast<uint64_t>(~z & 0xFFFFu) << (16 * i);
    }
    return mask;
}

// Turns s extra bits into a signed value; a leading 0 bit means negative. For s = 3, 4..7 stay as
// they are and 0..3 become -7..-4, so v = 2 gives -5. s must be at least 1 to keep the shift count
// valid; callers handle size 0 themselves.
inline int Extend(unsigned v, int s)
{
    int x = static_cast<int>(v);
    return x < (1 << (s - 1)) ? x - (1 << s) + 1 : x;
}

// Keeps the low 16 bits, so values out of range wrap: 32768 becomes -32768.
inline Ipp16s To16(int v) { return static_cast<Ipp16s>(static_cast<uint16_t>(static_cast<unsigned>(v))); }

// A position equal to srcLen is accepted, because the state may still hold unread bits. Callers
// answer ippStsNullPtrErr for a bad length or position too.
bool BadArgs(const Ipp8u* src, int srcLen, const int* srcPos, const void* dst, const int* marker,
             const void* state)
{
    return !src || !srcPos || !dst || !marker || !state || srcLen < 0 || *srcPos < 0 || *srcPos > srcLen;
}

// Every exit after a Reader is made goes through here, otherwise the bits taken would be lost to
// the next call. Position and state are stored on failure as well, and an error already found
// takes precedence over an overrun.
IppStatus Finish(Reader& r, int* srcPos, IppiDecodeHuffmanState* state, IppStatus status)
{
    r.Store(srcPos, state);
    if (status == ippStsNoErr && r.Overrun())
        return ippStsJPEGOutOfBufErr;
    return status;
}

// Peeks the look-ahead bits; the buffer must hold them.
inline unsigned Peek(const Reader& r)
{
    return static_cast<unsigned>(r.acc >> (r.bits - IppiDecodeHuffmanSpec::kLookBits)) &
           ((1u << IppiDecodeHuffmanSpec::kLookBits) - 1);
}

// Decodes a DC difference; returns false on an invalid code.
inline bool DcDiff(Reader& r, const IppiDecodeHuffmanSpec* t, int& diff)
{
    // Covers the longest case, a 16-bit code with 15 extra bits, so no second refill is needed
    // below.
    r.Ensure(32);
    // A short code with its extra bits: the difference straight from the shortcut table.
    const uint32_t e = t->fast[Peek(r)];
    const uint32_t run = (e >> 8) & 0xFF;
    // A DC symbol is just a size, so an entry with a real run is left to Symbol, and the resulting
    // value above 15 is refused. kFastEnd marks symbol 0, a difference of zero.
    if (e && (run == 0 || run == IppiDecodeHuffmanSpec::kFastEnd)) {
        r.bits -= static_cast<int>(e & 0xFF);
        diff = run ? 0 : static_cast<int16_t>(e >> 16);
        return true;
    }
    int s = r.Symbol(t);
    if (s < 0 || s > 15)
        return false;
    diff = s ? Extend(r.Get(s), s) : 0;
    return true;
}

} // namespace

IppStatus ippiDecodeHuffmanSpecGetBufSize_JPEG_8u(int* size)
{
    if (!size)
        return ippStsNullPtrErr;
    *size = static_cast<int>(sizeof(IppiDecodeHuffmanSpec));
    return ippStsNoErr;
}

// Assigns canonical codes in order of length. With counts 0, 2, 1 the two 2-bit codes are 00 and
// 01 and the 3-bit code is 100; its valOffset is 2 - 4 = -2, so code 4 finds values[2]. A refused
// table can leave spec partly written, so it must not be used after an error.
IppStatus ippiDecodeHuffmanSpecInit_JPEG_8u(const Ipp8u bits[16], const Ipp8u values[256], IppiDecodeHuffmanSpec* spec)
{
    if (!bits || !values || !spec)
        return ippStsNullPtrErr;
    int total = 0;
    for (int l = 0; l < 16; ++l)
        total += bits[l];
    // k runs up to total, so this bound keeps values[k] within its 256 entries.
    if (total > 256)
        return ippStsJPEGHuffTableErr;

    std::memset(spec->look, 0, sizeof(spec->look));
    std::memcpy(spec->values, values, 256);
    constexpr int kLook = IppiDecodeHuffmanSpec::kLookBits;
    int code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        int n = bits[l - 1];
        // A code of all one bits, or more codes than the length allows, is not a valid table.
        if (code + n >= (1 << l) && n > 0)
            return ippStsJPEGHuffTableErr;
        spec->valOffset[l] = k - code;
        spec->maxCode[l] = n ? code + n - 1 : -1;
        for (int i = 0; i < n; ++i, ++code, ++k) {
            // A short code fills each entry that begins with it, so one lookup finds it whatever
            // bits follow.
            if (l <= kLook) {
                int first = code << (kLook - l);
                int count = 1 << (kLook - l);
                for (int j = 0; j < count; ++j)
                    spec->look[first + j] = static_cast<uint16_t>((l << 8) | values[k]);
            }
        }
        // Appending a zero to the next free code starts the longer length beyond all prefixes
        // already used.
        code <<= 1;
    }
    spec->maxCode[0] = -1;
    spec->maxCode[17] = 0x7FFFFFFF;
    spec->valOffset[0] = 0;
    // A fast entry packs the bits to drop (low byte), the zero run (next byte) and the signed
    // value (top 16 bits). Size-0 symbols other than 0, and codes whose extra bits do not fit the
    // look-ahead, stay 0 and go through Symbol.
    for (int p = 0; p < (1 << kLook); ++p) {
        const int e = spec->look[p];
        const int l = e >> 8, sym = e & 0xFF, size = sym & 15;
        spec->fast[p] = 0;
        if (e && sym == 0) {
            spec->fast[p] = (IppiDecodeHuffmanSpec::kFastEnd << 8) | static_cast<uint32_t>(l);
        } else if (e && size && l + size <= kLook) {
            // The extra bits directly follow the code: a 2-bit code of size 3 followed by 010
            // stores -5 and a length of 5.
            const unsigned extra = static_cast<unsigned>(p >> (kLook - l - size)) & ((1u << size) - 1);
            const auto value = static_cast<uint16_t>(Extend(extra, size));
            spec->fast[p] = (static_cast<uint32_t>(value) << 16) | (static_cast<uint32_t>(sym >> 4) << 8) |
                            static_cast<uint32_t>(l + size);
        }
    }
    return ippStsNoErr;
}

IppStatus ippiDecodeHuffmanStateGetBufSize_JPEG_8u(int* size)
{
    if (!size)
        return ippStsNullPtrErr;
    *size = static_cast<int>(sizeof(IppiDecodeHuffmanState));
    return ippStsNoErr;
}

// Needed before the first block and wherever coding restarts, or leftover bits and eobRun would
// carry over. The DC predictor and *marker belong to the caller and are not reset here.
IppStatus ippiDecodeHuffmanStateInit_JPEG_8u(IppiDecodeHuffmanState* state)
{
    if (!state)
        return ippStsNullPtrErr;
    state->acc = 0;
    state->bits = 0;
    state->pad = 0;
    state->eobRun = 0;
    return ippStsNoErr;
}

// Decodes a whole sequential block. Zero coefficients are skipped, not written, so dst must be
// cleared beforehand. *lastDC is updated before the AC part and keeps its new value even if that
// part fails.
IppStatus ippiDecodeHuffman8x8_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                            Ipp16s* lastDC, int* marker, const IppiDecodeHuffmanSpec* dcTable,
                                            const IppiDecodeHuffmanSpec* acTable, IppiDecodeHuffmanState* state)
{
    if (BadArgs(src, srcLen, srcPos, dst, marker, state) || !lastDC || !dcTable || !acTable)
        return ippStsNullPtrErr;
    Reader r(src, srcLen, *srcPos, marker, state);
    int diff;
    if (!DcDiff(r, dcTable, diff))
        return Finish(r, srcPos, state, ippStsVLCErr);
    Ipp16s dc = To16(*lastDC + diff);
    *lastDC = dc;
    dst[0] = dc;
    for (int k = 1; k < 64;) {
        r.Ensure(32);
        if (const uint32_t e = acTable->fast[Peek(r)]) {
            r.bits -= static_cast<int>(e & 0xFF);
            k += static_cast<int>((e >> 8) & 0xFF);
            // An end entry has kFastEnd as its run, which must be large enough to carry any k past
            // 63; this saves the common path a separate test. A real run that lands here is
            // damaged data.
            if (k > 63) {
                if (e & (IppiDecodeHuffmanSpec::kFastEnd << 8))
                    break; // end of block
                return Finish(r, srcPos, state, ippStsVLCErr);
            }
            dst[kJpegZigzagToNatural[k]] = static_cast<Ipp16s>(e >> 16);
            ++k;
            continue;
        }
        int sym = r.Symbol(acTable);
        if (sym < 0)
            return Finish(r, srcPos, state, ippStsVLCErr);
        int run = sym >> 4;
        int s = sym & 15;
        if (s) {
            // Symbol 0x32 at k = 1 skips three zeros to position 4, natural index 9, and takes 2
            // bits for the value.
            k += run;
            if (k > 63)
                return Finish(r, srcPos, state, ippStsVLCErr);
            dst[kJpegZigzagToNatural[k]] = To16(Extend(r.Get(s), s));
            ++k;
        } else {
            // Size 0 ends the block unless the run is 15, which stands for sixteen zeros.
            if (run != 15)
                break;
            k += 16;
        }
    }
    return Finish(r, srcPos, state, ippStsNoErr);
}

// First DC scan of a progressive picture. Differences are coded at reduced precision, so *lastDC
// keeps the unshifted value and only dst is scaled: with al = 1, -3 is stored as -6.
IppStatus ippiDecodeHuffman8x8_DCFirst_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                                    Ipp16s* lastDC, int* marker, int al,
                                                    const IppiDecodeHuffmanSpec* dcTable,
                                                    IppiDecodeHuffmanState* state)
{
    if (BadArgs(src, srcLen, srcPos, dst, marker, state) || !lastDC || !dcTable)
        return ippStsNullPtrErr;
    if (al < 0 || al > 13)
        return ippStsBadArgErr;
    Reader r(src, srcLen, *srcPos, marker, state);
    int diff;
    if (!DcDiff(r, dcTable, diff))
        return Finish(r, srcPos, state, ippStsVLCErr);
    Ipp16s dc = To16(*lastDC + diff);
    *lastDC = dc;
    dst[0] = To16(static_cast<int>(static_cast<unsigned>(dc) << al));
    return Finish(r, srcPos, state, ippStsNoErr);
}

IppStatus ippiDecodeHuffman8x8_DCRefine_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                                     int* marker, int al, IppiDecodeHuffmanState* state)
{
    if (BadArgs(src, srcLen, srcPos, dst, marker, state))
        return ippStsNullPtrErr;
    if (al < 0 || al > 13)
        return ippStsBadArgErr;
    Reader r(src, srcLen, *srcPos, marker, state);
    // Setting the bit also suits negative values in two's complement: with al = 0, -6 becomes -5.
    if (r.Bit())
        dst[0] = To16(dst[0] | (1 << al));
    return Finish(r, srcPos, state, ippStsNoErr);
}

IppStatus ippiDecodeHuffman8x8_ACFirst_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                                    int* marker, int ss, int se, int al,
                                                    const IppiDecodeHuffmanSpec* acTable,
                                                    IppiDecodeHuffmanState* state)
{
    if (BadArgs(src, srcLen, srcPos, dst, marker, state) || !acTable)
        return ippStsNullPtrErr;
    if (ss < 1 || se > 63 || ss > se || al < 0 || al > 13)
        return ippStsBadArgErr;
    // An end-of-band run from an earlier block covers this one, so neither the buffer nor *srcPos
    // is touched.
    if (state->eobRun > 0) {
        --state->eobRun;
        return ippStsNoErr;
    }
    Reader r(src, srcLen, *srcPos, marker, state);
    for (int k = ss; k <= se;) {
        r.Ensure(32);
        int sym = r.Symbol(acTable);
        if (sym < 0)
            return Finish(r, srcPos, state, ippStsVLCErr);
        int run = sym >> 4;
        int s = sym & 15;
        if (s) {
            k += run;
            if (k > se)
                return Finish(r, srcPos, state, ippStsVLCErr);
            dst[kJpegZigzagToNatural[k]] = To16(static_cast<int>(static_cast<unsigned>(Extend(r.Get(s), s)) << al));
            ++k;
        } else if (run == 15) {
            k += 16;
        } else {
            // The run spans 2^run blocks plus the value of run further bits: run = 2 with bits 01
            // gives 5. This block is one of them, so 4 remain for later calls.
            int eob = 1 << run;
            if (run)
                eob += static_cast<int>(r.Get(run));
            state->eobRun = eob - 1;
            break;
        }
    }
    return Finish(r, srcPos, state, ippStsNoErr);
}

// Adds one bit of precision to a band and places new coefficients of magnitude 1 << al. dst must
// hold the block as the earlier scans left it, because its non-zero coefficients decide how many
// bits are read.
IppStatus ippiDecodeHuffman8x8_ACRefine_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                                     int* marker, int ss, int se, int al,
                                                     const IppiDecodeHuffmanSpec* acTable,
                                                     IppiDecodeHuffmanState* state)
{
    if (BadArgs(src, srcLen, srcPos, dst, marker, state) || !acTable)
        return ippStsNullPtrErr;
    if (ss < 1 || se > 63 || ss > se || al < 0 || al > 13)
        return ippStsBadArgErr;
    const int p1 = 1 << al;
    const int m1 = -p1;
    Reader r(src, srcLen, *srcPos, marker, state);

    // A coefficient already non-zero gets one correction bit; it moves away from zero.
    auto refine = [&](Ipp16s& c) {
        // Bit comes first in the condition so that it is consumed even when the coefficient
        // already has this bit. With al = 0, -6 becomes -7.
        if (r.Bit() && (c & p1) == 0)
            c = To16(c >= 0 ? c + p1 : c + m1);
    };

    // k outlives the loop: an end-of-band code met midway leaves it at the first position not yet
    // handled, where the last pass carries on.
    int k = ss;
    if (state->eobRun == 0) {
        for (; k <= se; ++k) {
            r.Ensure(32);
            int sym = r.Symbol(acTable);
            if (sym < 0)
                return Finish(r, srcPos, state, ippStsVLCErr);
            int run = sym >> 4;
            int s = sym & 15;
            // The sign bit precedes the correction bits of the coefficients passed over, so it is
            // read now and the value placed after the run.
            int value = 0;
            if (s) {
                // Only magnitude 1 is possible in a refinement scan; anything else is damaged data.
                value = r.Get(1) ? p1 : m1;
            } else if (run != 15) {
                // Unlike in the first AC scan, this count still includes the current block; it is
                // taken off once the rest of the band is refined.
                state->eobRun = 1 << run;
                if (run)
                    state->eobRun += static_cast<int>(r.Get(run));
                break;
            }
            // Pass over `run` zero coefficients, refining the non-zero ones met on the way.
            for (; k <= se; ++k) {
                Ipp16s& c = dst[kJpegZigzagToNatural[k]];
                if (c != 0) {
                    refine(c);
                } else {
                    // With run = 1 over 0, 5, 0 the 5 is refined and the last zero takes the
                    // value. For run 15 without a value the stop is at the sixteenth zero, which
                    // the outer ++k steps over.
                    if (run == 0)
                        break;
                    --run;
                }
            }
            if (value && k <= se)
                dst[kJpegZigzagToNatural[k]] = To16(value);
        }
    }
    // Inside an end-of-band run only the non-zero coefficients take a bit: a band without
    // any needs no pass.
    if (state->eobRun > 0 && (NonZeroMask(dst) & (kZigzagPrefix[se + 1] & ~kZigzagPrefix[k])) == 0) {
        --state->eobRun;
        return Finish(r, srcPos, state, ippStsNoErr);
    }
    if (state->eobRun > 0) {
        for (; k <= se; ++k) {
            Ipp16s& c = dst[kJpegZigzagToNatural[k]];
            if (c != 0)
                refine(c);
        }
        --state->eobRun;
    }
    return Finish(r, srcPos, state, ippStsNoErr);
}

// Decodes one bare difference into *dst; adding a prediction is left to the caller.
IppStatus ippiDecodeHuffmanOne_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst, int* marker,
                                            const IppiDecodeHuffmanSpec* table, IppiDecodeHuffmanState* state)
{
    if (BadArgs(src, srcLen, srcPos, dst, marker, state) || !table)
        return ippStsNullPtrErr;
    Reader r(src, srcLen, *srcPos, marker, state);
    r.Ensure(32);
    int s = r.Symbol(table);
    if (s < 0 || s > 16)
        return Finish(r, srcPos, state, ippStsVLCErr);
    int diff = 0;
    // Size 16 has no extra bits and means 32768, stored as -32768, which is equal modulo 65536.
    if (s == 16)
        diff = 32768;
    else if (s)
        diff = Extend(r.Get(s), s);
    *dst = To16(diff);
    return Finish(r, srcPos, state, ippStsNoErr);
}
