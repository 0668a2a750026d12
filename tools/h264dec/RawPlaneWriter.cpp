#include "tools/h264dec/RawPlaneWriter.h"

#include "umc/core/VideoData.h"

namespace lumo::h264dec {

UMC::Status RawPlaneWriter::GetFrame(UMC::MediaData* in, UMC::MediaData* out)
{
    auto* picture = UMC::DynamicCast<UMC::VideoData>(in);
    if (!picture || !out)
        return UMC::UMC_ERR_NULL_PTR;
    for (int i = 0; i < 3 && i < picture->GetNumPlanes(); ++i) {
        const UMC::PlaneInfo* p = picture->Plane(i);
        const size_t rowBytes = static_cast<size_t>(p->width) * p->sampleSize * p->samples;
        for (int y = 0; y < p->height; ++y)
            if (std::fwrite(p->pointer + static_cast<size_t>(y) * p->pitch, 1, rowBytes, file) != rowBytes)
                failed = true;
    }
    ++pictures;
    out->SetDataSize(2);
    return failed ? UMC::UMC_ERR_FAILED : UMC::UMC_OK;
}

} // namespace lumo::h264dec
