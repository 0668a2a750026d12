#include "platform/ipp/ImageResize.h"

extern "C" {
#include <libswscale/swscale.h>
}

IppStatus ippiResizePlane(IppResizeLayout layout, const Ipp8u* src, IppiSize srcSize, int srcStep, Ipp8u* dst,
                          int dstStep, IppiSize dstSize, int interpolation)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0)
        return ippStsSizeErr;
    AVPixelFormat fmt = AV_PIX_FMT_GRAY8;
    switch (layout) {
    case IppResizeLayout::U8C1: fmt = AV_PIX_FMT_GRAY8; break;
    case IppResizeLayout::U8C3: fmt = AV_PIX_FMT_BGR24; break;
    case IppResizeLayout::U8C4: fmt = AV_PIX_FMT_BGRA; break;
    case IppResizeLayout::U16C1: fmt = AV_PIX_FMT_GRAY16LE; break;
    case IppResizeLayout::U16C3: fmt = AV_PIX_FMT_RGB48LE; break;
    case IppResizeLayout::U16C4: fmt = AV_PIX_FMT_RGBA64LE; break;
    case IppResizeLayout::YUY2: fmt = AV_PIX_FMT_YUYV422; break;
    }
    const int flags = interpolation == 1 ? SWS_BILINEAR : interpolation == 2 ? SWS_BICUBIC : SWS_POINT;
    SwsContext* ctx = sws_getContext(srcSize.width, srcSize.height, fmt, dstSize.width, dstSize.height, fmt,
                                     flags | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!ctx)
        return ippStsErr;
    const uint8_t* sp[4] = {src, nullptr, nullptr, nullptr};
    int ss[4] = {srcStep, 0, 0, 0};
    uint8_t* dp[4] = {dst, nullptr, nullptr, nullptr};
    int ds[4] = {dstStep, 0, 0, 0};
    sws_scale(ctx, sp, ss, 0, srcSize.height, dp, ds);
    sws_freeContext(ctx);
    return ippStsNoErr;
}
