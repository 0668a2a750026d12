#pragma once
// Frame and deblocking skipping of the H.264 decoder, driven by a speed level 0..7: at higher
// levels non-reference pictures are dropped by a period and a modulus, and deblocking is left
// out for non-reference pictures (mode 1) or all pictures (mode 2).
#include <cstdint>

namespace UMC {

class H264Skipping {
public:
    // Adds delta to the level, clamps it to 0..7 and writes the new level back into delta.
    void ChangeVideoDecodingSpeed(int32_t& delta);
    // Level 0 back, the skipped count cleared; the running counter stays.
    void Reset();
    // For a picture that holds no reference slice: whether to drop it now.
    bool ShouldSkipFrame(bool isReference);
    // Whether to leave out the deblocking of a field (reference or not).
    bool ShouldSkipDeblocking(bool isReference) const;
    bool SkipsHeavily() const { return level == 5 || level == 7; }
    // Nothing is left out at the current level.
    bool Idle() const { return level == 0 && mode == 0; }
    int32_t SkippedFrames() const { return skipped; }

private:
    int32_t level = 0;
    int32_t period = 1;
    int32_t modulus = 1;
    int32_t mode = 0;
    int32_t counter = 0;
    int32_t skipped = 0;
};

} // namespace UMC
