#include "lib/video/VideoDecoder.h"

#include "lib/recording/VideoDataStream.h"
#include "lib/video/H263DecoderWrapper.h"
#include "lib/video/H264DecoderWrapper.h"
#include "lib/video/IrtaDecoderWrapper.h"
#include "lib/video/JpegDecoderWrapper.h"
#include "lib/video/Mpeg2DecoderWrapper.h"
#include "lib/video/Mpeg4DecoderWrapper.h"
#include "lib/video/PictureTimes.h"
#include "lib/video/StreamHeaderProbe.h"

#include <array>
#include <climits>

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

// How many pictures each family's decoder may hold back: none for the JPEG codings, one
// reference picture for the framework decoders, a reordering buffer for H.264.
struct TVideoDecoder::Times {
    std::array<TPictureTimes, static_cast<size_t>(Family::Count)> family {
        TPictureTimes(0), TPictureTimes(0), TPictureTimes(1), TPictureTimes(1), TPictureTimes(16),
        TPictureTimes(1)};
    TPictureTimes& operator[](Family f) { return family[static_cast<size_t>(f)]; }
    const TPictureTimes& operator[](Family f) const { return family[static_cast<size_t>(f)]; }
};

// The families whose streams carry sequence-level headers of their own; the JPEG codings hold
// nothing back and carry nothing from one picture to the next, and the H.263 decoder gives
// out what it holds at a new size.
struct TVideoDecoder::Headers {
    TStreamHeaderProbe h264 {TStreamHeaderProbe::Codec::H264};
    TStreamHeaderProbe mpeg4 {TStreamHeaderProbe::Codec::Mpeg4};
    TStreamHeaderProbe mpeg2 {TStreamHeaderProbe::Codec::Mpeg2};
    TStreamHeaderProbe* operator[](Family f)
    {
        switch (f) {
        case Family::H264: return &h264;
        case Family::Mpeg4: return &mpeg4;
        case Family::Mpeg2: return &mpeg2;
        default: return nullptr;
        }
    }
};

TVideoDecoder::TVideoDecoder()
    : scratch(std::make_unique<TQelBitmap>(true)), wrappers(std::make_unique<Wrappers>()),
      times(std::make_unique<Times>()), headers(std::make_unique<Headers>())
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
    if (FamilyOf(frameType) == renewing)
        Renew();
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

TVideoDecoder::Outcome TVideoDecoder::DecodeInto(TVideoDataStream* stream, uint8_t frameType, TQelBitmap* target,
                                                  int32_t jpegScale, TJpegInfo* jpegInfo)
{
    Outcome o;
    Wrappers& w = *wrappers;
    auto framework = [&](TFrameworkDecoderWrapper& wrapper, bool decoded) {
        o.pictures = wrapper.PicturesCame();
        o.converted = o.pictures > 0 && decoded;
        o.accepted = wrapper.Accepted();
    };
    switch (FamilyOf(frameType)) {
    case Family::Jpeg: o.converted = w.jpeg->Decode(stream, target, jpegScale, jpegInfo); break;
    case Family::Irta: o.converted = w.irta->Decode(stream, target, frameType == 1); break;
    case Family::Mpeg4: framework(*w.mpeg4, w.mpeg4->Decode(stream, target)); break;
    case Family::H263: framework(*w.h263, w.h263->Decode(stream, target)); break;
    case Family::Mpeg2: framework(*w.mpeg2, w.mpeg2->Decode(stream, target)); break;
    case Family::H264:
        o.converted = w.h264->Decode(stream, frameType, target);
        o.pictures = w.h264->PicturesCame();
        o.accepted = w.h264->Accepted();
        break;
    default: o.accepted = false; break;
    }
    if (FamilyOf(frameType) == Family::Jpeg || FamilyOf(frameType) == Family::Irta) {
        o.pictures = o.converted ? 1 : 0;
        o.accepted = o.converted;
    }
    return o;
}

