/*
 * Rebuilds pictures from key and delta JPEGs and writes them to a bitmap as BGR. Decode reads the
 * header with one decoder, refuses a delta that has no matching reference and sizes the bitmap;
 * DecodePicture then decodes with the second decoder. The reference buffer and its recorded size
 * carry over between calls, so a key picture must succeed before a delta of the same size can.
 */
#include "lib/video/IrtaDecoderWrapper.h"

#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "lib/recording/VideoDataStream.h"
#include "lib/video/JpegDecoderWrapper.h"
#include "lib/video/QelBitmap.h"
#include "platform/ipp/ColorJpeg.h"
#include "platform/ipp/Core.h"

#include <climits>
#include <cstring>

using namespace jpeg;

TIrtaDecoder::TIrtaDecoder()
    : headerDecoder(std::make_unique<CJPEGDecoder>()), pictureDecoder(std::make_unique<CJPEGDecoder>())
{
    ippStaticInit(1);
}

// Defined here because the unique_ptr members need the complete CJPEGDecoder, which the header
// only declares.
TIrtaDecoder::~TIrtaDecoder() = default;

bool TIrtaDecoder::Decode(TVideoDataStream* stream, TQelBitmap* bitmap, bool key)
{
    if (!stream || !bitmap)
        return false;
    const uint8_t* data = stream->Memory();
    const int64_t size = stream->GetSize();
    TJpegInfo info = ReadJpegInfo(*headerDecoder, data, size);
    if (!info.valid)
        return false;
    // A delta only means something against a key picture of its own size.
    if (!key && (info.width != referenceWidth || info.height != referenceHeight))
        return false;
    if (!bitmap->SetSize(info.width, info.height, false))
        return false;
    // Compares with the format DecodePicture stored from the previous picture, to decide whether
    // its decoder can be kept.
    const bool same = info.SameFormat(lastFormat);
    return DecodePicture(data, static_cast<int>(size), same, key, int64_t(bitmap->height) * bitmap->stride,
                         bitmap->pixels, bitmap->stride);
}

bool TIrtaDecoder::DecodePicture(const uint8_t* data, int size, bool same, bool key, int64_t bytes, uint8_t* pixels,
                                 int stride)
{
    if (same)
        pictureDecoder->Reset();
    else
        pictureDecoder = std::make_unique<CJPEGDecoder>();
    pictureDecoder->SetSource(data, size);
    int w, h, ch, colour, sampling, precision, ns;
    if (pictureDecoder->ReadHeader(&w, &h, &ch, &colour, &sampling, &precision, &ns) != JPEG_OK)
        return false;
    lastFormat.width = w;
    lastFormat.height = h;
    lastFormat.sampling = sampling;
    lastFormat.spare = 1;
    lastFormat.scanComponents = ns;
    lastFormat.valid = 1;

    // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, stored as 16. The
    // bitmap's stride has to be the same.
    const int step = (3 * w + 3) & ~3;
    const int64_t n = int64_t(step) * h;
    if (n > bytes || n > INT_MAX || !pixels || step != stride)
        return false;
    // The buffers only grow. Capacity stays 0 until both allocations succeed, so a failure halfway
    // makes the next picture allocate again.
    if (capacity < n) {
        // New buffers hold no key picture yet.
        referenceWidth = referenceHeight = 0;
        capacity = 0;
        if (reference.Allocate(static_cast<int>(n)) != JPEG_OK || work.Allocate(static_cast<int>(n)) != JPEG_OK)
            return false;
        std::memset(reference.Data(), 0, static_cast<size_t>(n));
        std::memset(work.Data(), 0, static_cast<size_t>(n));
        capacity = static_cast<int32_t>(n);
    }
    // Checked again because growing the buffers has just dropped the reference, and this header
    // was read by the other decoder.
    if (!key && (w != referenceWidth || h != referenceHeight))
        return false;

    uint8_t* target = key ? reference.Data() : work.Data();
    if (key)
        referenceWidth = referenceHeight = 0; // overwritten from here on
    // The output stays in YCbCr with chroma at full size, so each delta sample lines up with one
    // reference sample.
    pictureDecoder->SetDestination(target, step, {w, h}, 3, JC_YCBCR, JS_444, 8);
    // If a key picture fails here, the reference size remains 0 x 0 and the deltas after it are
    // refused.
    if (pictureDecoder->ReadData() != JPEG_OK)
        return false;

    const uint8_t* source = reference.Data();
    if (key) {
        referenceWidth = w;
        referenceHeight = h;
    } else {
        uint8_t* d = work.Data();
        const uint8_t* r = reference.Data();
        for (int64_t i = 0; i < n; ++i) {
            // A d of 128 means no change. With r = 100, d = 138 gives 100 - 20 = 80; with r = 250,
            // d = 100 gives 306, held to 255.
            int v = r[i] - 2 * (d[i] - 128);
            d[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        // The result stays in the work buffer. The reference is unchanged, so the next delta also
        // builds on the key picture and not on this one.
        source = d;
    }
    const IppiSize roi = {w, h};
    if (ippiYCbCrToRGB_JPEG_8u_C3R(source, step, pixels, stride, roi) != ippStsNoErr)
        return false;
    // The conversion wrote RGB; exchanging channels 0 and 2 in place gives the bitmap's BGR order.
    const int order[3] = {2, 1, 0};
    return ippiSwapChannels_8u_C3IR(pixels, stride, roi, order) == ippStsNoErr;
}
