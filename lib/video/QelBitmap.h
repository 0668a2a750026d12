#pragma once
// The picture buffer of the conversion path: 24-bit BGR (or 8-bit) rows, top row first, each
// row padded to a multiple of 4 bytes, in one block of fixed memory that only ever grows.
//
// Fields are public: the codec wrappers write `pixels` row by row after SetSize, and the
// conversion loop hands `pixels` to the AVI writer.
#include <cstdint>

class TQelBitmap {
public:
    // Sizes above this many pixels per side are refused (no camera comes near it, and it keeps
    // stride x height well inside 32 bits for every caller).
    static constexpr int32_t MaxDimension = 16384;

    explicit TQelBitmap(bool ownsBuffer);
    ~TQelBitmap();
    TQelBitmap(const TQelBitmap&) = delete;
    TQelBitmap& operator=(const TQelBitmap&) = delete;

    void UpdateStride();
    // Makes the block fit stride x height. False when the memory could not be had or the size
    // is out of range: the bitmap then holds no block and its size is 0 x 0.
    bool Reserve(bool keep);
    bool SetSize(int32_t width, int32_t height, bool keep);
    // Sizes the target for the angle (0, 90, 180, 270) and turns this picture into it. False when
    // nothing was drawn (a non-owning side, an empty picture, another angle).
    bool Rotate(TQelBitmap* target, int32_t angle);
    // Field doubling: spreads the upper half of the rows over the whole picture.
    void DoubleLines();
    // Line doubling: every even row is copied over the odd row below it.
    void CopyEvenLines();
    // One 24-bit pixel, clamped onto the nearest edge pixel; nothing on an empty picture.
    void SetPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b);

    uint8_t* Row(int32_t y) { return pixels + static_cast<int64_t>(y) * stride; }
    const uint8_t* Row(int32_t y) const { return pixels + static_cast<int64_t>(y) * stride; }
    bool IsEmpty() const { return !pixels || width <= 0 || height <= 0; }

    const bool ownsBuffer;
    bool eightBit = false;
    uint8_t* pixels = nullptr;
    int32_t allocated = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;

private:
    void Release();
    void Clear();
};

// Turns a 24-bit picture by 0, 90, 180 or 270 degrees into another buffer, whose size must be
// the turned size. True on success.
bool RotatePicture(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride, uint8_t* dst,
                   int32_t dstWidth, int32_t dstHeight, int32_t dstStride, double angle);
