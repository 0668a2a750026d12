#include "umc/mpeg2/Mpeg2Block.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/ipp/VideoCodingInterpolate.h"
#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingMpeg2.h"
#include "platform/ipp/VideoCodingTransform.h"
#include "platform/ipp/VideoCodingTables.h"

namespace UMC {

const int16_t kQuantiserScale[2][32] = {
    {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
     32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22,
     24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112},
};

const int16_t kDcResetValue[4] = {128, 256, 512, 1024};

const uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

namespace {

// ---- code tables --------------------------------------------------------------------

struct CoefCode {
    const char* bits; // without the sign bit
    int run;          // 64 end of block, 65 escape
    int level;
};

constexpr int kEob = 64;
constexpr int kEscape = 65;

// Coefficient codes shared by both tables: every code with seven or more leading zeros.
const CoefCode kLongCodes[] = {
    {"000000011101", 0, 8}, {"000000011000", 0, 9}, {"000000010011", 0, 10}, {"000000010000", 0, 11},
    {"000000011011", 1, 5}, {"000000010100", 2, 4}, {"000000011100", 3, 3}, {"000000010010", 4, 3},
    {"000000011110", 6, 2}, {"000000010101", 7, 2}, {"000000010001", 8, 2}, {"000000011111", 17, 1},
    {"000000011010", 18, 1}, {"000000011001", 19, 1}, {"000000010111", 20, 1}, {"000000010110", 21, 1},
    {"0000000010110", 1, 6}, {"0000000010101", 1, 7}, {"0000000010100", 2, 5}, {"0000000010011", 3, 4},
    {"0000000010010", 5, 3}, {"0000000010001", 9, 2}, {"0000000010000", 10, 2}, {"0000000011111", 22, 1},
    {"0000000011110", 23, 1}, {"0000000011101", 24, 1}, {"0000000011100", 25, 1}, {"0000000011011", 26, 1},
    {"00000000011111", 0, 16}, {"00000000011110", 0, 17}, {"00000000011101", 0, 18}, {"00000000011100", 0, 19},
    {"00000000011011", 0, 20}, {"00000000011010", 0, 21}, {"00000000011001", 0, 22}, {"00000000011000", 0, 23},
    {"00000000010111", 0, 24}, {"00000000010110", 0, 25}, {"00000000010101", 0, 26}, {"00000000010100", 0, 27},
    {"00000000010011", 0, 28}, {"00000000010010", 0, 29}, {"00000000010001", 0, 30}, {"00000000010000", 0, 31},
    {"000000000011000", 0, 32}, {"000000000010111", 0, 33}, {"000000000010110", 0, 34},
    {"000000000010101", 0, 35}, {"000000000010100", 0, 36}, {"000000000010011", 0, 37},
    {"000000000010010", 0, 38}, {"000000000010001", 0, 39}, {"000000000010000", 0, 40},
    {"000000000011111", 1, 8}, {"000000000011110", 1, 9}, {"000000000011101", 1, 10},
    {"000000000011100", 1, 11}, {"000000000011011", 1, 12}, {"000000000011010", 1, 13},
    {"000000000011001", 1, 14}, {"0000000000010011", 1, 15}, {"0000000000010010", 1, 16},
    {"0000000000010001", 1, 17}, {"0000000000010000", 1, 18}, {"0000000000010100", 6, 3},
    {"0000000000011010", 11, 2}, {"0000000000011001", 12, 2}, {"0000000000011000", 13, 2},
    {"0000000000010111", 14, 2}, {"0000000000010110", 15, 2}, {"0000000000010101", 16, 2},
    {"0000000000011111", 27, 1}, {"0000000000011110", 28, 1}, {"0000000000011101", 29, 1},
    {"0000000000011100", 30, 1}, {"0000000000011011", 31, 1},
};

// The first table of DCT coefficients (for every non-intra block and, by default, intra).
const CoefCode kTableZero[] = {
    {"10", kEob, 0}, {"11", 0, 1}, {"011", 1, 1}, {"0100", 0, 2}, {"0101", 2, 1},
    {"00101", 0, 3}, {"00111", 3, 1}, {"00110", 4, 1}, {"000110", 1, 2}, {"000111", 5, 1},
    {"000101", 6, 1}, {"000100", 7, 1}, {"0000110", 0, 4}, {"0000100", 2, 2}, {"0000111", 8, 1},
    {"0000101", 9, 1}, {"000001", kEscape, 0}, {"00100110", 0, 5}, {"00100001", 0, 6}, {"00100101", 1, 3},
    {"00100100", 3, 2}, {"00100111", 10, 1}, {"00100011", 11, 1}, {"00100010", 12, 1}, {"00100000", 13, 1},
    {"0000001010", 0, 7}, {"0000001100", 1, 4}, {"0000001011", 2, 3}, {"0000001111", 4, 2},
    {"0000001001", 5, 2}, {"0000001110", 14, 1}, {"0000001101", 15, 1}, {"0000001000", 16, 1},
    {"0000000011010", 0, 12}, {"0000000011001", 0, 13}, {"0000000011000", 0, 14}, {"0000000010111", 0, 15},
};

// The alternative table of intra coefficients (intra_vlc_format 1).
const CoefCode kTableOne[] = {
    {"0110", kEob, 0}, {"10", 0, 1}, {"010", 1, 1}, {"110", 0, 2}, {"00101", 2, 1}, {"0111", 0, 3},
    {"00111", 3, 1}, {"000110", 4, 1}, {"00110", 1, 2}, {"000111", 5, 1}, {"0000110", 6, 1},
    {"0000100", 7, 1}, {"11100", 0, 4}, {"0000111", 2, 2}, {"0000101", 8, 1}, {"1111000", 9, 1},
    {"000001", kEscape, 0}, {"11101", 0, 5}, {"000101", 0, 6}, {"1111001", 1, 3}, {"00100110", 3, 2},
    {"1111010", 10, 1}, {"00100001", 11, 1}, {"00100101", 12, 1}, {"00100100", 13, 1}, {"000100", 0, 7},
    {"00100111", 1, 4}, {"11111100", 2, 3}, {"11111101", 4, 2}, {"000000100", 5, 2}, {"000000101", 14, 1},
    {"000000111", 15, 1}, {"0000001101", 16, 1}, {"1111011", 0, 8}, {"1111100", 0, 9}, {"00100011", 0, 10},
    {"00100010", 0, 11}, {"00100000", 1, 5}, {"0000001100", 2, 4}, {"11111010", 0, 12},
    {"11111011", 0, 13}, {"11111110", 0, 14}, {"11111111", 0, 15},
};

constexpr int kNoCode = 66;

struct CoefEntry {
    uint8_t run = kNoCode; // 0..63, or kEob, kEscape, kNoCode
    uint8_t length = 0;
    int16_t level = 0;
};

// Codes of up to 8 bits by the first 8 bits; codes starting with six zeros by the first 16.
struct CoefLookup {
    CoefEntry shortCodes[256];
    CoefEntry longCodes[1024];

