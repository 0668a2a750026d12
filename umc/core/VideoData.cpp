/*
 * Describes a picture as planes laid one after another in a single buffer and points them into
 * memory that is either owned or borrowed. The order of calls matters: Init makes the plane array,
 * SetColorFormat works out sizes, pitches and offsets, and then Alloc, SetBuffer or SetImageBuffer
 * can place the pointers. Alloc records its block in imageBuffer, which FreeImage releases; the
 * other two leave ownership with the caller. Close drops the description as well as the memory.
 */
#include "umc/core/VideoData.h"

#include <new>

#include "umc/core/PictureMemory.h"

namespace UMC {

VideoData::VideoData() : MediaData(0) {}

VideoData::~VideoData()
{
    VideoData::Close();
}

// Plane sizes stay zero after this overload, so Alloc refuses the picture until SetColorFormat or
// SetPlanePitch has given it an image size.
Status VideoData::Init(int w, int h, int count, int bitDepth)
{
    if (w <= 0 || h <= 0 || count <= 0 || bitDepth < 8)
        return UMC_ERR_INVALID_STREAM;
    Close();
    planes = new (std::nothrow) PlaneInfo[count];
    if (!planes)
        return UMC_ERR_ALLOC;
    for (int i = 0; i < count; ++i) {
        planes[i].samples = 1;
        // Depths are rounded up to whole bytes: 8 bits give 1, 10 bits give (10 + 7) / 8 = 2.
        planes[i].sampleSize = (bitDepth + 7) / 8;
        planes[i].bitDepth = bitDepth;
    }
    planeCount = count;
    width = w;
    height = h;
    return UMC_OK;
}

Status VideoData::Init(int w, int h, ColorFormat format, int bitDepth)
{
    const ColorFormatInfo* row = FindColorFormat(format);
    if (!row)
        return UMC_ERR_INVALID_STREAM;
    if (bitDepth == 0)
        bitDepth = row->bitDepth;
    Status st = Init(w, h, row->planes, bitDepth);
    if (st != UMC_OK)
        return st;
    return SetColorFormat(format);
}

Status VideoData::SetColorFormat(int code)
{
    const ColorFormatInfo* row = FindColorFormat(code);
    if (!row || row->planes > planeCount)
        return UMC_ERR_INVALID_STREAM;
    colorFormat = code;
    planes[0].offset = 0;
    for (int i = 0; i < planeCount; ++i) {
        PlaneInfo& p = planes[i];
        // Each offset needs the finished size of the plane before it, so the planes must be worked
        // out in ascending order.
        if (i > 0)
            p.offset = planes[i - 1].offset + planes[i - 1].planeSize;
        const bool described = i < row->planes;
        p.widthDiv = described ? row->plane[i].widthDiv : 1;
        p.heightDiv = described ? row->plane[i].heightDiv : 1;
        p.samples = described ? row->plane[i].samples : 1;
        // Rounded up so that an odd edge keeps its chroma: 5 pixels at a divisor of 2 give 3
        // groups.
        p.width = p.widthDiv == 1 ? width : (width + p.widthDiv - 1) / p.widthDiv;
        p.height = p.heightDiv == 1 ? height : (height + p.heightDiv - 1) / p.heightDiv;
        const size_t rowBytes = static_cast<size_t>(p.sampleSize) * p.samples;
        size_t a = rowBytes > static_cast<size_t>(alignment) ? rowBytes : static_cast<size_t>(alignment);
        if (described) {
            if (a < static_cast<size_t>(row->minAlign))
                a = row->minAlign;
            // The factor scales the alignment step, not the pitch. With a step of 16 and a factor
            // of 2, a row of 100 bytes gets (100 + 31) & ~31 = 128.
            a *= row->plane[i].pitchFactor;
        }
        p.pitch = (static_cast<size_t>(p.width) * rowBytes + a - 1) & ~(a - 1);
        p.planeSize = p.pitch * p.height;
    }
    return UMC_OK;
}

Status VideoData::SetAlignment(int bytes)
{
    // SetBuffer aligns with a bit mask, which needs a power of two: 16 & 15 is 0 and passes, 12 &
    // 11 is 8 and is refused.
    if (bytes <= 0 || (bytes & (bytes - 1)) != 0)
        return UMC_ERR_INVALID_PARAMS;
    alignment = bytes;
    if (planes && colorFormat != NONE)
        return SetColorFormat(colorFormat);
    return UMC_OK;
}

Status VideoData::Close()
{
    delete[] planes;
    planes = nullptr;
    // The count must be zero before FreeImage runs, or its loop would write through the array just
    // deleted.
    planeCount = 0;
    return FreeImage();
}

Status VideoData::FreeImage()
{
    for (int i = 0; i < planeCount; ++i)
        planes[i].pointer = nullptr;
    DeletePictureBlock(imageBuffer, imageBytes, imageLarge);
    imageBuffer = nullptr;
    imageBytes = 0;
    return MediaData::Close();
}

size_t VideoData::GetImageSize() const
{
    size_t sum = 0;
    for (int i = 0; i < planeCount; ++i)
        sum += planes[i].planeSize;
    return sum;
}

Status VideoData::Alloc()
{
    FreeImage();
    const size_t size = GetImageSize();
    if (size == 0)
        return UMC_ERR_INVALID_STREAM;
    // The spare bytes let SetBuffer move the start up to an aligned address, 15 of them for an
    // alignment of 16. The total is held to 32 bits because SetBuffer takes its size as uint32_t.
    const size_t total = size + alignment - 1;
    if (total > 0xFFFFFFFFu)
        return UMC_ERR_ALLOC;
    bool large = false;
    uint8_t* block = NewPictureBlock(total, large);
    if (!block)
        return UMC_ERR_ALLOC;
    // SetBuffer runs Close of the base, which must not drop the block: it is owned from here.
    Status st = SetBuffer(block, static_cast<uint32_t>(total));
    imageBuffer = block;
    imageBytes = total;
    imageLarge = large;
    return st;
}

Status VideoData::SetBuffer(uint8_t* pointer, uint32_t size)
{
    // Rounds the start up: an address ending in 0x05 with alignment 16 moves to 0x10, a lead of 11
    // bytes.
    const uintptr_t mask = static_cast<uintptr_t>(alignment) - 1;
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pointer) + mask) & ~mask);
    if (planeCount == 0 || !planes) {
        dataSize = 0;
        return UMC_ERR_FAILED;
    }
    const size_t lead = static_cast<size_t>(aligned - pointer);
    const size_t image = GetImageSize();
    // The planes start after the alignment lead, so that lead counts against the buffer too.
    if (!pointer || size < image || size - image < lead) {
        dataSize = 0;
        return UMC_ERR_NOT_ENOUGH_BUFFER;
    }
    for (int i = 0; i < planeCount; ++i)
        planes[i].pointer = aligned + planes[i].offset;
    MediaData::SetBuffer(pointer, size);
    MediaData::SetDataSize(static_cast<uint32_t>(lead + image));
    MediaData::AdvanceData(static_cast<int64_t>(lead));
    return UMC_OK;
}

