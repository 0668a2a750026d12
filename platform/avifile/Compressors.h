#pragma once
// The compressors the AVI layer can write, by short name and by stream handler code.
#include <string_view>

#include "platform/avifile/AviFile.h"

struct TCompressorEntry {
    const char* shortName;
    const char* displayName;
    FOURCC handler;             // AVICOMPRESSOPTIONS::fccHandler
    const char* encoderName;    // libavcodec encoder; NULL for uncompressed DIB samples
    const char* pixelFormat;    // encoder input format; NULL: the closest the encoder takes
    bool fullRange;             // YUV over the whole 0..255 range, as JPEG has it
    bool hasQuality;
    int defaultQuality;         // 0..100
    bool interFrame;            // key frames every dwKeyFrameEvery, not every sample
};

constexpr FOURCC UncompressedHandler = mmioFOURCC('D', 'I', 'B', ' ');
// Key frame distance of the inter-frame compressors: 10 s at 25 frames per second.
constexpr DWORD DefaultKeyFrameEvery = 250;

const TCompressorEntry* FindCompressorByName(std::string_view shortName);
// fccHandler 0 means uncompressed, as with an options block left empty.
const TCompressorEntry* FindCompressorByHandler(FOURCC handler);
