#pragma once
// Status codes and basic types shared by our primitive families.
#include <cstdint>

using Ipp8u = uint8_t;
using Ipp8s = int8_t;
using Ipp16u = uint16_t;
using Ipp16s = int16_t;
using Ipp32u = uint32_t;
using Ipp32s = int32_t;
using Ipp32f = float;
using Ipp64f = double;

enum IppStatus {
    ippStsNoErr = 0,
    ippStsErr = -2,
    ippStsBadArgErr = -5,
    ippStsNoMemErr = -9,
    ippStsNullPtrErr = -8,
    ippStsSizeErr = -6,
    ippStsStepErr = -14,
    ippStsJPEGHuffTableErr = -64,
    ippStsJPEGOutOfBufErr = -66,
    ippStsVLCErr = -65,
};

struct IppiSize {
    int width;
    int height;
};

struct IppiRect {
    int x;
    int y;
    int width;
    int height;
};

struct IppiPoint {
    int x;
    int y;
};

// The one-time start-up call the program makes; our primitives need no set-up.
int ippStaticInit(int level);