    void Add(const CoefCode& code)
    {
        const int n = static_cast<int>(std::strlen(code.bits));
        int v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | (code.bits[i] - '0');
        CoefEntry e;
        e.run = static_cast<uint8_t>(code.run);
        e.length = static_cast<uint8_t>(n);
        e.level = static_cast<int16_t>(code.level);
        if (v << (16 - n) < 1024) {
            const int from = v << (16 - n);
            for (int k = 0; k < (1 << (16 - n)); ++k)
                longCodes[from + k] = e;
        } else {
            const int from = v << (8 - n);
            for (int k = 0; k < (1 << (8 - n)); ++k)
                shortCodes[from + k] = e;
        }
    }

    const CoefEntry& Find(uint32_t window16) const
    {
        return window16 >= 1024 ? shortCodes[window16 >> 8] : longCodes[window16];
    }
};

// The MPEG-2 block reader's form of a table: each entry is a code with its sign bit, so one
// look-up gives run, level, sign and the bits to skip. Codes not starting with six zeros are
// found by the first ten bits of the window; the others (escape aside, which has its own
// entry) by the eleven bits after the six zeros.
struct SignedCoefEntry {
    uint8_t run = kNoCode; // 0..63, or kEob, kEscape, kNoCode
    uint8_t length = 0;    // sign bit included, except for end of block and escape
    uint8_t level = 0;
    uint8_t negative = 0;
};

struct SignedCoefLookup {
    SignedCoefEntry shortCodes[1024];
    SignedCoefEntry longCodes[2048];

