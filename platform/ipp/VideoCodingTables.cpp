/*
 * Holds the constant code tables and expands them into direct lookups, so that a decoder resolves
 * a code of up to 12 bits with one index instead of a bit-by-bit search. The compact code lists
 * are unpacked on first use into function-local statics, which the accessors then hand out. The
 * coefficient build also derives the largest level and run that ippReadRunLevel adds for its
 * escape modes. Scans and default matrices are plain constants.
 */
#include "platform/ipp/VideoCodingTables.h"


namespace {

// One code, right-aligned in bits. The length leaves out the sign bit, which the reader takes
// separately after the code.
struct Code {
    Ipp16u bits;
    Ipp8u length;
};

// Codes in (last, run, level) order: last 0 runs by ascending run and level, then last 1.
const Code kInterCodes[102] = {
    {0x2, 2}, {0xf, 4}, {0x15, 6}, {0x17, 7}, {0x1f, 8}, {0x25, 9}, {0x24, 9}, {0x21, 10}, {0x20, 10}, {0x7, 11},
    {0x6, 11}, {0x20, 11}, {0x6, 3}, {0x14, 6}, {0x1e, 8}, {0xf, 10}, {0x21, 11}, {0x50, 12}, {0xe, 4}, {0x1d, 8},
    {0xe, 10}, {0x51, 12}, {0xd, 5}, {0x23, 9}, {0xd, 10}, {0xc, 5}, {0x22, 9}, {0x52, 12}, {0xb, 5}, {0xc, 10},
    {0x53, 12}, {0x13, 6}, {0xb, 10}, {0x54, 12}, {0x12, 6}, {0xa, 10}, {0x11, 6}, {0x9, 10}, {0x10, 6}, {0x8, 10},
    {0x16, 7}, {0x55, 12}, {0x15, 7}, {0x14, 7}, {0x1c, 8}, {0x1b, 8}, {0x21, 9}, {0x20, 9}, {0x1f, 9}, {0x1e, 9},
    {0x1d, 9}, {0x1c, 9}, {0x1b, 9}, {0x1a, 9}, {0x22, 11}, {0x23, 11}, {0x56, 12}, {0x57, 12}, {0x7, 4}, {0x19, 9},
    {0x5, 11}, {0xf, 6}, {0x4, 11}, {0xe, 6}, {0xd, 6}, {0xc, 6}, {0x13, 7}, {0x12, 7}, {0x11, 7}, {0x10, 7},
    {0x1a, 8}, {0x19, 8}, {0x18, 8}, {0x17, 8}, {0x16, 8}, {0x15, 8}, {0x14, 8}, {0x13, 8}, {0x18, 9}, {0x17, 9},
    {0x16, 9}, {0x15, 9}, {0x14, 9}, {0x13, 9}, {0x12, 9}, {0x11, 9}, {0x7, 10}, {0x6, 10}, {0x5, 10}, {0x4, 10},
    {0x24, 11}, {0x25, 11}, {0x26, 11}, {0x27, 11}, {0x58, 12}, {0x59, 12}, {0x5a, 12}, {0x5b, 12}, {0x5c, 12},
    {0x5d, 12}, {0x5e, 12}, {0x5f, 12},
};
// Levels per run for the inter table (last 0 then last 1).
const Ipp8u kInterLevels0[27] = {12, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// These 44 levels follow the 58 of the last 0 list, together the 102 inter codes. Changing a count
// shifts the meaning of every code after it.
const Ipp8u kInterLevels1[41] = {3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Same order as the inter list: the first 27 codes are last 0, run 0, levels 1 to 27, and the next
// 10 are run 1.
const Code kIntraCodes[102] = {
    {0x2, 2}, {0x6, 3}, {0xf, 4}, {0xd, 5}, {0xc, 5}, {0x15, 6}, {0x13, 6}, {0x12, 6}, {0x17, 7}, {0x1f, 8},
    {0x1e, 8}, {0x1d, 8}, {0x25, 9}, {0x24, 9}, {0x23, 9}, {0x21, 9}, {0x21, 10}, {0x20, 10}, {0xf, 10}, {0xe, 10},
    {0x7, 11}, {0x6, 11}, {0x20, 11}, {0x21, 11}, {0x50, 12}, {0x51, 12}, {0x52, 12}, {0xe, 4}, {0x14, 6}, {0x16, 7},
    {0x1c, 8}, {0x20, 9}, {0x1f, 9}, {0xd, 10}, {0x22, 11}, {0x53, 12}, {0x55, 12}, {0xb, 5}, {0x15, 7}, {0x1e, 9},
    {0xc, 10}, {0x56, 12}, {0x11, 6}, {0x1b, 8}, {0x1d, 9}, {0xb, 10}, {0x10, 6}, {0x22, 9}, {0xa, 10}, {0xd, 6},
    {0x1c, 9}, {0x8, 10}, {0x12, 7}, {0x1b, 9}, {0x54, 12}, {0x14, 7}, {0x1a, 9}, {0x57, 12}, {0x19, 8}, {0x9, 10},
    {0x18, 8}, {0x23, 11}, {0x17, 8}, {0x19, 9}, {0x18, 9}, {0x7, 10}, {0x58, 12}, {0x7, 4}, {0xc, 6}, {0x16, 8},
    {0x17, 9}, {0x6, 10}, {0x5, 11}, {0x4, 11}, {0x59, 12}, {0xf, 6}, {0x16, 9}, {0x5, 10}, {0xe, 6}, {0x4, 10},
    {0x11, 7}, {0x24, 11}, {0x10, 7}, {0x25, 11}, {0x13, 7}, {0x5a, 12}, {0x15, 8}, {0x5b, 12}, {0x14, 8}, {0x13, 8},
    {0x1a, 8}, {0x15, 9}, {0x14, 9}, {0x13, 9}, {0x12, 9}, {0x11, 9}, {0x26, 11}, {0x27, 11}, {0x5c, 12}, {0x5d, 12},
    {0x5e, 12}, {0x5f, 12},
};
// The counts sum to 67 here and 35 below, which must stay equal to the 102 intra codes.
const Ipp8u kIntraLevels0[15] = {27, 10, 5, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};
const Ipp8u kIntraLevels1[21] = {8, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Lookup and escape limits of one coefficient table. Runs reach 40 and levels 27, so 64 columns
// hold both.
struct Table {
    IppRunLevelEntry lookup[4096];
    Ipp8u maxLevel[2][64];
    Ipp8u maxRun[2][64];
};

// Walks the codes in (last, run, level) order, with the level counts per run telling where each
// run ends, and fills the lookup and both maxima in the same pass.
void Build(Table& t, const Code* codes, const Ipp8u* levels0, int runs0, const Ipp8u* levels1, int runs1)
{
    // Length 0 marks an index that no code claims; the indices 0 to 7 keep it, and the readers
    // reject them.
    for (auto& e : t.lookup)
        e = {0, 0, 0, 0};
    for (auto& m : t.maxLevel)
        for (auto& v : m)
            v = 0;
    for (auto& m : t.maxRun)
        for (auto& v : m)
            v = 0;
    // One index runs through both values of last without a reset, since the last 1 codes directly
    // follow the last 0 codes.
    int k = 0;
    for (int last = 0; last < 2; ++last) {
        const Ipp8u* levels = last ? levels1 : levels0;
        const int runs = last ? runs1 : runs0;
        for (int run = 0; run < runs; ++run) {
            for (int level = 1; level <= levels[run]; ++level, ++k) {
                const Code c = codes[k];
                // A short code owns every index that begins with it. Inter code 0x15 of length 6
                // has shift 6 and fills the 64 entries 0x540 to 0x57f, so the bits after the code
                // do not affect the result.
                const int shift = 12 - c.length;
                for (int i = 0; i < (1 << shift); ++i)
                    t.lookup[(c.bits << shift) | i] = {static_cast<Ipp8u>(last), static_cast<Ipp8u>(run),
                                                       static_cast<Ipp8u>(level), c.length};
                // Escape mode 1 adds this to the decoded level: inter last 0, run 0 has maximum
                // 12, so a code for level 2 becomes 14.
                if (level > t.maxLevel[last][run])
                    t.maxLevel[last][run] = static_cast<Ipp8u>(level);
                // Escape mode 2 adds this plus one to the run: inter last 0, level 3 goes up to
                // run 6, so a code with run 2 becomes 2 + 6 + 1 = 9.
                if (run > t.maxRun[last][level])
                    t.maxRun[last][level] = static_cast<Ipp8u>(run);
            }
        }
    }
    // Escape 0000011.
    for (int i = 0; i < 32; ++i)
        t.lookup[(0x3 << 5) | i] = {0, 255, 0, 7};
}

// Both tables are built together, indexed by the IppCoefTable values 0 and 1.
struct Tables {
    Table t[2];
    Tables()
    {
        Build(t[ippCoefInter], kInterCodes, kInterLevels0, 27, kInterLevels1, 41);
        Build(t[ippCoefIntra], kIntraCodes, kIntraLevels0, 15, kIntraLevels1, 21);
    }
};

const Table& Get(IppCoefTable which)
{
    static const Tables tables; // built once, thread-safe
    return tables.t[which];
}

// Motion vector difference codes of magnitude 0..32, without the sign bit.
struct MvdCode {
    Ipp16u bits;
    Ipp8u length;
};
// The array index is the magnitude, so the order of the entries carries the meaning.
const MvdCode kMvdCodes[33] = {
    {0x1, 1},  {0x1, 2},  {0x1, 3},   {0x1, 4},   {0x3, 6},   {0x5, 7},   {0x4, 7},   {0x3, 7},   {0xb, 9},
    {0xa, 9},  {0x9, 9},  {0x11, 10}, {0x10, 10}, {0xf, 10},  {0xe, 10},  {0xd, 10},  {0xc, 10},  {0xb, 10},
    {0xa, 10}, {0x9, 10}, {0x8, 10},  {0x7, 10},  {0x6, 10},  {0x5, 10},  {0x4, 10},  {0x7, 11},  {0x6, 11},
    {0x5, 11}, {0x4, 11}, {0x3, 11},  {0x2, 11},  {0x3, 12},  {0x2, 12},
};

// Expands the codes as Build does, but stores the magnitude; -1 is needed for no code because 0 is
// a real magnitude.
struct MvdTable {
    IppMvdEntry lookup[4096];
    MvdTable()
    {
        // Only the indices 0 and 1 stay at -1 once all codes are filled in.
        for (auto& e : lookup)
            e = {-1, 0};
        for (int m = 0; m <= 32; ++m) {
            // Magnitude 0 has a code of length 1, so shift 11 gives it the upper half, 0x800 to
            // 0xfff.
            const int shift = 12 - kMvdCodes[m].length;
            for (int i = 0; i < (1 << shift); ++i)
                lookup[(kMvdCodes[m].bits << shift) | i] = {static_cast<Ipp8s>(m), kMvdCodes[m].length};
        }
    }
};

} // namespace

// The pointer refers to static storage, so callers may keep it and must not free it.
const IppRunLevelEntry* ippCoefLookup(IppCoefTable table)
{
    return Get(table).lookup;
}

const IppMvdEntry* ippMvdLookup()
{
    static const MvdTable table; // built once, thread-safe
    return table.lookup;
}

// Only the lowest bit of last is used, and a run outside 0 to 63 gives 0 instead of an
// out-of-bounds read.
int ippCoefMaxLevel(IppCoefTable table, int last, int run)
{
    return (run >= 0 && run < 64) ? Get(table).maxLevel[last & 1][run] : 0;
}

// A result of 0 can also be a real maximum: inter last 0, level 12 exists for run 0 alone.
int ippCoefMaxRun(IppCoefTable table, int last, int level)
{
    return (level >= 0 && level < 64) ? Get(table).maxRun[last & 1][level] : 0;
}

// Each scan maps a coefficient's place in the stream to its raster index, 8 * row + column: place
// 3 here is 16, row 2, column 0.
const Ipp8u ippZigzagScan[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const Ipp8u ippAlternateHorizontalScan[64] = {0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14,
                                              13, 12, 19, 18, 24, 25, 32, 33, 26, 27, 20, 21, 22, 23, 28, 29,
                                              30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37, 38, 39, 44, 45,
                                              46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63};
// Runs down the columns first: places 0 to 3 are rows 0 to 3 of column 0.
const Ipp8u ippAlternateVerticalScan[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                            41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                            51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                            53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
// Both matrices are in raster order, not scan order, so they are indexed with the scan's result.
const Ipp8u ippDefaultIntraMatrix[64] = {8,  17, 18, 19, 21, 23, 25, 27, 17, 18, 19, 21, 23, 25, 27, 28,
                                         20, 21, 22, 23, 24, 26, 28, 30, 21, 22, 23, 24, 26, 28, 30, 32,
                                         22, 23, 24, 26, 28, 30, 32, 35, 23, 24, 26, 28, 30, 32, 35, 38,
                                         25, 26, 28, 30, 32, 35, 38, 41, 27, 28, 30, 32, 35, 38, 41, 45};
const Ipp8u ippDefaultInterMatrix[64] = {16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24,
                                         18, 19, 20, 21, 22, 23, 24, 25, 19, 20, 21, 22, 23, 24, 26, 27,
                                         20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24, 26, 27, 28, 30,
                                         22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};

const Ipp8u* ippScanOrder(int scan)
{
    // Codes other than 1 and 2 fall back to zigzag.
    return scan == 1 ? ippAlternateVerticalScan : scan == 2 ? ippAlternateHorizontalScan : ippZigzagScan;
}
