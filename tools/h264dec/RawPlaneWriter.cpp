#include "tools/h264dec/RawPlaneWriter.h"

#include "umc/core/VideoData.h"

namespace lumo::h264dec {

UMC::Status RawPlaneWriter::GetFrame(UMC::MediaData* in, UMC::MediaData* out)
{
    auto* picture = UMC::DynamicCast<UMC::VideoData>(in);
    if (!picture || !out)
        return UMC::UMC_ERR_NULL_PTR;
    for (int i = 0; i < 3 && i < picture->GetNumPlanes(); ++i)
        WritePlane(*picture->Plane(i), file);
    const bool hasAlpha = picture->colorFormat >= UMC::YUV420A && picture->colorFormat <= UMC::YUV444A &&
                          picture->GetNumPlanes() > 3;
    if (alphaFile && hasAlpha)
        WritePlane(*picture->Plane(3), alphaFile);
    ++pictures;
    out->SetDataSize(2);
    return failed ? UMC::UMC_ERR_FAILED : UMC::UMC_OK;
}

void RawPlaneWriter::WritePlane(const UMC::PlaneInfo& plane, std::FILE* to)
{
    const size_t rowBytes = static_cast<size_t>(plane.width) * plane.sampleSize * plane.samples;
    for (int y = 0; y < plane.height; ++y)
        if (std::fwrite(plane.pointer + static_cast<size_t>(y) * plane.pitch, 1, rowBytes, to) != rowBytes)
            failed = true;
}

} // namespace lumo::h264dec