Status VideoData::SetImageBuffer(uint8_t* pointer, size_t lumaPitch)
{
    if (!pointer)
        return UMC_ERR_NULL_PTR;
    if (planeCount == 0 || !planes)
        return UMC_ERR_NOT_INITIALIZED;
    // A pitch of 0 keeps the one already computed for the first plane.
    const size_t P = lumaPitch ? lumaPitch : planes[0].pitch;
    size_t sum = 0;
    for (int i = 0; i < planeCount; ++i) {
        PlaneInfo& p = planes[i];
        if (i == 0) {
            p.offset = 0;
            p.pitch = P;
        } else {
            const size_t den = static_cast<size_t>(p.widthDiv) * planes[0].samples;
            // Scales the luma pitch by samples and subsampling: 1920 with a width divisor of 2 and
            // one sample per group gives 960.
            p.pitch = den ? (static_cast<size_t>(p.samples) * planes[0].widthDiv * P) / den : P;
            p.offset = planes[i - 1].offset + planes[i - 1].planeSize;
        }
        p.pointer = pointer + p.offset;
        p.planeSize = p.pitch * p.height;
        sum += p.planeSize;
    }
    MediaData::SetBuffer(pointer, static_cast<uint32_t>(sum));
    return MediaData::SetDataSize(static_cast<uint32_t>(sum));
}

