#include "app/JpegSamplingProbe.h"

#include <cstdint>
#include <vector>

#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "lib/recording/DeviceDataInput.h"

namespace {

// Records looked at: a recording's pictures share their encoder's settings.
constexpr int kRecordsLooked = 8;

// The frame components' sampling factors as the frame header (SOFn) gives them; empty when
// there is no whole frame header before the first scan.
std::vector<std::pair<int, int>> FrameSampling(const uint8_t* p, size_t n)
{
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return {};
    size_t i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const uint8_t m = p[i + 1];
        if (m == 0xFF || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += m == 0xFF ? 1 : 2;   // fill byte, or a marker without a segment
            continue;
        }
        if (m == 0xDA || m == 0xD9)
            return {};   // a scan or the end before any frame header
        const size_t length = (size_t(p[i + 2]) << 8) | p[i + 3];
        if (length < 2 || i + 2 + length > n)
            return {};
        const bool frameHeader = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frameHeader) {
            const uint8_t* s = p + i + 4;   // P, Y, X, Nf, then Nf x (C, HV, Tq)
            if (length < 8)
                return {};
            const size_t count = s[5];
            if (length < 8 + 3 * count)
                return {};
            std::vector<std::pair<int, int>> factors;
            for (size_t c = 0; c < count; ++c)
                factors.emplace_back(s[6 + 3 * c + 1] >> 4, s[6 + 3 * c + 1] & 0x0F);
            return factors;
        }
        i += 2 + length;
    }
    return {};
}

// Whether the JPEG decoder itself refuses the picture's sampling.
bool DecoderRefusesSampling(const uint8_t* p, size_t n)
{
    CJPEGDecoder decoder;
    if (decoder.SetSource(p, static_cast<int>(n)) != jpeg::JPEG_OK)
        return false;
    int width = 0, height = 0, channels = 0, colour = 0, sampling = 0, precision = 0, scanComponents = 0;
    const int r = decoder.ReadHeader(&width, &height, &channels, &colour, &sampling, &precision, &scanComponents);
    return r == jpeg::JPEG_BAD_SAMPLING || (r == jpeg::JPEG_OK && sampling == jpeg::JS_OTHER);
}

AnsiString Describe(const std::vector<std::pair<int, int>>& factors)
{
    AnsiString text;
    for (const auto& [h, v] : factors) {
        if (!text.IsEmpty())
            text += ", ";
        text += std::to_string(h) + "x" + std::to_string(v);
    }
    return text;
}

} // namespace

AnsiString RefusedJpegSampling(const AnsiString& indexFile)
{
    const AnsiString suffix = IndexFileName("", "Video");
    if (indexFile.size() <= suffix.size())
        return "";
    TDeviceDataInput input;
    input.streamName = "Video";
    input.SetFileName(indexFile.substr(0, indexFile.size() - suffix.size()));
    input.Open();
    if (!input.IsOpen())
        return "";
    TVideoDataStream record;
    for (int i = 0; i < input.Count() && i < kRecordsLooked; ++i) {
        TDeviceDataFrame frame;
        if (input.ReadAt(frame, &record, i) != deNoError)
            continue;
        // As the conversion takes it: from version 2 on the frame header comes first.
        TVideoDataStream picture;
        picture.SetRaw(true);
        picture.LoadFromStream(&record);
        if (frame.indexVersion >= 2) {
            picture.SetRaw(false);
            if (!picture.HeaderValid() || picture.frameType > 2)   // JPEG and key/delta JPEG
                continue;
        }
        const auto* data = picture.Memory();
        const auto size = static_cast<size_t>(picture.GetSize());
        const auto factors = FrameSampling(data, size);
        if (!factors.empty() && DecoderRefusesSampling(data, size))
            return Describe(factors);
    }
    return "";
}
