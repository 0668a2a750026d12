/*
 * Scales a whole BGR picture in one libswscale call, with bilinear filtering and a context kept
 * from call to call.
 */
#include "platform/avifile/PictureScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

TPictureScaler::~TPictureScaler() { sws_freeContext(context); }

bool TPictureScaler::Scale(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                           uint8_t* target, int32_t targetWidth, int32_t targetHeight, int32_t targetStride)
{
    if (!source || !target || sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return false;
    // Returns the old context if the settings match, otherwise frees it and makes a new one. The
    // result must therefore replace the member even when it is null, or the destructor would free
    // the old context twice.
    context = sws_getCachedContext(context, sourceWidth, sourceHeight, AV_PIX_FMT_BGR24, targetWidth, targetHeight,
                                   AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!context)
        return false;
    const uint8_t* sourcePlanes[1] = {source};
    const int sourceStrides[1] = {sourceStride};
    uint8_t* targetPlanes[1] = {target};
    const int targetStrides[1] = {targetStride};
    // sws_scale returns the number of rows it wrote; fewer than the target height counts as
    // failure.
    return sws_scale(context, sourcePlanes, sourceStrides, 0, sourceHeight, targetPlanes, targetStrides) ==
           targetHeight;
}