    void Add(const CoefCode& code)
    {
        const int n = static_cast<int>(std::strlen(code.bits));
        int v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | (code.bits[i] - '0');
        const bool signBit = code.run < kEob;
        for (int sign = 0; sign <= (signBit ? 1 : 0); ++sign) {
            SignedCoefEntry e;
            e.run = static_cast<uint8_t>(code.run);
            e.length = static_cast<uint8_t>(n + (signBit ? 1 : 0));
            e.level = static_cast<uint8_t>(code.level);
            e.negative = static_cast<uint8_t>(sign);
            const int bits = signBit ? (v << 1) | sign : v; // e.length bits
            // Placed by its first 17 bits: 6 + 11 for the second table, the first 10 for the first.
            const int at17 = bits << (17 - e.length);
            if ((at17 >> 11) == 0) {
                for (int k = 0; k < (1 << (17 - e.length)); ++k)
                    longCodes[at17 + k] = e;
            } else {
                for (int k = 0; k < (1 << (10 - e.length)); ++k)
                    shortCodes[(bits << (10 - e.length)) + k] = e;
            }
        }
    }

    const SignedCoefEntry& Find(uint64_t window) const
    {
        const uint32_t top = static_cast<uint32_t>(window >> 54);
        return top >= 16 ? shortCodes[top] : longCodes[(window >> 47) & 2047];
    }
};

struct Tables {
    CoefLookup zero;
    SignedCoefLookup signedZero;
    SignedCoefLookup signedOne;
    // dct_dc_size by the next 10 bits: (length << 4) | size; luma then chroma.
    uint8_t dcSize[2][1024];

    Tables()
    {
        for (const auto& c : kTableZero) {
            zero.Add(c);
            signedZero.Add(c);
        }
        for (const auto& c : kTableOne)
            signedOne.Add(c);
        for (const auto& c : kLongCodes) {
            zero.Add(c);
            signedZero.Add(c);
            signedOne.Add(c);
        }
        static const char* const luma[12] = {"100", "00", "01", "101", "110", "1110", "11110", "111110",
                                             "1111110", "11111110", "111111110", "111111111"};
        static const char* const chroma[12] = {"00", "01", "10", "110", "1110", "11110", "111110",
                                               "1111110", "11111110", "111111110", "1111111110", "1111111111"};
        std::memset(dcSize, 0, sizeof dcSize);
        for (int k = 0; k < 2; ++k)
            for (int size = 0; size < 12; ++size) {
                const char* bits = (k ? chroma : luma)[size];
                const int n = static_cast<int>(std::strlen(bits));
                int v = 0;
                for (int i = 0; i < n; ++i)
                    v = (v << 1) | (bits[i] - '0');
                for (int j = 0; j < (1 << (10 - n)); ++j)
                    dcSize[k][(v << (10 - n)) + j] = static_cast<uint8_t>((n << 4) | size);
            }
    }
};

const Tables& T()
{
    static const Tables tables;
    return tables;
}

inline uint64_t LoadBig(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap64(w);
}

// The block decoders read through a 64-bit cache held in a register: a code's lookup
// then waits only on the previous code's length, not on a load.
struct BitCache {
    explicit BitCache(const MPEG2BitPos& p) : start(p.bitPtr), next(p.bitPtr + 8), avail(64 - p.bitOffset)
    {
        cache = LoadBig(p.bitPtr) << p.bitOffset;
    }
    // At least 32 valid bits afterwards.
    void Refill()
    {
        if (avail < 32) {
            const int bytes = (64 - avail) >> 3;
            cache |= LoadBig(next) >> avail;
            next += bytes;
            avail += 8 * bytes;
        }
    }
    uint64_t Window() const { return cache; }
    uint32_t Peek(int n) const { return static_cast<uint32_t>(cache >> (64 - n)); }
    void Skip(int n)
    {
        cache <<= n;
        avail -= n;
    }
    uint32_t Get(int n)
    {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    MPEG2BitPos Position() const
    {
        const long bits = static_cast<long>(next - start) * 8 - avail;
        return MPEG2BitPos{start + (bits >> 3), static_cast<int>(bits & 7)};
    }

    const uint8_t* start;
    const uint8_t* next;
    int avail;
    uint64_t cache;
};

// magnitude with the sign bit applied, saturated to -2048..2047, without a branch (the
// sign of a coefficient is as good as random).
inline int Signed(int magnitude, int negative)
{
    const int limit = 2047 + negative;
    const int m = magnitude > limit ? limit : magnitude;
    return (m ^ -negative) + negative;
}

inline int Saturate(int v) { return v > 2047 ? 2047 : (v < -2048 ? -2048 : v); }

// Reads dct_dc_size and dct_dc_differential.
inline int DecodeDcDifferential(BitCache& p, bool chroma)
{
    const uint8_t e = T().dcSize[chroma ? 1 : 0][p.Peek(10)];
    p.Skip(e >> 4);
    const int size = e & 15;
    if (size == 0)
        return 0;
    const int v = static_cast<int>(p.Get(size));
    return (v >> (size - 1)) ? v : v - ((1 << size) - 1);
}

// The flat block of a coefficient array whose only non-zero coefficient is F[0].
inline void WriteDcOnly(const int16_t* F, uint8_t* dst, int pitch)
{
    const int v = (F[0] + 4) >> 3;
    ippiFill_8u(static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)), dst, pitch, 8, 8);
}

inline void WriteIntra(MPEG2IntraBlockSpec& spec, uint8_t* dst, int pitch, bool acCoded)
{
    int16_t* F = spec.coefficients;
    if (!acCoded && F[63] == 0)
        WriteDcOnly(F, dst, pitch);
    else
        ippiIDCT8x8_16s8u_C1R(F, dst, pitch);
}

// Adds the residual of a non-intra block by the cheapest transform that gives it: the
// full one whenever the last coefficient is set (mismatch control), the 4x4 one when only
// the first ten scan positions were coded, a constant for a DC-only block.
inline void AddInter(MPEG2InterBlockSpec& spec, uint8_t* dst, int pitch, int lastPos)
{
    int16_t* F = spec.coefficients;
    if (F[63] != 0 || lastPos > 9) {
        ippiIDCT8x8Add_16s8u_C1IR(F, dst, pitch);
    } else if (lastPos > 0) {
        ippiIDCT8x8_4x4_16s_C1I(F);
        ippiAddResidual8x8_H263_8u(F, dst, pitch);
    } else {
        ippiAddC8x8_16s8u_C1IR((F[0] + 4) >> 3, dst, pitch);
    }
}

} // namespace

