/*
 * Decodes a JPEG picture into a bitmap, at full size through one decoder or reduced through
 * another. Decode takes the format from the caller or reads it from the header, sizes the bitmap,
 * and passes on whether the format matches the last one on that path. DecodeFull lets the decoder
 * write BGR straight into the bitmap, while DecodeScaled decodes into three planes kept between
 * calls and then converts them. Both read the header again and check their own sizes against the
 * bitmap before writing pixels.
 */
#include "lib/video/JpegDecoderWrapper.h"

#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "codecs/jpeg/JpegDecoderScaled.h"
#include "lib/recording/VideoDataStream.h"
#include "lib/video/QelBitmap.h"
#include "platform/ipp/ColorJpeg.h"
#include "platform/ipp/Core.h"
#include "platform/ipp/ImageCopy.h"

#include <climits>

using namespace jpeg;

namespace {

// Rounds a row up to a multiple of 4 bytes: 46 pixels of 3 channels take 138 bytes and get 140.
int LineStep(int width, int channels) { return (width * channels + 3) & ~3; }

TJpegInfo Format(int width, int height, int sampling, int spare, int scanComponents)
{
    TJpegInfo f;
    f.width = width;
    f.height = height;
    f.sampling = sampling;
    f.spare = spare;
    f.scanComponents = scanComponents;
    f.valid = 1;
    return f;
}

} // namespace

TJpegInfo ReadJpegInfo(CJPEGDecoder& decoder, const uint8_t* data, int64_t size)
{
    TJpegInfo info;
    if (!data || size <= 0 || size > INT_MAX)
        return info;
    // The same decoder serves picture after picture, so what it holds of the previous one is
    // cleared first.
    decoder.Reset();
    decoder.SetSource(data, static_cast<int>(size));
    int w, h, ch, colour, sampling, precision, ns;
    if (decoder.ReadHeader(&w, &h, &ch, &colour, &sampling, &precision, &ns) != JPEG_OK)
        return info;
    info.width = w;
    info.height = h;
    info.lineStep = LineStep(w, 3);
    info.bufferSize = int64_t(info.lineStep) * h;
    info.sampling = sampling;
    info.spare = 0;
    info.valid = 1;
    info.scanComponents = ns;
    return info;
}

// Example: 360 x 270 reduced by 8 divides to 45 x 33. With JS_411 it becomes 46 x 34, with JS_422
// 46 x 33, and with JS_444 it stays 45 x 33.
void ScaledJpegSize(const TJpegInfo& info, int scale, int& width, int& height)
{
    width = info.width / scale;
    height = info.height / scale;
    if (info.sampling == JS_422 || info.sampling == JS_411)
        width += width % 2;
    if (info.sampling == JS_411)
        height += height % 2;
}

TJpegDecoder::TJpegDecoder()
    : headerDecoder(std::make_unique<CJPEGDecoder>()),
      pictureDecoder(std::make_unique<CJPEGDecoder>()),
      scaledDecoder(std::make_unique<CJPEGDecoderScaled>())
{
    ippStaticInit(1);
}

TJpegDecoder::~TJpegDecoder() = default;

bool TJpegDecoder::Decode(TVideoDataStream* stream, TQelBitmap* bitmap, int32_t scale, TJpegInfo* given)
{
    if (!stream || !bitmap)
        return false;
    const uint8_t* data = stream->Memory();
    const int64_t size = stream->GetSize();
    if (!data || size <= 0 || size > INT_MAX)
        return false;
    // A description from the caller saves reading the header here, but it also sets the bitmap's
    // size; if it disagrees with the picture, the stride and size checks further on can refuse the
    // decode.
    info = given ? *given : ReadJpegInfo(*headerDecoder, data, size);
    if (!info.valid)
        return false;
    if (scale == 1) {
        if (!bitmap->SetSize(info.width, info.height, false))
            return false;
        // Each path keeps its own last format because each has its own decoder, so switching
        // between full and reduced size does not disturb the other's match.
        const bool same = info.SameFormat(lastFull);
        return DecodeFull(data, static_cast<int>(size), same, int64_t(bitmap->height) * bitmap->stride,
                          bitmap->pixels, bitmap->stride);
    }
    if (scale != 2 && scale != 4 && scale != 8)
        return false;
    int w, h;
    ScaledJpegSize(info, scale, w, h);
    if (!bitmap->SetSize(w, h, false))
        return false;
    const bool same = info.SameFormat(lastScaled);
    return DecodeScaled(data, static_cast<int>(size), same, int64_t(bitmap->height) * bitmap->stride,
                        bitmap->pixels, bitmap->stride, scale);
}

bool TJpegDecoder::DecodeFull(const uint8_t* data, int size, bool same, int64_t bytes, uint8_t* pixels, int stride)
{
    if (same)
        pictureDecoder->Reset();
    else
        pictureDecoder = std::make_unique<CJPEGDecoder>();
    pictureDecoder->SetSource(data, size);
    int w, h, ch, colour, sampling, precision, ns;
    if (pictureDecoder->ReadHeader(&w, &h, &ch, &colour, &sampling, &precision, &ns) != JPEG_OK)
        return false;
    // Taken from the header the picture decoder itself read, so the next comparison is with what
    // that decoder last saw.
    lastFull = Format(w, h, sampling, 1, ns);

    // Grey and three-component pictures are both asked for as 3-channel BGR, which matches the
    // bitmap's layout. Other component counts keep their own channel number and so a different
    // line step.
    int channels = ch, destColour = JC_UNKNOWN;
    if (ch == 1 || ch == 3) {
        channels = 3;
        destColour = JC_BGR;
    } else if (ch == 4) {
        destColour = JC_CMYK;
    }
    const int step = LineStep(w, channels);
    // A 4-channel picture never fits the 24-bit bitmap.
    if (int64_t(step) * h > bytes || !pixels || step != stride)
        return false;
    pictureDecoder->SetDestination(pixels, step, {w, h}, channels, destColour, JS_444, 8);
    return pictureDecoder->ReadData() == JPEG_OK;
}