bool TVideoDecoder::Finish(const Outcome& outcome, double& pictureTime, TQelBitmap* target, TQelBitmap* out)
{
    TPictureTimes& waiting = (*times)[active];
    if (outcome.pictures == 0)
        return false;
    // Every picture that came takes a time; the target holds the latest.
    for (int k = 0; k < outcome.pictures; ++k)
        pictureTime = waiting.Taken();
    return outcome.converted && PostProcess(target, out, activeRotation, activeDoubleFields, activeDoubleLines);
}

bool TVideoDecoder::DecodeAt(TVideoDataStream* stream, double time, TQelBitmap* out, double& pictureTime)
{
    if (!stream || !out)
        return false;
    const uint8_t frameType = stream->frameType;
    if (!EnsureDecoder(frameType))
        return false;
    active = FamilyOf(frameType);
    activeRotation = stream->rotation;
    activeDoubleFields = stream->doubleFields;
    activeDoubleLines = stream->doubleLines;
    TQelBitmap* target = activeRotation != 0 ? scratch.get() : out;

    TPictureTimes& waiting = (*times)[active];
    waiting.Fed(time);
    const Outcome outcome = DecodeInto(stream, frameType, target, 1, nullptr);
    if (!outcome.accepted && outcome.pictures == 0)
        waiting.Refused();
    else if (outcome.pictures == 0)
        waiting.Missed();
    return Finish(outcome, pictureTime, target, out);
}

bool TVideoDecoder::HoldsOtherThan(uint8_t frameType) const
{
    return active != Family::Count && active != FamilyOf(frameType) && (*times)[active].Waiting();
}

bool TVideoDecoder::MustDrainBefore(TVideoDataStream* stream)
{
    if (!stream)
        return false;
    const Family family = FamilyOf(stream->frameType);
    TStreamHeaderProbe* probe = (*headers)[family];
    const int64_t size = stream->GetSize();
    if (probe && size > 0 && size <= INT32_MAX && probe->Changes(stream->Memory(), static_cast<int32_t>(size)))
        renewing = family;
    if (HoldsOtherThan(stream->frameType))
        return true;
    // New stream headers: the decoder in use gives out all it holds, whatever it counts as
    // waiting (draining an empty one costs nothing), before it starts afresh on them.
    return renewing == family && family == active;
}

void TVideoDecoder::Renew()
{
    // A new wrapper, so a new decoder initialised on the new headers: the framework decoders
    // keep stream state such as the chroma format across a reset, and libavcodec's reordering
    // depth follows the first headers it saw.
    Wrappers& w = *wrappers;
    switch (renewing) {
    case Family::Mpeg4: w.mpeg4.reset(); break;
    case Family::Mpeg2: w.mpeg2.reset(); break;
    case Family::H264: w.h264.reset(); break;
    default: break;
    }
    renewing = Family::Count;
}

bool TVideoDecoder::Drain(TQelBitmap* out, double& pictureTime)
{
    if (!out)
        return false;
    Wrappers& w = *wrappers;
    TQelBitmap* target = activeRotation != 0 ? scratch.get() : out;
    // A decoder holds a few pictures at most; the bound only guards against one that would
    // go on giving pictures that cannot be converted.
    for (int passed = 0; passed < 64; ++passed) {
        Outcome o;
        switch (active) {
        case Family::Mpeg4: o.converted = w.mpeg4 && w.mpeg4->Drain(target); o.pictures = w.mpeg4 ? w.mpeg4->PicturesCame() : 0; break;
        case Family::H263: o.converted = w.h263 && w.h263->Drain(target); o.pictures = w.h263 ? w.h263->PicturesCame() : 0; break;
        case Family::Mpeg2: o.converted = w.mpeg2 && w.mpeg2->Drain(target); o.pictures = w.mpeg2 ? w.mpeg2->PicturesCame() : 0; break;
        case Family::H264: o.converted = w.h264 && w.h264->Drain(target); o.pictures = w.h264 ? w.h264->PicturesCame() : 0; break;
        default: break;   // the JPEG codings hold nothing back
        }
        if (o.pictures == 0) {
            (*times)[active == Family::Count ? Family::Jpeg : active].Clear();
            return false;
        }
        // A picture that cannot be converted is passed over; the next one may be.
        if (Finish(o, pictureTime, target, out))
            return true;
    }
    (*times)[active].Clear();
    return false;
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
