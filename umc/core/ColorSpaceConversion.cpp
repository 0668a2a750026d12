/*
 * Turns a picture of one colour format into another of the same width and height, writing into
 * planes the destination already has. GetFrame first treats YV12 as YUV420 with its chroma planes
 * exchanged, then tries a plain plane copy, then the loops written out here, and last the platform
 * conversion for a fixed list of pairs. The order matters: a pair is served by the first step that
 * takes it. No state is kept between pictures.
 */
#include "umc/core/ColorSpaceConversion.h"

#include <cstring>
#include <utility>

#include "platform/ipp/ColorConvert.h"
#include "platform/ipp/ColorYuv420.h"

namespace UMC {

namespace {

void CopyRows(const uint8_t* s, size_t sp, uint8_t* d, size_t dp, size_t bytes, int rows)
{
    for (int y = 0; y < rows; ++y)
        std::memcpy(d + y * dp, s + y * sp, bytes);
}

// 16-bit samples of the given depth down to 8 bits, rounded and clamped to 0..255.
void ShiftPlane16uTo8u(const uint8_t* src, size_t srcPitch, int bitDepth, uint8_t* dst, size_t dstPitch, int elements,
                       int rows)
{
    // Adding half a step before the shift rounds to nearest, and the clamp catches what rounding
    // pushes over the top: a 10-bit 1023 gives (1023 + 2) >> 2 = 256, stored as 255. At 8 bits or
    // fewer the value is only clamped.
    const int shift = bitDepth > 8 ? bitDepth - 8 : 0;
    const int add = shift > 0 ? 1 << (shift - 1) : 0;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * srcPitch;
        uint8_t* d = dst + y * dstPitch;
        for (int x = 0; x < elements; ++x) {
            int16_t v;
            // Copied out bytewise, so the source row needs no 2-byte alignment.
            std::memcpy(&v, s + 2 * x, 2);
            const int r = (v + add) >> shift;
            d[x] = static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
        }
    }
}

// Both formats start each pixel with B, G, R, so three bytes are taken and the fourth is dropped.
void ConvertRGB32ToRGB24(const VideoData& s, VideoData& d)
{
    const PlaneInfo &a = s.planes[0], &b = d.planes[0];
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            std::memcpy(b.pointer + y * b.pitch + 3 * x, a.pointer + y * a.pitch + 4 * x, 3);
}

void ConvertRGB24ToRGB32(const VideoData& s, VideoData& d)
{
    const PlaneInfo &a = s.planes[0], &b = d.planes[0];
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            std::memcpy(b.pointer + y * b.pitch + 4 * x, a.pointer + y * a.pitch + 3 * x, 3);
            // The fourth byte is written as 0, not 255, so it does not read as opaque alpha.
            b.pointer[y * b.pitch + 4 * x + 3] = 0;
        }
}

// Unpacks little-endian 16-bit pixels, moving each field to the top of its byte with the low bits
// left at zero. Full scale therefore falls short of 255: a 5-bit 31 becomes 248 and the 6-bit
// green 63 of 565 becomes 252.
void ConvertRGB16ToRGB24(const VideoData& s, VideoData& d, bool is565)
{
    const PlaneInfo &a = s.planes[0], &b = d.planes[0];
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint8_t* p = a.pointer + y * a.pitch + 2 * x;
            const int v = p[0] | (p[1] << 8);
            uint8_t* o = b.pointer + y * b.pitch + 3 * x;
            o[0] = static_cast<uint8_t>((v & 0x1F) << 3);
            o[1] = static_cast<uint8_t>(is565 ? (v & 0x7E0) >> 3 : (v & 0x3E0) >> 2);
            o[2] = static_cast<uint8_t>(is565 ? (v >> 11) << 3 : (v & 0x7C00) >> 7);
        }
}

