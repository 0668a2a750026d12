/*
 * Turns relative speed changes into a level whose table row sets the drop pattern and deblocking
 * mode that the two queries read; asking about a non-reference frame can advance the counter, so
 * ask once per picture.
 */
#include "umc/h264/H264Skipping.h"

#include <algorithm>

namespace UMC {

void H264Skipping::ChangeVideoDecodingSpeed(int32_t& delta)
{
    level = std::clamp(level + delta, 0, 7);
    delta = level;
    // level: {period, modulus, mode}; level 0 keeps the period and modulus.
    static constexpr int32_t kTable[8][3] = {{0, 0, 0}, {4, 4, 0}, {3, 3, 0}, {2, 2, 0},
                                             {3, 2, 0}, {3, 2, 1}, {1, 1, 0}, {1, 1, 2}};
    if (level > 0) {
        period = kTable[level][0];
        modulus = kTable[level][1];
    }
    // Set at level 0 too, so that returning there restores deblocking.
    mode = kTable[level][2];
}

void H264Skipping::Reset()
{
    level = period = modulus = mode = skipped = 0;
}

bool H264Skipping::ShouldSkipFrame(bool isReference)
{
    if (level == 0 || isReference || modulus <= 0 || period <= 0)
        return false;
    // Level 4 (period 3, modulus 2): counter 0, 1, 2 gives drop, keep, drop.
    const bool skip = counter % modulus == 0;
    // The counter outlives level changes and may already exceed a shorter new period, hence >=.
    if (++counter >= period)
        counter = 0;
    if (skip)
        ++skipped;
    return skip;
}

bool H264Skipping::ShouldSkipDeblocking(bool isReference) const
{
    return mode == 2 || (mode == 1 && !isReference);
}

} // namespace UMC