const uint8_t* ScanOrder(int alternate) { return alternate ? ippAlternateVerticalScan : ippZigzagScan; }

namespace {

// The events of an MPEG-2 block up to its end of block, n being the scan index before the
// first: magnitude(absLevel, n, nonZero) reconstructs a coefficient's magnitude (nonZero:
// std::true_type where the level is known not to be 0, a table code's), put(n, value) takes
// the signed, saturated coefficient. False for a code outside the table.
template <class Magnitude, class Put>
bool ReadMpeg2Events(BitCache& p, const SignedCoefLookup& table, int n, Magnitude magnitude, Put put)
{
    for (;;) {
        // One window serves the code, its sign bit and the escape fields; 24 zero bits
        // (a start code inside the block) find no code.
        p.Refill();
        const uint64_t w = p.Window();
        const SignedCoefEntry& e = table.Find(w);
        int value;
        if (e.run >= kEob) [[unlikely]] {
            if (e.run == kEob) {
                p.Skip(e.length);
                return true;
            }
            if (e.run != kEscape)
                return false;
            n = (n + static_cast<int>((w >> 52) & 63) + 1) & 63;
            int level = static_cast<int>((w >> 40) & 4095);
            level = level >= 2048 ? level - 4096 : level;
            p.Skip(24);
            value = Signed(magnitude(level < 0 ? -level : level, n, std::false_type()), level < 0);
        } else {
            n = (n + e.run + 1) & 63;
            value = Signed(magnitude(e.level, n, std::true_type()), e.negative);
            p.Skip(e.length);
        }
        put(n, value);
    }
}

} // namespace

void LoadIntraMatrix(MPEG2IntraBlockSpec& spec, const uint8_t* src)
{
    if (src) {
        for (int n = 0; n < 64; ++n)
            spec.matrixStorage[ippZigzagScan[n]] = src[n];
    } else {
        std::memcpy(spec.matrixStorage, kDefaultIntraMatrix, 64);
    }
    spec.matrix = spec.matrixStorage;
}

