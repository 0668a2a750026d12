/*
 * Holds the MPEG-2 code lists and expands them into the lookup tables that VlcDecode reads. A list
 * gives the longest code length, then for each length from 1 upwards a count and that many pairs
 * of code and value. BuildVlcTable fills every index that begins with a code with the same entry,
 * so one or two lookups decode a symbol. The arrays belong to the MPEG2VlcTable until FreeVlcTable
 * releases them.
 */
#include "umc/mpeg2/Mpeg2Vlc.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace UMC {

// macroblock_address_increment; the escape 0000 0001 000 is listed with the value -1.
const int kMbAddressIncrementCodes[] = {
    11,
    1, 1, 1,
    0,
    2, 3, 2, 2, 3,
    2, 3, 4, 2, 5,
    2, 3, 6, 2, 7,
    0,
    2, 7, 8, 6, 9,
    6, 11, 10, 10, 11, 9, 12, 8, 13, 7, 14, 6, 15,
    0,
    6, 23, 16, 22, 17, 21, 18, 20, 19, 19, 20, 18, 21,
    13, 35, 22, 34, 23, 33, 24, 32, 25, 31, 26, 30, 27, 29, 28, 28, 29, 27, 30, 26, 31, 25, 32, 24, 33,
    8, -1,
};

// Codes of up to 2 bits: one of length 1, where 1 gives the value 1, and one of length 2, where 01
// gives 17.
const int kMbTypeICodes[] = {
    2,
    1, 1, 1,
    1, 1, 17,
};

const int kMbTypePCodes[] = {
    6,
    1, 1, 10,
    1, 1, 2,
    1, 1, 8,
    0,
    3, 3, 1, 2, 26, 1, 18,
    1, 1, 17,
};

const int kMbTypeBCodes[] = {
    6,
    0,
    2, 2, 12, 3, 14,
    2, 2, 4, 3, 6,
    2, 2, 8, 3, 10,
    2, 3, 1, 2, 30,
    3, 3, 26, 2, 22, 1, 17,
};

// The value 0 of the last code is a real result. Unused bit patterns are recognised by bit 7 of
// the entry, not by their value.
const int kCodedBlockPatternCodes[] = {
    9,
    0,
    0,
    1, 7, 60,
    4, 13, 4, 12, 8, 11, 16, 10, 32,
    12, 19, 12, 18, 48, 17, 20, 16, 40, 15, 28, 14, 44, 13, 52, 12, 56, 11, 1, 10, 61, 9, 2, 8, 62,
    4, 15, 24, 14, 36, 13, 3, 12, 63,
    8, 23, 5, 22, 9, 21, 17, 20, 33, 19, 6, 18, 10, 17, 18, 16, 34,
    28, 31, 7, 30, 11, 29, 19, 28, 35, 27, 13, 26, 49, 25, 21, 24, 41,
        23, 14, 22, 50, 21, 22, 20, 42, 19, 15, 18, 51, 17, 23, 16, 43,
        15, 25, 14, 37, 13, 26, 12, 38, 11, 29, 10, 45, 9, 53, 8, 57,
        7, 30, 6, 46, 5, 54, 4, 58,
    7, 7, 31, 6, 47, 5, 55, 4, 59, 3, 27, 2, 39, 1, 0,
};

// motion_code including its sign bit.
const int kMotionCodeCodes[] = {
    11,
    1, 1, 0,
    0,
    2, 2, 1, 3, -1,
    2, 2, 2, 3, -2,
    2, 2, 3, 3, -3,
    0,
    2, 6, 4, 7, -4,
    6, 10, 5, 11, -5, 8, 6, 9, -6, 6, 7, 7, -7,
    0,
    6, 22, 8, 23, -8, 20, 9, 21, -9, 18, 10, 19, -10,
    12, 34, 11, 35, -11, 32, 12, 33, -12, 30, 13, 31, -13, 28, 14, 29, -14, 26, 15, 27, -15, 24, 16, 25, -16,
};

namespace {

// The mask keeps the sign bits of a negative value out of the way: length 8 and value -1 give
// 0xFF08, from which VlcDecode gets 8 bits to skip and, by the shift, -1.
int16_t Entry(int length, int value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(length | ((value & 0xFF) << 8)));
}

} // namespace