// Luma is copied as it stands. Chroma has to double in width and halve in height, so every second
// source row is dropped and the gaps along a row are filled with the mean of two neighbours:
// samples 100, 110 become 100, 105, 110, 110.
void ConvertPlanar411ToPlanar420(const VideoData& s, VideoData& d)
{
    const int w = s.width, h = s.height;
    CopyRows(s.planes[0].pointer, s.planes[0].pitch, d.planes[0].pointer, d.planes[0].pitch, w, h);
    const int n = w / 4;
    for (int c = 1; c <= 2; ++c) {
        const PlaneInfo &a = s.planes[c], &b = d.planes[c];
        // Source rows advance by two for each destination row, and both plane heights bound the
        // loop so that an odd height cannot run past either plane.
        for (int r = 0, dr = 0; r < h && dr < b.height && r < a.height; r += 2, ++dr) {
            const uint8_t* src = a.pointer + r * a.pitch;
            uint8_t* dst = b.pointer + dr * b.pitch;
            // Under four pixels of width there is no chroma sample, and the last-sample line below
            // would index src[-1].
            if (n <= 0)
                continue;
            for (int j = 0; j < n - 1; ++j) {
                dst[2 * j] = src[j];
                dst[2 * j + 1] = static_cast<uint8_t>((src[j] + src[j + 1]) >> 1);
            }
            // The last sample has no right-hand neighbour to average with, so it is repeated.
            dst[2 * (n - 1)] = dst[2 * (n - 1) + 1] = src[n - 1];
        }
    }
}

// Each 12-byte group holds 8 pixels and two chroma pairs, one for each 4 pixels. A 4:2:0 sample
// spans 2 pixels, so each chroma byte is written twice.
void ConvertPacked411ToPlanar420(const VideoData& s, VideoData& d)
{
    const PlaneInfo& a = s.planes[0];
    const int groups = s.width / 8;
    for (int y = 0; y < s.height; ++y) {
        const uint8_t* p = a.pointer + y * a.pitch;
        uint8_t* Y = d.planes[0].pointer + y * d.planes[0].pitch;
        uint8_t* U = d.planes[1].pointer + (y / 2) * d.planes[1].pitch;
        uint8_t* V = d.planes[2].pointer + (y / 2) * d.planes[2].pitch;
        for (int g = 0; g < groups; ++g, p += 12) {
            const uint8_t luma[8] = {p[1], p[3], p[5], p[7], p[8], p[9], p[10], p[11]};
            std::memcpy(Y + 8 * g, luma, 8);
            // Two rows share one chroma row in the destination; the even row supplies it and the
            // odd row's chroma is dropped.
            if ((y & 1) == 0) {
                U[4 * g] = U[4 * g + 1] = p[0];
                U[4 * g + 2] = U[4 * g + 3] = p[4];
                V[4 * g] = V[4 * g + 1] = p[2];
                V[4 * g + 2] = V[4 * g + 3] = p[6];
            }
        }
    }
}

// Goes from one chroma sample per 2 pixels to one per 4 by keeping samples k and k + 2 of each
// four, without averaging. Both rows of a pair read the same chroma row, y / 2.
void ConvertPlanar420ToPacked411(const VideoData& s, VideoData& d)
{
    const PlaneInfo& b = d.planes[0];
    const int groups = s.width / 8;
    for (int y = 0; y < s.height; ++y) {
        const uint8_t* Y = s.planes[0].pointer + y * s.planes[0].pitch;
        const uint8_t* U = s.planes[1].pointer + (y / 2) * s.planes[1].pitch;
        const uint8_t* V = s.planes[2].pointer + (y / 2) * s.planes[2].pitch;
        uint8_t* o = b.pointer + y * b.pitch;
        for (int g = 0; g < groups; ++g, o += 12) {
            const int k = 4 * g;
            const uint8_t* yy = Y + 8 * g;
            const uint8_t out[12] = {V[k], yy[0], U[k], yy[1], V[k + 2], yy[2], U[k + 2], yy[3], yy[4], yy[5], yy[6], yy[7]};
            std::memcpy(o, out, 12);
        }
    }
}

// Maps a format code to the platform's layout, or returns false and leaves l unset. YUV422A can
// share the YUV422 layout because PlanesOf passes on three planes at most, so its alpha never gets
// there.
bool LayoutOf(int format, IppColorLayout& l)
{
    switch (format) {
    case NV12: l = IppColorLayout::YCbCr420SP; return true;
    case YUY2: l = IppColorLayout::YUY2; return true;
    case UYVY: l = IppColorLayout::UYVY; return true;
    case YUV411: l = IppColorLayout::YCbCr411; return true;
    case YUV420: l = IppColorLayout::YCbCr420; return true;
    case YUV422: case YUV422A: l = IppColorLayout::YCbCr422; return true;
    case RGB32: l = IppColorLayout::BGRX; return true;
    case RGB24: l = IppColorLayout::BGR; return true;
    case RGB565: l = IppColorLayout::BGR565; return true;
    case RGB555: l = IppColorLayout::BGR555; return true;
    case RGB444: l = IppColorLayout::BGR444; return true;
    default: return false;
    }
}

