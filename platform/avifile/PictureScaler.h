#pragma once
// Resizes 24-bit BGR pictures (rows top first, any stride). Keeps its set-up while the sizes
// stay the same.
#include <cstdint>

struct SwsContext;

class TPictureScaler {
public:
    TPictureScaler() = default;
    ~TPictureScaler();
    TPictureScaler(const TPictureScaler&) = delete;
    TPictureScaler& operator=(const TPictureScaler&) = delete;

    // False when a size is not positive or the scaler cannot be set up.
    bool Scale(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
               uint8_t* target, int32_t targetWidth, int32_t targetHeight, int32_t targetStride);

private:
    SwsContext* context = nullptr;
};
