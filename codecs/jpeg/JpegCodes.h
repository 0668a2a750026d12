#pragma once
// Plain integer codes shared by the JPEG decoders and their callers.

namespace jpeg {

// Coding mode of a frame.
enum { JPEG_SEQUENTIAL = 0, JPEG_PROGRESSIVE = 1, JPEG_LOSSLESS = 2 };

// Colour of a picture or a destination.
enum {
    JC_UNKNOWN = 0,
    JC_GRAY = 1,
    JC_RGB = 2,
    JC_BGR = 3,
    JC_YCBCR = 4,
    JC_CMYK = 5,
    JC_YCCK = 6,
    JC_BGRA = 99, // BGR with a fourth byte per pixel
};

// Sampling of component 0 (the others 1x1).
enum { JS_444 = 0, JS_422 = 1, JS_244 = 2, JS_411 = 3, JS_OTHER = 4 };

// Results: 0 is success.
enum {
    JPEG_OK = 0,
    JPEG_NOT_SUPPORTED = -1,
    JPEG_INTERNAL_ERROR = -2,
    JPEG_BUFF_TOO_SMALL = -3,
    JPEG_OUT_OF_MEMORY = -4,
    JPEG_BAD_SEGMENT_LENGTH = -5,
    JPEG_BAD_HUFFMAN_TABLE = -6,
    JPEG_BAD_QUANT_SEGMENT = -7,
    JPEG_BAD_SCAN_SEGMENT = -8,
    JPEG_BAD_FRAME_SEGMENT = -9,
    JPEG_BAD_COMPONENT_ID = -10,
    JPEG_BAD_SAMPLING = -11,
};

} // namespace jpeg
