#pragma once
// The CABAC arithmetic decoding engine. The offset is kept scaled by 2^16 with up to 16 stream
// bits read ahead below it, refilled two bytes at a time: a context-coded bin is one table look-up,
// one compare and one renormalising shift, with no loop (an MPS shifts by at most one bit, an LPS
// by the leading zeros of its range). The engine is a small value: the hot loops copy it into a
// local (where it lives in registers rather than behind the context bytes, which may alias
// anything) and store it back.
#include <array>
#include <bit>
#include <cstdint>

namespace UMC {

// rangeTabLPS[pStateIdx][qCodIRangeIdx].
inline constexpr uint8_t kCabacRangeLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

// transIdxLPS; after an MPS the state rises by one up to 62.
inline constexpr uint8_t kCabacNextLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                   13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                   24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                   33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

namespace cabac_detail {

// The same tables indexed by the context byte (pStateIdx << 1) | valMPS, so that a bin needs no
// unpacking: the LPS range by (qCodIRangeIdx << 7) | context, and the next context byte by
// (LPS ? 128 : 0) | context.
struct ContextTables {
    std::array<uint8_t, 4 * 128> lpsRange{};
    std::array<uint8_t, 2 * 128> next{};
};

constexpr ContextTables BuildContextTables()
{
    ContextTables t;
    for (uint32_t ctx = 0; ctx < 128; ++ctx) {
        const uint32_t state = ctx >> 1;
        const uint32_t mps = ctx & 1;
        for (uint32_t q = 0; q < 4; ++q)
            t.lpsRange[(q << 7) | ctx] = kCabacRangeLps[state][q];
        t.next[ctx] = static_cast<uint8_t>(((state < 62 ? state + 1 : state) << 1) | mps);
        t.next[128 | ctx] = static_cast<uint8_t>((kCabacNextLps[state] << 1) | (state == 0 ? mps ^ 1 : mps));
    }
    return t;
}

inline constexpr ContextTables kContextTables = BuildContextTables();

} // namespace cabac_detail

class CabacEngine {
public:
    // Starts on stream byte pos of a unit packed into 32-bit words (first stream byte in bits
    // 31..24 of a word), of which readable bytes may be read; beyond them it reads zeros.
    void Start(const uint32_t* words, uint32_t pos, uint32_t readable)
    {
        bytes = reinterpret_cast<const uint8_t*>(words);
        limit = readable;
        position = pos;
        // codIOffset is the first 9 bits; the next 15 are read ahead.
        value = ((Byte(position) << 16) | (Byte(position + 1) << 8) | Byte(position + 2)) << 1;
        position += 3;
        bits = 15;
        range = 510;
    }

    // The unit's words moved to base (same layout): the engine goes on there.
    void Rebase(const uint32_t* base) { bytes = reinterpret_cast<const uint8_t*>(base); }

    // Stream bits taken by the engine from the start of the unit (what a bit-serial engine
    // would have read: its 9-bit offset and one bit per renormalising shift).
    uint32_t BitsTaken() const { return 8 * position - static_cast<uint32_t>(bits); }

    uint32_t Decision(uint8_t& context)
    {
        const uint32_t ctx = context;
        const uint32_t lps = cabac_detail::kContextTables.lpsRange[((range & 0xC0) << 1) | ctx];
        const uint32_t mpsRange = range - lps;
        const uint32_t scaled = mpsRange << kScale;
        uint32_t bin = ctx & 1u;
        int n;
        if (value < scaled) {
            // The range after an MPS is 128..510: at most one bit short.
            n = static_cast<int>((mpsRange >> 8) ^ 1u);
            range = mpsRange << n;
            context = cabac_detail::kContextTables.next[ctx];
        } else {
            value -= scaled;
            n = __builtin_clz(lps) - 23;
            range = lps << n;
            bin ^= 1u;
            context = cabac_detail::kContextTables.next[128 | ctx];
        }
        value <<= n;
        bits -= n;
        if (bits < 0)
            Refill();
        return bin;
    }

    uint32_t Bypass()
    {
        value <<= 1;
        if (--bits < 0)
            Refill();
        const uint32_t scaled = range << kScale;
        const uint32_t oneMask = value >= scaled ? ~0u : 0u;
        value -= scaled & oneMask;
        return oneMask & 1u;
    }

    // level when the next bypass bin is 0, -level when it is 1.
    int32_t BypassSign(int32_t level)
    {
        const uint32_t negative = 0u - Bypass();
        return static_cast<int32_t>((static_cast<uint32_t>(level) ^ negative) - negative);
    }

    uint32_t Terminate()
    {
        range -= 2;
        if (value >= range << kScale)
            return 1; // no renormalisation: the arithmetic-coded data ends here
        Renormalise();
        return 0;
    }

private:
    static constexpr int kScale = 16;

    void Renormalise()
    {
        // range is 2..510 here: shift it back to 9 bits in one step.
        const int n = __builtin_clz(range) - 23;
        range <<= n;
        value <<= n;
        bits -= n;
        if (bits < 0)
            Refill();
    }

    // The read-ahead ran dry (bits -1..-7): the next two bytes go just below the bits still held.
    void Refill()
    {
        uint32_t next;
        if (position + 1 < limit) [[likely]]
            next = (RawByte(position) << 8) | RawByte(position + 1);
        else
            next = 0;
        value += next << -bits;
        bits += 16;
        position += 2;
    }

    uint32_t RawByte(uint32_t i) const
    {
        if constexpr (std::endian::native == std::endian::little)
            return bytes[i ^ 3u];
        else
            return bytes[i];
    }
    uint32_t Byte(uint32_t i) const { return i < limit ? RawByte(i) : 0u; }

    uint32_t range = 510;
    uint32_t value = 0;   // codIOffset << 16, with the read-ahead bits below
    int32_t bits = 0;     // read-ahead bits held below codIOffset
    uint32_t position = 0; // next stream byte to read
    uint32_t limit = 0;
    const uint8_t* bytes = nullptr;
};

} // namespace UMC