// The pairs served by the platform conversion, source format then destination format.
bool PlatformPair(int s, int d)
{
    // The numbers are ColorFormat values, so {2, 11} is YUY2 to RGB32; renumbering that enum would
    // silently change this list. YV12 needs no entries, since GetFrame has turned it into YUV420
    // by then.
    static const int kPairs[][2] = {
        {1, 2}, {1, 3}, {1, 5}, {2, 1}, {2, 3}, {2, 5}, {2, 6}, {2, 11}, {2, 12}, {2, 13}, {2, 14}, {2, 15},
        {3, 1}, {3, 2}, {3, 5}, {3, 6}, {3, 11}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 6}, {5, 11}, {5, 12},
        {5, 13}, {5, 14}, {5, 15}, {6, 5}, {18, 5}, {18, 2}, {11, 2}, {11, 3}, {11, 5}, {12, 2}, {12, 5},
        {13, 2}, {13, 5}, {14, 2}, {14, 5},
    };
    for (const auto& p : kPairs)
        if (p[0] == s && p[1] == d)
            return true;
    return false;
}

// Gathers pointers and pitches in the form the platform calls take. A chroma swap must move the
// pitches along with the pointers, as the two planes may differ in pitch.
IppColorPlanes PlanesOf(const VideoData& v, bool swapChroma, bool doubleChromaPitch)
{
    IppColorPlanes p;
    for (int i = 0; i < 3 && i < v.planeCount; ++i) {
        p.p[i] = v.planes[i].pointer;
        p.step[i] = static_cast<int>(v.planes[i].pitch);
    }
    if (swapChroma) {
        std::swap(p.p[1], p.p[2]);
        std::swap(p.step[1], p.step[2]);
    }
    if (doubleChromaPitch) {
        p.step[1] *= 2;
        p.step[2] *= 2;
    }
    return p;
}

} // namespace

// Copies the planes both pictures have, so a source's extra alpha plane is left behind. Row length
// and row count come from the source plane, and the destination plane must have room for them.
Status CopyPlanes(const VideoData& src, VideoData& dst, int mode, bool swap)
{
    const int n = src.planeCount < dst.planeCount ? src.planeCount : dst.planeCount;
    for (int i = 0; i < n; ++i) {
        int si = i;
        if (swap && (i == 1 || i == 2))
            si = 3 - i;
        const PlaneInfo& s = src.planes[si];
        const PlaneInfo& d = dst.planes[i];
        if (!s.pointer || !d.pointer)
            continue;
        const int elements = s.width * s.samples;
        if (s.sampleSize == d.sampleSize) {
            // Mode 2's bit-depth-aware copy is a plain copy for 8-bit planes.
            CopyRows(s.pointer, s.pitch, d.pointer, d.pitch, static_cast<size_t>(elements) * s.sampleSize, s.height);
        } else if (s.sampleSize == 2 && d.sampleSize == 1) {
            ShiftPlane16uTo8u(s.pointer, s.pitch, s.bitDepth, d.pointer, d.pitch, elements, s.height);
        } else {
            // Widening 8-bit samples to 16 is not offered. Planes before this one may already have
            // been copied when this is returned.
            return UMC_ERR_UNSUPPORTED;
        }
    }
    (void)mode;
    return UMC_OK;
}

