#pragma once
// The header of a device-independent bitmap (DIB) as stored in files: 40 bytes, little-endian.
// A positive biHeight means rows are stored bottom row first; each row is padded to 4 bytes.
#include "platform/win32/Win32.h"

constexpr DWORD BI_RGB = 0;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Bytes per row of an uncompressed DIB: bitCount bits per pixel, rounded up to 4 bytes.
constexpr int64_t DibRowBytes(int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }
