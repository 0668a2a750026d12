/*
 * Turns a run of bins into bits by narrowing an interval, held as its base `low` and width
 * `range`, and passes settled bits to a BitWriter owned by the caller. Decision, Bypass and
 * Terminate narrow or scale the interval, and bits leave through Put once their value is certain.
 * The adaptive states live in the caller's context bytes. Terminate(1) ends the run without
 * resetting the interval, so further bins need a new object.
 */
#pragma once
// Test-support CABAC arithmetic encoder written from the standard's encoding process (range,
// low and outstanding bits, the flush of a terminating bin), for hand-built CABAC slices and
// for checking the decoder's engine.
#include <cstdint>

#include "tests/h264/support/H264BitWriter.h"

namespace h264_test {

// Arithmetic encoder (range, low, outstanding bits) with the same state tables.
class CabacEncoder {
public:
    explicit CabacEncoder(BitWriter& out) : w(out) {}

    void Decision(uint8_t& ctx, uint32_t bin)
    {
        uint32_t state = ctx >> 1, mps = ctx & 1;
        // Range is 256 to 510 here, so bits 6 and 7 pick the column. With range 510 and state 0
        // that is column 3, width 240: an MPS keeps 270 and needs no shift, an LPS takes 240 and
        // is doubled once.
        const uint32_t lps = kLps[state][(range >> 6) & 3];
        range -= lps;
        if (bin != mps) {
            low += range;
            range = lps;
            // Must test the state before the table replaces it below.
            if (state == 0)
                mps ^= 1;
            state = kNextLps[state];
        } else if (state < 62) {
            ++state;
        }
        ctx = static_cast<uint8_t>((state << 1) | mps);
        Renormalise();
    }
    void Bypass(uint32_t bin)
    {
        // Doubling low stands in for halving range, so the limits below are twice those in
        // Renormalise.
        low <<= 1;
        if (bin)
            low += range;
        if (low >= 1024) {
            Put(1);
            low -= 1024;
        } else if (low < 512) {
            Put(0);
        } else {
            low -= 512;
            ++outstanding;
        }
    }
    void Terminate(uint32_t bin)
    {
        range -= 2;
        if (bin) {
            low += range;
            // Flush.
            range = 2;
            Renormalise();
            Put((low >> 9) & 1);
            // The forced final 1 serves as the RBSP stop bit at the end of a slice, so the caller
            // then adds only zero alignment, not Trailing().
            w.Bits(((low >> 7) & 3) | 1, 2);
        } else {
            Renormalise();
        }
    }

    static const uint8_t kLps[64][4];
    static const uint8_t kNextLps[64];

private:
    void Renormalise()
    {
        while (range < 256) {
            if (low < 256) {
                Put(0);
            } else if (low >= 512) {
                low -= 512;
                Put(1);
            } else {
                low -= 256;
                ++outstanding;
            }
            range <<= 1;
            low <<= 1;
        }
    }
    void Put(uint32_t b)
    {
        // Low starts at 0 with a spare top bit, so the first bit carries no information and is
        // dropped.
        if (first)
            first = false;
        else
            w.Bit(b);
        // Bits held back while a carry was possible are the inverse of the deciding bit: with two
        // outstanding, Put(1) writes 100 and Put(0) writes 011.
        for (; outstanding > 0; --outstanding)
            w.Bit(1 - b);
    }

    BitWriter& w;
    uint32_t low = 0, range = 510;
    int outstanding = 0;
    bool first = true;
};

inline const uint8_t CabacEncoder::kLps[64][4] = {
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
// Indexed by the state before the LPS, for example 10 goes to 8.
inline const uint8_t CabacEncoder::kNextLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                            13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                            24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                            33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

} // namespace h264_test