void LoadInterMatrix(MPEG2InterBlockSpec& spec, const uint8_t* src)
{
    spec.matrix = nullptr;
    if (!src) {
        std::memset(spec.matrixStorage, 16, 64);
        return;
    }
    bool flat = true;
    for (int n = 0; n < 64; ++n) {
        spec.matrixStorage[ippZigzagScan[n]] = src[n];
        flat = flat && src[n] == 16;
    }
    if (!flat)
        spec.matrix = spec.matrixStorage;
}

int DecodeIntraBlock(MPEG2BitPos& pos, MPEG2IntraBlockSpec& spec, uint8_t* dst, int pitch, int16_t& dcPredictor,
                     bool chroma, int q)
{
    BitCache p(pos);
    const int shift = spec.dcShift;
    int pred = dcPredictor + DecodeDcDifferential(p, chroma);
    // A damaged differential must not push the DC outside the coefficient range.
    const int maxPred = 2047 >> shift;
    pred = pred < 0 ? 0 : (pred > maxPred ? maxPred : pred);
    dcPredictor = static_cast<int16_t>(pred);

    int16_t* F = spec.coefficients;
    std::memset(F, 0, sizeof spec.coefficients);
    F[0] = static_cast<int16_t>(pred << shift);
    int sum = F[0];
    const uint8_t* W = spec.matrix;
    const uint8_t* scan = spec.scan;
    const SignedCoefLookup& table = spec.intra_vlc_format ? T().signedOne : T().signedZero;
    bool acCoded = false;
    const bool ok = ReadMpeg2Events(
        p, table, 0, [&](int a, int n, auto) { return (a * W[scan[n]] * q) >> 4; },
        [&](int n, int value) {
            F[scan[n]] = static_cast<int16_t>(value);
            acCoded = true;
            sum += value;
        });
    if (!ok)
        return kBlockCodeError;
    // Mismatch control on every path: an even sum toggles the last coefficient.
    if ((sum & 1) == 0)
        F[63] ^= 1;
    WriteIntra(spec, dst, pitch, acCoded);
    pos = p.Position();
    return 0;
}

namespace {

// Flat: the default non-intra matrix (all 16), whose weight needs no look-up.
template <bool Flat>
int DecodeInterBlockWith(MPEG2BitPos& pos, MPEG2InterBlockSpec& spec, uint8_t* dst, int pitch, int q)
{
    BitCache p(pos);
    int16_t* F = spec.coefficients;
    std::memset(F, 0, sizeof spec.coefficients);
    const uint8_t* W = spec.matrixStorage; // all 16 for the default matrix
    const uint8_t* scan = spec.scan;
    const SignedCoefLookup& table = T().signedZero;
    int sum = 0;
    int n = -1;
    int lastPos = 0;
    if (p.Peek(1)) {
        p.Skip(1);
        const int w0 = Flat ? 16 : W[0];
        const int magnitude = (3 * w0 * q) >> 5;
        const int value = p.Get(1) ? -(magnitude > 2048 ? 2048 : magnitude) : (magnitude > 2047 ? 2047 : magnitude);
        F[0] = static_cast<int16_t>(value);
        sum = value;
        n = 0;
    }
    // An escape level is odd-scaled like a code's level: 2|level| + 1, 0 staying 0.
    const bool ok = ReadMpeg2Events(
        p, table, n,
        [&](int a, int i, auto nonZero) {
            const int odd = decltype(nonZero)::value ? 2 * a + 1 : 2 * a + (a != 0);
            if constexpr (Flat)
                return (odd * q) >> 1; // (.. * 16 * q) >> 5
            else
                return (odd * W[scan[i]] * q) >> 5;
        },
        [&](int i, int value) {
            F[scan[i]] = static_cast<int16_t>(value);
            lastPos = i > lastPos ? i : lastPos;
            sum += value;
        });
    if (!ok)
        return kBlockCodeError;
    if ((sum & 1) == 0)
        F[63] ^= 1;
    AddInter(spec, dst, pitch, lastPos);
    pos = p.Position();
    return 0;
}

} // namespace

int DecodeInterBlock(MPEG2BitPos& pos, MPEG2InterBlockSpec& spec, uint8_t* dst, int pitch, int q)
{
    return spec.matrix ? DecodeInterBlockWith<false>(pos, spec, dst, pitch, q)
                       : DecodeInterBlockWith<true>(pos, spec, dst, pitch, q);
}