// Finds the luma pitch at which the image would fill bufferSize, counting rows in 1/256 units to
// keep fractions. For 1080 luma rows and two half-width planes of 540 rows the sum is 414720, so
// 3110400 bytes give 1920.
size_t VideoData::GetPitchForSize(size_t bufferSize) const
{
    if (planeCount == 0 || !planes)
        return 0;
    size_t sum = static_cast<size_t>(planes[0].height) * 256;
    for (int i = 1; i < planeCount; ++i) {
        const size_t den = static_cast<size_t>(planes[0].samples) * planes[i].widthDiv;
        if (den)
            sum += (static_cast<size_t>(planes[i].height) * 256) * (static_cast<size_t>(planes[0].widthDiv) * planes[i].samples) / den;
    }
    if (sum == 0)
        return 0;
    return (bufferSize * 256) / sum;
}

Status VideoData::SetPlanePointer(uint8_t* pointer, int i)
{
    if (!planes || i < 0 || i >= planeCount)
        return UMC_ERR_FAILED;
    planes[i].pointer = pointer;
    return UMC_OK;
}

Status VideoData::SetPlanePitch(size_t pitch, int i)
{
    if (!planes || i < 0 || i >= planeCount)
        return UMC_ERR_FAILED;
    planes[i].pitch = pitch;
    // The size follows the pitch, but the offsets of later planes stay as they were; their
    // pointers have to be set separately.
    planes[i].planeSize = pitch * planes[i].height;
    return UMC_OK;
}

Status VideoData::GetPlaneInfo(PlaneInfo* out, int i) const
{
    if (!out)
        return UMC_ERR_NULL_PTR;
    if (!planes || i < 0 || i >= planeCount)
        return UMC_ERR_FAILED;
    *out = planes[i];
    return UMC_OK;
}

VideoData& VideoData::operator=(const VideoData& other)
{
    if (this == &other)
        return *this;
    lastAssignStatus = UMC_OK;
    // An array that is long enough is reused. The plane pointers are copied but imageBuffer is
    // not, so this picture does not own the other's block and must not be used after that block is
    // freed.
    if (planeCount < other.planeCount) {
        Close();
        planes = new (std::nothrow) PlaneInfo[other.planeCount];
        if (!planes) {
            lastAssignStatus = UMC_ERR_ALLOC;
            return *this;
        }
    } else {
        FreeImage();
    }
    for (int i = 0; i < other.planeCount; ++i)
        planes[i] = other.planes[i];
    MediaData::operator=(other);
    planeCount = other.planeCount;
    width = other.width;
    height = other.height;
    colorFormat = other.colorFormat;
    pictureStructure = other.pictureStructure;
    aspectX = other.aspectX;
    aspectY = other.aspectY;
    colourSignal = other.colourSignal;
    alignment = other.alignment;
    return *this;
}

// For 720x576 shown at 4:3 the terms are 2304 and 2160; halving gives 144 and 135, dividing by 3
// twice gives 16 and 15, and the walk stops at 17.
bool ComputePixelAspectRatio(int width, int height, int displayAspectX, int displayAspectY, int& x, int& y)
{
    static const int kPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59};
    long long a = static_cast<long long>(displayAspectX) * height;
    long long b = static_cast<long long>(displayAspectY) * width;
    if (a <= 0 || b <= 0) {
        // Nothing to reduce; zero terms would halve forever.
        x = static_cast<int>(a);
        y = static_cast<int>(b);
        return false;
    }
    while (((a | b) & 1) == 0) {
        a >>= 1;
        b >>= 1;
    }
    bool stopped = false;
    for (int p : kPrimes) {
        while (a % p == 0 && b % p == 0) {
            a /= p;
            b /= p;
        }
        // A common factor cannot exceed the smaller term, and the primes up to p are already
        // divided out, so nothing is left to reduce.
        if (p >= a || p >= b) {
            stopped = true;
            break;
        }
    }
    x = static_cast<int>(a);
    y = static_cast<int>(b);
    return stopped;
}

} // namespace UMC
