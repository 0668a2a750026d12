#pragma once
// Colour-format codes and the one table of plane geometry behind them.
namespace UMC {

enum ColorFormat : int {
    NONE = -1,
    YV12 = 0,      // planar 4:2:0, planes Y, V, U
    NV12 = 1,      // Y plane and interleaved chroma pairs at half height
    YUY2 = 2,      // packed 4:2:2, Y0 U Y1 V
    UYVY = 3,      // packed 4:2:2, U Y0 V Y1
    YUV411 = 4,    // planar 4:1:1
    YUV420 = 5,    // planar 4:2:0, planes Y, U, V (the decoders' output)
    YUV422 = 6,    // planar 4:2:2
    YUV444 = 7,    // planar 4:4:4
    YUV420M = 8,   // planar 4:2:0 converted to YUV420 through the bit-depth-aware plane copy
    Y41P = 9,      // packed 4:1:1, 4 pixels in 6 bytes
    Y411 = 10,     // packed 4:1:1, 8 pixels in 12 bytes
    RGB32 = 11,    // B, G, R, X
    RGB24 = 12,    // B, G, R
    RGB565 = 13,
    RGB555 = 14,
    RGB444 = 15,
    GRAY = 16,
    YUV420A = 17,
    YUV422A = 18,
    YUV444A = 19,
    YVU9 = 20,     // chroma at a quarter of the width and height
    GRAYA = 21,
};

struct ColorFormatPlane {
    int widthDiv;
    int heightDiv;
    int samples;
    int pitchFactor;
};

struct ColorFormatInfo {
    int code;
    int planes;
    int bitDepth;
    int minAlign;
    ColorFormatPlane plane[4];
};

// The row of a colour-format code, or nullptr for a code the framework does not know.
const ColorFormatInfo* FindColorFormat(int code);

} // namespace UMC
