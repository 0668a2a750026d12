#pragma once
// The records every layer of the MPEG-2 decoder works on: code tables, block specs,
// frame slots and the per-thread slice context with its bit reader.
#include <cstdint>
#include <cstring>

namespace UMC {

// Two-level lookup of one variable-length code. Entry: bits 0-5 length, bit 6 "continue
// in level 2", bit 7 "no code", bits 8-15 the value as a signed byte.
struct MPEG2VlcTable {
    int maxLength = 0;
    int level1Bits = 0;
    int level2Bits = 0;
    int shortCodeBase = 0;
    int16_t* level1 = nullptr;
    int16_t* level2 = nullptr;
};

// Quantiser matrix, scan and scratch arrays of one kind of block.
struct MPEG2InterBlockSpec {
    uint8_t matrixStorage[64] = {};
    alignas(16) int16_t coefficients[64] = {};
    alignas(16) int16_t transform[64] = {};
    const uint8_t* matrix = nullptr; // NULL for a non-intra matrix of all 16
    const uint8_t* scan = nullptr;
};

struct MPEG2IntraBlockSpec : MPEG2InterBlockSpec {
    int intra_vlc_format = 0;
    int dcShift = 3;
};

struct MPEG2FrameSlot {
    uint8_t* planes[3] = {};
    int pictureType = 0;   // 1 I, 2 P, 3 B
    double time = -1.0;
    double duration = 0.0;
    int isCorrupted = 1;
    uint8_t* skipMap = nullptr;
};

struct MPEG2SliceContext {
    int sliceVerticalPosition = 0;
    int sliceStart = 0;
    int quantiser_scale = 0;
    int mbRow = 0;
    int mbColumn = 0;
    int motionForward = 0;
    int motionBackward = 0;
    int motionType = 0;
    int16_t PMV[8] = {};
    int16_t mv[8] = {};
    int16_t dcPredictor[3] = {};
    int mbRunLength = 0;
    int fieldLumaY = 0, lumaX = 0, fieldChromaY = 0, chromaX = 0;
    int lumaOffset = 0;
    int chromaOffset = 0;
    uint8_t* blockDest[3] = {};
    MPEG2IntraBlockSpec intraSpecLuma;
    MPEG2InterBlockSpec interSpecLuma;
    MPEG2IntraBlockSpec intraSpecChroma;
    MPEG2InterBlockSpec interSpecChroma;
    const uint8_t* bitPtr = nullptr;
    int bitOffset = 0;
    const uint8_t* dataStart = nullptr;
    const uint8_t* dataEnd = nullptr;
    // Set when a prediction had to be edge-extended: the picture is reported damaged.
    int predictionClamped = 0;
    // Set by an invalid motion_code; the macroblock loop ends the slice on it.
    int motionCodeError = 0;
};

// Bytes of zeros kept readable after the end of every input the decoder parses, so the
// bit windows and the fixed-size header fields never read outside the copy.
constexpr int kMpeg2InputPadding = 512;

// Bit reading on a context. Windows may reach past dataEnd into the padding.
// A bare bit position, for routines that work on a local copy and commit on success.
struct MPEG2BitPos {
    const uint8_t* bitPtr;
    int bitOffset;
};

template <class R>
inline uint32_t PeekBits(const R& c, int n)
{
    uint64_t w;
    std::memcpy(&w, c.bitPtr, sizeof w);
    w = __builtin_bswap64(w);
    return static_cast<uint32_t>((w << c.bitOffset) >> (64 - n));
}

template <class R>
inline void SkipBits(R& c, int n)
{
    const int b = c.bitOffset + n;
    c.bitPtr += b >> 3;
    c.bitOffset = b & 7;
}

template <class R>
inline uint32_t GetBits(R& c, int n)
{
    const uint32_t v = PeekBits(c, n);
    SkipBits(c, n);
    return v;
}

// Bytes left before dataEnd, counting a partly read byte as consumed.
inline long BytesLeft(const MPEG2SliceContext& c)
{
    return static_cast<long>(c.dataEnd - c.bitPtr) - ((c.bitOffset + 7) >> 3);
}

// Looks a code up; -1000 when no code matches (nothing consumed).
inline int VlcDecode(MPEG2SliceContext& c, const MPEG2VlcTable& t)
{
    int e = t.level1[PeekBits(c, t.level1Bits)];
    if (e & 192) {
        if (e & 128)
            return -1000;
        e = t.level2[PeekBits(c, t.maxLength) & ((1u << t.level2Bits) - 1)];
        if (e & 128)
            return -1000;
    }
    SkipBits(c, e & 63);
    return e >> 8;
}

} // namespace UMC