namespace {

// MPEG-1 reconstruction: every non-zero value is made odd toward zero.
inline int Oddify(int magnitude) { return magnitude ? ((magnitude - 1) | 1) : 0; }

inline int Mpeg1EscapeLevel(BitCache& p)
{
    const int first = static_cast<int>(p.Get(8));
    if (first == 0)
        return static_cast<int>(p.Get(8));
    if (first == 128)
        return static_cast<int>(p.Get(8)) - 256;
    return first >= 128 ? first - 256 : first;
}

// The events of an MPEG-1 block up to its end of block, n being the scan index before the
// first: magnitude(absLevel, n) gives a coefficient's magnitude before it is made odd,
// put(n, value) takes the signed, saturated coefficient. False for a code outside the
// table or a start code inside the block.
template <class Magnitude, class Put>
bool ReadMpeg1Events(BitCache& p, int n, Magnitude magnitude, Put put)
{
    for (;;) {
        p.Refill();
        if (p.Peek(24) == 0)
            return false;
        const CoefEntry& e = T().zero.Find(p.Peek(16));
        if (e.length == 0)
            return false;
        p.Skip(e.length);
        if (e.run == kEob)
            return true;
        int value;
        if (e.run == kEscape) {
            n = (n + static_cast<int>(p.Get(6)) + 1) & 63;
            const int level = Mpeg1EscapeLevel(p);
            const int m = Oddify(magnitude(std::abs(level), n));
            value = Saturate(level < 0 ? -m : m);
        } else {
            n = (n + e.run + 1) & 63;
            const int m = Oddify(magnitude(e.level, n));
            value = Saturate(p.Get(1) ? -m : m);
        }
        put(n, value);
    }
}

} // namespace

int DecodeIntraBlockMpeg1(MPEG2BitPos& pos, MPEG2IntraBlockSpec& spec, uint8_t* dst, int pitch,
                          int16_t& dcPredictor, int flags, int q)
{
    BitCache p(pos);
    int pred = dcPredictor + DecodeDcDifferential(p, (flags & 1) != 0);
    pred = pred < 0 ? 0 : (pred > 255 ? 255 : pred);
    dcPredictor = static_cast<int16_t>(pred);
    int16_t* F = spec.coefficients;
    std::memset(F, 0, sizeof spec.coefficients);
    F[0] = static_cast<int16_t>(pred * 8);
    bool acCoded = false;
    if (!(flags & 4)) {
        const uint8_t* W = spec.matrix;
        const uint8_t* scan = spec.scan;
        const bool ok = ReadMpeg1Events(
            p, 0, [&](int a, int n) { return (a * W[scan[n]] * q) >> 3; },
            [&](int n, int value) {
                F[scan[n]] = static_cast<int16_t>(value);
                acCoded = true;
            });
        if (!ok)
            return kBlockCodeError;
    }
    if (acCoded)
        ippiIDCT8x8_16s8u_C1R(F, dst, pitch);
    else
        WriteDcOnly(F, dst, pitch);
    pos = p.Position();
    return 0;
}

int DecodeInterBlockMpeg1(MPEG2BitPos& pos, MPEG2InterBlockSpec& spec, uint8_t* dst, int pitch, int q)
{
    static const uint8_t kFlat[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                      16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    BitCache p(pos);
    int16_t* F = spec.coefficients;
    std::memset(F, 0, sizeof spec.coefficients);
    const uint8_t* W = spec.matrix ? spec.matrix : kFlat;
    const uint8_t* scan = spec.scan;
    int n = -1;
    int lastPos = 0;
    if (p.Peek(1)) {
        p.Skip(1);
        const int m = Oddify((3 * W[0] * q) >> 4);
        F[0] = static_cast<int16_t>(Saturate(p.Get(1) ? -m : m));
        n = 0;
    }
    const bool ok = ReadMpeg1Events(
        p, n, [&](int a, int i) { return ((2 * a + (a != 0)) * W[scan[i]] * q) >> 4; },
        [&](int i, int value) {
            F[scan[i]] = static_cast<int16_t>(value);
            lastPos = i > lastPos ? i : lastPos;
        });
    if (!ok)
        return kBlockCodeError;
    AddInter(spec, dst, pitch, lastPos);
    pos = p.Position();
    return 0;
}

} // namespace UMC
