#include "tools/h264dec/RawPlaneWriter.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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
    // The decoder marks a damaged picture on the output it hands here.
    if (out->spare)
        damaged.push_back(pictures);
    ++pictures;
    out->SetDataSize(2);
    return failed ? UMC::UMC_ERR_FAILED : UMC::UMC_OK;
}

namespace {

// Writes the rows whole, however much each call takes (a pipe may take part of them).
bool WriteRows(int fd, iovec* rows, int count)
{
    while (count > 0) {
        const ssize_t n = ::writev(fd, rows, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        size_t left = static_cast<size_t>(n);
        while (count > 0 && left >= rows->iov_len) {
            left -= rows->iov_len;
            ++rows;
            --count;
        }
        if (count > 0) {
            rows->iov_base = static_cast<uint8_t*>(rows->iov_base) + left;
            rows->iov_len -= left;
        }
    }
    return true;
}

} // namespace

void RawPlaneWriter::WritePlane(const UMC::PlaneInfo& plane, std::FILE* to)
{
    const size_t rowBytes = static_cast<size_t>(plane.width) * plane.sampleSize * plane.samples;
    // Rows go from the picture to the file a batch a call, not copied through a stdio buffer
    // first; streams without a descriptor (in memory) take them through stdio.
    const int fd = ::fileno(to);
    if (fd < 0 || std::fflush(to) != 0) {
        for (int y = 0; y < plane.height; ++y)
            if (std::fwrite(plane.pointer + static_cast<size_t>(y) * plane.pitch, 1, rowBytes, to) != rowBytes)
                failed = true;
        return;
    }
    constexpr int kRowsPerCall = 256;
    iovec rows[kRowsPerCall];
    int count = 0;
    for (int y = 0; y < plane.height; ++y) {
        rows[count++] = {plane.pointer + static_cast<size_t>(y) * plane.pitch, rowBytes};
        if (count == kRowsPerCall || y + 1 == plane.height) {
            if (!WriteRows(fd, rows, count))
                failed = true;
            count = 0;
        }
    }
}

} // namespace lumo::h264dec