bool TJpegDecoder::DecodeScaled(const uint8_t* data, int size, bool same, int64_t bytes, uint8_t* pixels, int stride,
                                int scale)
{
    if (same)
        scaledDecoder->Reset();
    else
        scaledDecoder = std::make_unique<CJPEGDecoderScaled>();
    scaledDecoder->SetSource(data, size);
    int w, h, ch, colour, sampling, precision, ns;
    if (scaledDecoder->ReadHeader(&w, &h, &ch, &colour, &sampling, &precision, &ns) != JPEG_OK)
        return false;
    // The scale is stored in the spare field of the remembered format.
    const TJpegInfo header = Format(w, h, sampling, scale, ns);
    // The size is worked out again from this header with the same function Decode used for the
    // bitmap, so the two agree when the headers do. A side shorter than the scale, such as 7
    // pixels at scale 8, comes out as 0 and is refused below.
    int ow, oh;
    ScaledJpegSize(header, scale, ow, oh);
    lastScaled = header;
    // Only these samplings have a defined output; two-component pictures do not exist here.
    if ((sampling != JS_444 && sampling != JS_422 && sampling != JS_411) || (ch != 1 && ch != 3) || ow <= 0 ||
        oh <= 0)
        return false;
    const int step = LineStep(ow, 3);
    if (int64_t(step) * oh > bytes || !pixels || step != stride)
        return false;

    // The decoder's planes cover whole coding units: 8 x 8 pixels for JS_444, 16 x 8 for JS_422
    // and 16 x 16 for JS_411.
    const int wUnit = sampling == JS_444 ? 8 : 16, hUnit = sampling == JS_411 ? 16 : 8;
    // Rounded up to whole units before dividing, so the division is exact. For 360 x 270 with
    // JS_411 at scale 8, 368 / 8 = 46 bytes a row and 272 / 8 = 34 rows, which holds the 46 x 34
    // output.
    const int lumaStep = ((w + wUnit - 1) / wUnit * wUnit) / scale;
    const int rows = ((h + hUnit - 1) / hUnit * hUnit) / scale;
    // Chroma rows are half as long as luma rows in both subsampled formats, 23 bytes in that
    // example.
    int steps[3] = {lumaStep, sampling == JS_444 ? lumaStep : lumaStep / 2, sampling == JS_444 ? lumaStep : lumaStep / 2};
    const int64_t need = int64_t(lumaStep) * rows;
    if (need > INT_MAX)
        return false;
    // All three planes get the luma size, which is enough for chroma whatever the sampling, so one
    // capacity describes them all.
    if (need > planeCapacity) {
        for (auto& p : planes)
            if (p.Allocate(static_cast<int>(need)) != JPEG_OK) {
                // Some planes may already have been replaced, so the capacity is cleared and the
                // next call allocates all three again.
                planeCapacity = 0;
                return false;
            }
        planeCapacity = static_cast<int32_t>(need);
    }
    uint8_t* p[3] = {planes[0].Data(), planes[1].Data(), planes[2].Data()};
    scaledDecoder->SetDestination(p, steps, scale);
    if (scaledDecoder->ReadData() != JPEG_OK)
        return false;

    const IppiSize roi = {ow, oh};
    if (ch == 1) {
        // A grey picture fills all three channels from its one plane.
        const uint8_t* g[3] = {p[0], p[0], p[0]};
        return ippiCopy_8u_P3C3R(g, steps[0], pixels, stride, roi) == ippStsNoErr;
    }
    if (sampling == JS_444) {
        // The planes already hold red, green and blue, so they are only interleaved, in reverse
        // order to give BGR.
        if (colour == JC_RGB) {
            const uint8_t* bgr[3] = {p[2], p[1], p[0]};
            return ippiCopy_8u_P3C3R(bgr, steps[0], pixels, stride, roi) == ippStsNoErr;
        }
        return ippiYCbCrToBGR_JPEG_8u_P3C3R(p, steps[0], pixels, stride, roi) == ippStsNoErr;
    }
    // This conversion gives RGB, unlike the other two, so red and blue are exchanged in place
    // afterwards.
    if (sampling == JS_422) {
        if (ippiYCbCr422ToRGB_JPEG_8u_P3C3R(p, steps, pixels, stride, roi) != ippStsNoErr)
            return false;
        const int order[3] = {2, 1, 0};
        return ippiSwapChannels_8u_C3IR(pixels, stride, roi, order) == ippStsNoErr;
    }
    // Only JS_411 is left at this point, with chroma halved in both directions.
    return ippiYCbCr420ToBGR_JPEG_8u_P3C3R(p, steps, pixels, stride, roi) == ippStsNoErr;
}
