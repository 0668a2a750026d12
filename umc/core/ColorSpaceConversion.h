#pragma once
// Picture filter: converts a picture of one colour format into another of the same size.
#include "umc/core/BaseCodec.h"
#include "umc/core/VideoData.h"

namespace UMC {

class ColorSpaceConversion : public BaseCodec {
    UMC_DERIVED_CLASS(ColorSpaceConversion, BaseCodec)
public:
    Status Init(BaseCodecParams*) override { return UMC_OK; }
    Status GetFrame(MediaData* in, MediaData* out) override;
    Status GetInfo(BaseCodecParams*) override { return UMC_OK; }
    Status Close() override { return UMC_OK; }
    Status Reset() override { return UMC_OK; }
};

// Plane-by-plane copy between pictures of the same layout; mode 2 (format 8 sources)
// passes each plane through the bit-depth-aware copy, swap exchanges source planes 1 and 2.
Status CopyPlanes(const VideoData& src, VideoData& dst, int mode, bool swap);

} // namespace UMC
