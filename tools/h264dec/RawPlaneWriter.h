#pragma once
// A post-processing stage that writes each delivered picture as raw planes: the cropped Y,
// then Cb, then Cr, 8-bit samples as bytes and deeper samples as 16-bit little-endian. With an
// alpha file, a picture's alpha plane (when it has one) goes there the same way. It keeps the
// numbers (from 0, in output order) of the pictures the decoder marked as damaged.
#include <cstdio>
#include <vector>

#include "umc/core/BaseCodec.h"
#include "umc/core/VideoData.h"

namespace lumo::h264dec {

class RawPlaneWriter : public UMC::BaseCodec {
    UMC_DERIVED_CLASS(RawPlaneWriter, BaseCodec)
public:
    explicit RawPlaneWriter(std::FILE* output, std::FILE* alphaOutput = nullptr)
        : file(output), alphaFile(alphaOutput)
    {
    }
    UMC::Status Init(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
    UMC::Status GetFrame(UMC::MediaData* in, UMC::MediaData* out) override;
    UMC::Status GetInfo(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
    UMC::Status Close() override { return UMC::UMC_OK; }
    UMC::Status Reset() override { return UMC::UMC_OK; }

    int Pictures() const { return pictures; }
    const std::vector<int>& DamagedPictures() const { return damaged; }
    bool Failed() const { return failed; }

private:
    void WritePlane(const UMC::PlaneInfo& plane, std::FILE* to);

    std::FILE* file;
    std::FILE* alphaFile;
    int pictures = 0;
    std::vector<int> damaged;
    bool failed = false;
};

} // namespace lumo::h264dec