Status ColorSpaceConversion::GetFrame(MediaData* in, MediaData* out)
{
    auto* src = DynamicCast<VideoData>(in);
    auto* dst = DynamicCast<VideoData>(out);
    // DynamicCast gives null both for a null pointer and for an object that is not VideoData, so
    // either ends here.
    if (!src || !dst)
        return UMC_ERR_NULL_PTR;
    // No scaling is done; the loops and copies count on equal sizes.
    if (src->width != dst->width || src->height != dst->height)
        return UMC_ERR_INVALID_PARAMS;
    if (!src->planes || !dst->planes)
        return UMC_ERR_NULL_PTR;
    int s = src->colorFormat, d = dst->colorFormat;
    const bool srcWas0 = s == YV12, dstWas0 = d == YV12;
    if (srcWas0)
        s = YUV420;
    if (dstWas0)
        d = YUV420;
    // With YV12 on both sides the plane orders already agree and the two exchanges cancel out, so
    // only a single YV12 side needs the swap.
    const bool swap = srcWas0 != dstWas0;
    if (s == d)
        return CopyPlanes(*src, *dst, 1, swap);
    // The sample sizes of the planes decide in CopyPlanes whether this is a straight copy or a
    // reduction to 8 bits.
    if (s == YUV420M && d == YUV420)
        return CopyPlanes(*src, *dst, 2, swap);
    // A picture with an alpha plane goes to its format without one as its first three planes.
    if ((s == YUV420A && d == YUV420) || (s == YUV422A && d == YUV422) || (s == YUV444A && d == YUV444))
        return CopyPlanes(*src, *dst, 3, swap);
    if (s == GRAYA && d == GRAY)
        return CopyPlanes(*src, *dst, 4, swap);

    bool doubleChroma = false;
    // Doubling the chroma pitch skips every odd chroma row: with a pitch of 360, row 1 is read 720
    // bytes down, which is source row 2. YUV422 to YUV420 is left out because the platform list
    // has that pair itself.
    if (s == YUV422 && d != YUV420) {
        doubleChroma = true; // read every other chroma row as 4:2:0
        s = YUV420;
    }
    IppColorPlanes sp = PlanesOf(*src, srcWas0, doubleChroma);
    IppColorPlanes dp = PlanesOf(*dst, dstWas0, false);
    if (s == YUV411 && d == YUV420) {
        // The conversion indexes planes 1 and 2 directly, so their presence is checked first.
        if (src->planeCount < 3 || dst->planeCount < 3)
            return UMC_ERR_INVALID_PARAMS;
        ConvertPlanar411ToPlanar420(*src, *dst);
        return UMC_OK;
    }
    if (s == Y411 && d == YUV420) {
        if (dst->planeCount < 3)
            return UMC_ERR_INVALID_PARAMS;
        ConvertPacked411ToPlanar420(*src, *dst);
        return UMC_OK;
    }
    if (s == YUV420 && d == Y411) {
        if (src->planeCount < 3)
            return UMC_ERR_INVALID_PARAMS;
        ConvertPlanar420ToPacked411(*src, *dst);
        return UMC_OK;
    }
    if (s == RGB32 && d == RGB24) {
        ConvertRGB32ToRGB24(*src, *dst);
        return UMC_OK;
    }
    if (s == RGB24 && d == RGB32) {
        ConvertRGB24ToRGB32(*src, *dst);
        return UMC_OK;
    }
    if ((s == RGB565 || s == RGB555) && d == RGB24) {
        ConvertRGB16ToRGB24(*src, *dst, s == RGB565);
        return UMC_OK;
    }
    // The list, not LayoutOf, decides what is supported: RGB565 to UYVY has a layout on both sides
    // yet is refused here.
    if (!PlatformPair(s, d))
        return UMC_ERR_NOT_IMPLEMENTED;
    // Must come before the general call, which would otherwise take this listed pair without using
    // the source's colourSignal to pick the conversion table.
    if (s == YUV420 && d == RGB24) {
        // The picture buffers' own 4:2:0 to BGR conversion.
        const Ipp8u* planes[3] = {sp.p[0], sp.p[1], sp.p[2]};
        if (!planes[0] || !planes[1] || !planes[2] || !dp.p[0])
            return UMC_ERR_NULL_PTR;
        return ippiYCbCr420ToBGR_8u_P3C3R(planes, sp.step, dp.p[0], dp.step[0], IppiSize{src->width, src->height},
                                          ippYCbCrToBgrTable(src->colourSignal)) == ippStsNoErr
                   ? UMC_OK
                   : UMC_ERR_INVALID_PARAMS;
    }
    IppColorLayout sl, dl;
    // Each code in the pair list has a layout today, so this fails only if a pair is added there
    // without a case in LayoutOf.
    if (!LayoutOf(s, sl) || !LayoutOf(d, dl))
        return UMC_ERR_NOT_IMPLEMENTED;
    const IppiSize size{src->width, src->height};
    if (ippiConvertColor_8u(sl, sp, dl, dp, size, 0) != ippStsNoErr)
        return UMC_ERR_INVALID_PARAMS;
    return UMC_OK;
}

} // namespace UMC