// Returns 0, or -2 with the caller's table unchanged.
int BuildVlcTable(const int* list, int level1Bits, MPEG2VlcTable* table)
{
    if (!list || !table)
        return -2;
    const int maxLength = list[0];
    if (maxLength < 1 || maxLength > 17)
        return -2;
    std::vector<int> codes, lengths, values;
    const int* p = list + 1;
    for (int len = 1; len <= maxLength; ++len) {
        const int count = *p++;
        if (count < 0)
            break;
        for (int i = 0; i < count; ++i, p += 2) {
            // Codes are aligned to the left of a 30-bit field, so that codes of different lengths
            // compare in bit-string order.
            codes.push_back(p[0] << (30 - len));
            lengths.push_back(len);
            values.push_back(p[1]);
        }
    }
    bool twoLevels = level1Bits > 0 && level1Bits < maxLength;
    if (!twoLevels)
        level1Bits = maxLength;
    int level2Bits = 0, prefix = 0, shortCodeBase = 0;
    int smallestLong = 0x7FFFFFFF, largestLong = -1;
    if (twoLevels) {
        int smallestShort = 0x7FFFFFFF, largestShort = -1;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (lengths[i] > level1Bits) {
                smallestLong = std::min(smallestLong, codes[i]);
                largestLong = std::max(largestLong, codes[i]);
            } else {
                smallestShort = std::min(smallestShort, codes[i]);
                largestShort = std::max(largestShort, codes[i]);
            }
        }
        if (largestLong < 0) {
            twoLevels = false;
        } else {
            // The long codes must all lie above or all below the short ones, because one run of
            // level-1 entries leads to level 2.
            if (largestShort >= 0 && !(smallestLong > largestShort || largestLong < smallestShort))
                return -2;
            // Counts the leading bits shared by all long codes, which level 2 need not index. For
            // the address increments these are 0000, so 11-bit codes need a level 2 of only 7
            // bits.
            while (prefix < 29 && ((smallestLong ^ largestLong) & (1 << (29 - prefix))) == 0)
                ++prefix;
            if (prefix > level1Bits)
                prefix = level1Bits;
            level2Bits = maxLength - prefix;
            shortCodeBase = smallestShort == 0x7FFFFFFF ? 0 : smallestShort >> (30 - maxLength);
        }
    }
    auto* level1 = new (std::nothrow) int16_t[std::size_t(1) << level1Bits];
    int16_t* level2 = twoLevels ? new (std::nothrow) int16_t[std::size_t(1) << level2Bits] : nullptr;
    if (!level1 || (twoLevels && !level2)) {
        delete[] level1;
        delete[] level2;
        return -2;
    }
    for (int i = 0; i < (1 << level1Bits); ++i)
        level1[i] = 128;
    if (level2)
        for (int i = 0; i < (1 << level2Bits); ++i)
            level2[i] = 128;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int n = lengths[i];
        if (n <= level1Bits) {
            // In a 5-bit level, code 01 starts at index 8 and fills 8 to 15, so the bits after it
            // do not matter.
            const int from = codes[i] >> (30 - level1Bits);
            for (int k = 0; k < (1 << (level1Bits - n)); ++k)
                level1[from + k] = Entry(n, values[i]);
        } else {
            const int from = (codes[i] >> (30 - maxLength)) & ((1 << level2Bits) - 1);
            for (int k = 0; k < (1 << (maxLength - n)); ++k)
                level2[from + k] = Entry(n, values[i]);
        }
    }
    if (twoLevels) {
        // For the address increments, entries 0 and 1 get the continue flag, covering the prefixes
        // 00000 and 00001.
        const int from = smallestLong >> (30 - level1Bits);
        for (int k = 0; k < (1 << (level1Bits - prefix)); ++k)
            level1[from + k] = 64;
    }
    // The old arrays go only after the new ones are complete, so the table must hold null pointers
    // or arrays built here.
    FreeVlcTable(table);
    table->maxLength = maxLength;
    table->level1Bits = level1Bits;
    table->level2Bits = level2Bits;
    table->shortCodeBase = shortCodeBase;
    table->level1 = level1;
    table->level2 = level2;
    return 0;
}

void FreeVlcTable(MPEG2VlcTable* table)
{
    if (!table)
        return;
    delete[] table->level1;
    delete[] table->level2;
    // Null pointers make a second call harmless, but the table cannot be used for decoding until
    // it is built again.
    table->level1 = nullptr;
    table->level2 = nullptr;
}

} // namespace UMC
