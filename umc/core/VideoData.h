#pragma once
// A picture described plane by plane inside one image buffer.
#include <cstddef>
#include <cstdint>

#include "platform/ipp/ColorMatrix.h"
#include "umc/core/ColorFormat.h"
#include "umc/core/MediaData.h"

namespace UMC {

struct PlaneInfo {
    uint8_t* pointer = nullptr;
    int width = 0;       // pixel groups per row
    int height = 0;      // rows
    int sampleSize = 0;  // bytes per sample
    int samples = 0;     // samples per pixel group
    int bitDepth = 0;
    size_t pitch = 0;
    size_t offset = 0;   // from the start of the image
    size_t planeSize = 0;
    int widthDiv = 0;
    int heightDiv = 0;
};

class VideoData : public MediaData {
    UMC_DERIVED_CLASS(VideoData, MediaData)
public:
    VideoData();
    VideoData(const VideoData&) = delete;
    ~VideoData() override;

    Status Close() override;
    // Allocates an owned image buffer for the described planes.
    virtual Status Alloc();
    Status Alloc(uint32_t size) override { return MediaData::Alloc(size); }
    Status SetBuffer(uint8_t* pointer, uint32_t size) override;
    virtual Status Init(int width, int height, ColorFormat format, int bitDepth = 0);
    virtual Status Init(int width, int height, int planeCount, int bitDepth = 8);
    virtual Status FreeImage();
    virtual size_t GetImageSize() const;
    virtual Status SetImageBuffer(uint8_t* pointer, size_t lumaPitch);
    virtual size_t GetPitchForSize(size_t bufferSize) const;

    Status SetColorFormat(int code);
    Status SetPlanePointer(uint8_t* pointer, int planeIndex);
    Status SetPlanePitch(size_t pitch, int planeIndex);
    Status GetPlaneInfo(PlaneInfo* out, int planeIndex) const;
    Status SetAlignment(int bytes);

    uint8_t* GetPlanePointer(int i) const { return (planes && i >= 0 && i < planeCount) ? planes[i].pointer : nullptr; }
    size_t GetPlanePitch(int i) const { return (planes && i >= 0 && i < planeCount) ? planes[i].pitch : 0; }
    const PlaneInfo* Plane(int i) const { return (planes && i >= 0 && i < planeCount) ? &planes[i] : nullptr; }
    PlaneInfo* Plane(int i) { return (planes && i >= 0 && i < planeCount) ? &planes[i] : nullptr; }
    int GetNumPlanes() const { return planeCount; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    ColorFormat GetColorFormat() const { return static_cast<ColorFormat>(colorFormat); }
    int GetPictureStructure() const { return pictureStructure; }
    void SetPictureStructure(int s) { pictureStructure = s; }

    // Shares the other picture's memory and copies its description; returns the status
    // through lastAssignStatus (a failed plane-array allocation leaves this picture empty).
    VideoData& operator=(const VideoData& other);
    Status lastAssignStatus = UMC_OK;

    PlaneInfo* planes = nullptr;
    int planeCount = 0;
    int width = 0;
    int height = 0;
    int colorFormat = NONE;
    int pictureStructure = 3;
    int aspectX = 1;
    int aspectY = 1;
    // The matrix and range the stream declares for the picture's samples.
    IppYCbCrSignal colourSignal;
    int alignment = 1;
    uint8_t* imageBuffer = nullptr;
    size_t imageBytes = 0;   // of the owned image buffer
    bool imageLarge = false; // the buffer is a kept picture block (see PictureMemory.h)
};

// Picture structure values.
enum PictureStructure : int {
    PS_TOP_FIELD = 1,
    PS_BOTTOM_FIELD = 2,
    PS_FRAME = 3,
    PS_TOP_FIELD_FIRST = 7,
    PS_BOTTOM_FIELD_FIRST = 11,
};

// Reduces display aspect x height : display aspect y x width by common factors.
// Returns false for zero terms (nothing to reduce) and when the prime walk ran to the end.
bool ComputePixelAspectRatio(int width, int height, int displayAspectX, int displayAspectY, int& x, int& y);

} // namespace UMC
