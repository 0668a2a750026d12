#pragma once
// Picture filter: turns two woven fields into a progressive picture of the same size.
#include "umc/core/BaseCodec.h"
#include "umc/core/VideoData.h"

namespace UMC {

enum DeinterlacingMethod : int {
    DEINTERLACING_FILTER = 1,        // every plane through the three-line filter
    DEINTERLACING_DUPLICATE = 2,     // the second field written to both parities
    DEINTERLACING_EDGE_DIRECTED = 3, // luma by edge-directed interpolation, chroma doubled
};

class Deinterlacing : public BaseCodec {
    UMC_DERIVED_CLASS(Deinterlacing, BaseCodec)
public:
    Status Init(BaseCodecParams*) override { return UMC_OK; }
    Status GetFrame(MediaData* in, MediaData* out) override;
    Status GetInfo(BaseCodecParams*) override { return UMC_OK; }
    Status Close() override { return UMC_OK; }
    Status Reset() override { return UMC_OK; }
    virtual Status SetMethod(int m)
    {
        method = m;
        return UMC_OK;
    }
    int GetMethod() const { return method; }

private:
    int method = DEINTERLACING_DUPLICATE;
};

// Keeps the even lines and rebuilds the odd lines along the direction of least change.
void DeinterlaceEdgeDirected(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, int rowBytes, int rows);

} // namespace UMC
