/*
 * Manages the memory and row layout of one picture and reworks its pixels in place or into a
 * second bitmap. SetSize stores the dimensions, derives the stride and lets Reserve find the
 * memory, so the stride must be current before Reserve runs. Rotate sizes its target the same way,
 * then passes both buffers to RotatePicture. The row and pixel methods rely on that stride and do
 * nothing without a block.
 */
#include "lib/video/QelBitmap.h"

#include <cstring>

#include "platform/ipp/ImageRotate.h"
#include "platform/win32/GlobalMemory.h"

TQelBitmap::TQelBitmap(bool ownsBuffer) : ownsBuffer(ownsBuffer) {}

TQelBitmap::~TQelBitmap() { Release(); }

void TQelBitmap::Release()
{
    if (pixels)
        GlobalFree(pixels);
    pixels = nullptr;
    allocated = 0;
}

void TQelBitmap::Clear()
{
    Release();
    width = height = stride = 0;
}

void TQelBitmap::UpdateStride()
{
    // Rounds the row up to a multiple of 4 bytes: width 5 gives 15 and then 16 bytes in 24-bit, or
    // 8 in 8-bit.
    stride = eightBit ? (width + 3) / 4 * 4 : (3 * width + 3) / 4 * 4;
}

bool TQelBitmap::Reserve(bool keep)
{
    if (!ownsBuffer) {
        Release();
        return true;
    }
    if (width < 0 || height < 0 || width > MaxDimension || height > MaxDimension) {
        Clear();
        return false;
    }
    const int64_t need = static_cast<int64_t>(stride) * height;
    // A smaller picture reuses the larger block. A zero size also succeeds here with no block, so
    // true does not mean pixels is set.
    if (need <= allocated)
        return true;
    auto* block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, static_cast<size_t>(need)));
    if (!block) {
        Clear();
        return false;
    }
    // The new block is larger than the old one here, so all the old bytes fit; they are copied
    // flat, without moving rows to a new stride.
    if (pixels && keep)
        std::memcpy(block, pixels, static_cast<size_t>(allocated));
    Release();
    pixels = block;
    allocated = static_cast<int32_t>(need);
    return true;
}

bool TQelBitmap::SetSize(int32_t newWidth, int32_t newHeight, bool keep)
{
    if (newWidth < 0 || newHeight < 0 || newWidth > MaxDimension || newHeight > MaxDimension) {
        Clear();
        return false;
    }
    width = newWidth;
    height = newHeight;
    UpdateStride();
    return Reserve(keep);
}

bool TQelBitmap::Rotate(TQelBitmap* target, int32_t angle)
{
    if (!target || target == this)
        return false;
    const bool swapped = angle == 90 || angle == 270;
    if (angle == 0 || angle == 180 || swapped) {
        if (!target->SetSize(swapped ? height : width, swapped ? width : height, false))
            return false;
    }
    // Tested after the resize, so the target may have lost its old picture even when this returns
    // false.
    if (!ownsBuffer || !target->ownsBuffer || eightBit || target->eightBit || IsEmpty() || target->IsEmpty())
        return false;
    return RotatePicture(pixels, width, height, stride, target->pixels, target->width, target->height,
                         target->stride, angle);
}

void TQelBitmap::DoubleLines()
{
    if (!pixels)
        return;
    // Runs from the bottom up so that no source row is overwritten before it is read: with height
    // 6, row 2 fills 4 and 5, row 1 fills 2 and 3, row 0 fills 1.
    for (int32_t n = height / 2 - 1; n >= 0; --n) {
        // Row 2n may be row n itself (n = 0): memmove keeps that harmless.
        std::memmove(Row(2 * n), Row(n), static_cast<size_t>(stride));
        std::memcpy(Row(2 * n + 1), Row(n), static_cast<size_t>(stride));
    }
}

void TQelBitmap::CopyEvenLines()
{
    if (!pixels)
        return;
    // With an odd height the last row has no partner and stays as it is.
    for (int32_t i = 0; i < height - 1; i += 2)
        std::memcpy(Row(i + 1), Row(i), static_cast<size_t>(stride));
}

void TQelBitmap::SetPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b)
{
    if (IsEmpty() || eightBit)
        return;
    x = x < 0 ? 0 : (x >= width ? width - 1 : x);
    y = y < 0 ? 0 : (y >= height ? height - 1 : y);
    uint8_t* p = Row(y) + 3 * x;
    p[0] = b;
    p[1] = g;
    p[2] = r;
}

bool RotatePicture(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride, uint8_t* dst,
                   int32_t dstWidth, int32_t dstHeight, int32_t dstStride, double angle)
{
    // Only whole degrees pass: 90.5 truncates to 90, differs and is refused.
    const int quarter = static_cast<int>(angle);
    if (static_cast<double>(quarter) != angle)
        return false;
    return ippiRotateQuarter_8u_C3R(src, srcStride, {srcWidth, srcHeight}, dst, dstStride, {dstWidth, dstHeight},
                                    quarter) == ippStsNoErr;
}
