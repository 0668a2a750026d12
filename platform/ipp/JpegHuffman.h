#pragma once
// Huffman decoding of JPEG entropy-coded data (sequential, progressive and lossless).
//
// Every decoder takes the whole source (src, srcLen) and the read position by address,
// which it advances. Coefficients come out in row-major (natural) order. When a decoder
// meets a marker inside the data it stores the marker code in *marker, leaves the
// position just after it and from then on reads zero bits, as does every later call
// while *marker is non-zero. Reading past the end of the source without a marker is an
// error (ippStsJPEGOutOfBufErr); an invalid code or a run past the block is ippStsVLCErr.
#include "platform/ipp/Core.h"

#include <cstdint>

// Decoding tables built from the 16 code-length counts and the symbol values of a DHT.
struct IppiDecodeHuffmanSpec {
    static constexpr int kLookBits = 9;
    uint16_t look[1 << kLookBits]; // (code length << 8) | symbol; 0 for longer codes
    int32_t maxCode[18];           // largest code of each length, -1 when none
    int32_t valOffset[17];         // index in `values` of the first code of each length, less that code
    uint8_t values[256];
    // Shortcut: when a code and its extra bits fit the look-ahead together, the whole
    // coefficient in one entry, (value << 16) | (zero run << 8) | bits used; symbol 0 (end
    // of block, or a DC difference of 0) has run kFastEnd. 0 when there is no shortcut.
    static constexpr uint32_t kFastEnd = 0x80;
    uint32_t fast[1 << kLookBits];
};

// Bit reader and progressive end-of-band run, kept from one call to the next.
struct IppiDecodeHuffmanState {
    uint64_t acc;     // unread bits in the low `bits` bits
    int bits;
    int pad;          // zero bits appended because the source ended (not at a marker)
    int eobRun;
};

IppStatus ippiDecodeHuffmanSpecGetBufSize_JPEG_8u(int* size);
// Refuses counts that sum past 256 and code sets that do not fit their lengths.
IppStatus ippiDecodeHuffmanSpecInit_JPEG_8u(const Ipp8u bits[16], const Ipp8u values[256],
                                           IppiDecodeHuffmanSpec* spec);
IppStatus ippiDecodeHuffmanStateGetBufSize_JPEG_8u(int* size);
IppStatus ippiDecodeHuffmanStateInit_JPEG_8u(IppiDecodeHuffmanState* state);

// One sequential block: DC difference added to *lastDC, then the AC run-lengths.
// Only the non-zero coefficients are written; the caller clears the block beforehand.
IppStatus ippiDecodeHuffman8x8_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                            Ipp16s* lastDC, int* marker, const IppiDecodeHuffmanSpec* dcTable,
                                            const IppiDecodeHuffmanSpec* acTable, IppiDecodeHuffmanState* state);
// Progressive first DC scan: dst[0] = (predicted DC) << al.
IppStatus ippiDecodeHuffman8x8_DCFirst_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                                    Ipp16s* lastDC, int* marker, int al,
                                                    const IppiDecodeHuffmanSpec* dcTable,
                                                    IppiDecodeHuffmanState* state);
// Progressive DC refinement: one bit, ORed in at bit al.
IppStatus ippiDecodeHuffman8x8_DCRefine_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                                     int* marker, int al, IppiDecodeHuffmanState* state);
// Progressive first AC scan of the band ss..se with point transform al.
IppStatus ippiDecodeHuffman8x8_ACFirst_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                                    int* marker, int ss, int se, int al,
                                                    const IppiDecodeHuffmanSpec* acTable,
                                                    IppiDecodeHuffmanState* state);
// Progressive AC refinement of the band ss..se at bit al.
IppStatus ippiDecodeHuffman8x8_ACRefine_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst,
                                                     int* marker, int ss, int se, int al,
                                                     const IppiDecodeHuffmanSpec* acTable,
                                                     IppiDecodeHuffmanState* state);
// One lossless difference (category 16 means 32768).
IppStatus ippiDecodeHuffmanOne_JPEG_1u16s_C1(const Ipp8u* src, int srcLen, int* srcPos, Ipp16s* dst, int* marker,
                                            const IppiDecodeHuffmanSpec* table, IppiDecodeHuffmanState* state);

// Position of natural-order coefficient of zig-zag index k (k = 0..63).
extern const uint8_t kJpegZigzagToNatural[64];
