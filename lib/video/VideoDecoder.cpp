#include "lib/video/VideoDecoder.h"

#include "lib/recording/VideoDataStream.h"
#include "lib/video/H263DecoderWrapper.h"
#include "lib/video/H264DecoderWrapper.h"
#include "lib/video/IrtaDecoderWrapper.h"
#include "lib/video/JpegDecoderWrapper.h"
#include "lib/video/Mpeg2DecoderWrapper.h"
#include "lib/video/Mpeg4DecoderWrapper.h"

// One wrapper per codec family, made on first use. Members are destroyed in reverse order of
// declaration, which gives the wrappers' order of release: H.264, H.263, MPEG-4, MPEG-2,
// key/delta JPEG, JPEG.
struct TVideoDecoder::Wrappers {
    std::unique_ptr<TJpegDecoder> jpeg;
    std::unique_ptr<TIrtaDecoder> irta;
    std::unique_ptr<TMpeg2Decoder> mpeg2;
    std::unique_ptr<TMpeg4Decoder> mpeg4;
    std::unique_ptr<TH263Decoder> h263;
    std::unique_ptr<TH264Decoder> h264;
};

TVideoDecoder::TVideoDecoder()
    : scratch(std::make_unique<TQelBitmap>(true)), wrappers(std::make_unique<Wrappers>())
{
}

TVideoDecoder::~TVideoDecoder()
{
    wrappers.reset();
    scratch.reset();
}

TVideoDecoder::Family TVideoDecoder::FamilyOf(uint8_t frameType)
{
    switch (frameType) {
    case 0: return Family::Jpeg;
    case 1:
    case 2: return Family::Irta;
    case 3:
    case 4: return Family::Mpeg4;
    case 5:
    case 6: return Family::H263;
    case 7:
    case 8: return Family::H264;
    case 9:
    case 10:
    case 11: return Family::Mpeg2;
    default: return Family::Count;
    }
}

namespace {
template <typename T, typename... Args>
bool Ensure(std::unique_ptr<T>& slot, Args&&... args)
{
    if (!slot)
        slot = std::make_unique<T>(std::forward<Args>(args)...);
    return true;
}
}  // namespace

bool TVideoDecoder::EnsureDecoder(uint8_t frameType)
{
    Wrappers& w = *wrappers;
    switch (FamilyOf(frameType)) {
    case Family::Jpeg: return Ensure(w.jpeg);
    case Family::Irta: return Ensure(w.irta);
    case Family::Mpeg4: return Ensure(w.mpeg4);
    case Family::H263: return Ensure(w.h263);
    case Family::Mpeg2: return Ensure(w.mpeg2);
    case Family::H264: return Ensure(w.h264, restartCodec);
    default: return false;
    }
}

bool TVideoDecoder::HasDecoder(uint8_t frameType) const
{
    const Wrappers& w = *wrappers;
    switch (FamilyOf(frameType)) {
    case Family::Jpeg: return w.jpeg != nullptr;
    case Family::Irta: return w.irta != nullptr;
    case Family::Mpeg4: return w.mpeg4 != nullptr;
    case Family::H263: return w.h263 != nullptr;
    case Family::Mpeg2: return w.mpeg2 != nullptr;
    case Family::H264: return w.h264 != nullptr;
    default: return false;
    }
}

bool TVideoDecoder::Decode(TVideoDataStream* stream, uint8_t frameType, TQelBitmap* out, int32_t rotation,
                           int32_t jpegScale, bool doubleFields, bool doubleLines,
                           TJpegInfo* jpegInfo)
{
    if (!stream || !out)
        return false;
    TQelBitmap* target = rotation != 0 ? scratch.get() : out;
    if (!EnsureDecoder(frameType))
        return false;

    Wrappers& w = *wrappers;
    bool decoded = false;
    switch (FamilyOf(frameType)) {
    case Family::Jpeg: decoded = w.jpeg->Decode(stream, target, jpegScale, jpegInfo); break;
    case Family::Irta: decoded = w.irta->Decode(stream, target, frameType == 1); break;
    case Family::Mpeg4: decoded = w.mpeg4->Decode(stream, target); break;
    case Family::H263: decoded = w.h263->Decode(stream, target); break;
    case Family::Mpeg2: decoded = w.mpeg2->Decode(stream, target); break;
    case Family::H264: decoded = w.h264->Decode(stream, frameType, target); break;
    default: return false;
    }
    if (!decoded)
        return false;
    return PostProcess(target, out, rotation, doubleFields, doubleLines);
}

bool TVideoDecoder::PostProcess(TQelBitmap* target, TQelBitmap* out, int32_t rotation, bool doubleFields,
                                bool doubleLines)
{
    if (doubleFields) {
        // A half-height field (at least twice as wide as high) is first stretched to full height
        // with its rows kept at the top. A picture without rows is left alone.
        if (target->height > 0 && target->width / target->height >= 2) {
            if (!target->SetSize(target->width, 2 * target->height, true))
                return false;
        }
        target->DoubleLines();
    } else if (doubleLines) {
        target->CopyEvenLines();
    }
    if (rotation > 0)
        return target->Rotate(out, rotation);
    return true;
}
