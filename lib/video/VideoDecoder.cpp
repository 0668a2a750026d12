#include "lib/video/VideoDecoder.h"

#include <algorithm>

#include "lib/recording/VideoDataStream.h"
#include "lib/video/H263DecoderWrapper.h"
#include "lib/video/H264DecoderWrapper.h"
#include "lib/video/IrtaDecoderWrapper.h"
#include "lib/video/JpegDecoderWrapper.h"
#include "lib/video/Mpeg2DecoderWrapper.h"
#include "lib/video/Mpeg4DecoderWrapper.h"
#include "lib/video/PictureKindProbe.h"
#include "lib/video/PictureOrder.h"
#include "lib/video/StreamHeaderProbe.h"

#include <array>
#include <algorithm>
#include <climits>
#include <cstring>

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

namespace {
// How far a stream of the family shows pictures out of the order their records went in.
struct Reorder {
    int pictures = 0;          // the most pictures shown before a picture coded ahead of them
    bool anchorHeld = false;   // the decoder holds one anchor back behind its run of B pictures
};

// H.264 reorders as deep as a picture buffer holds frames, 16 (x264's longest run of B
// pictures). The MPEG-4 and MPEG-2 decoders hold one anchor back behind a run of B pictures of
// any length (ffmpeg's encoders write up to 16, MPEG-2 sets no bound): their records are given
// up by the anchors fed after them, which the records' picture types tell; the count only keeps
// a stream of endless B pictures from holding every picture. H.263, whose picture types are not
// read, keeps a run of 7. The JPEG codings reorder nothing.
Reorder ReorderOf(TVideoDecoder::Family family)
{
    switch (family) {
    case TVideoDecoder::Family::H264: return {16, false};
    case TVideoDecoder::Family::Mpeg4:
    case TVideoDecoder::Family::Mpeg2: return {64, true};
    case TVideoDecoder::Family::H263: return {7, false};
    default: return {};
    }
}
}  // namespace

// The families whose streams carry sequence-level headers of their own and whose decoders
// reorder pictures or pair fields: their records are read for both before they go in. The
// JPEG codings hold nothing back and carry nothing from one picture to the next, and the H.263
// decoder gives out what it holds at a new size.
struct TVideoDecoder::Probes {
    struct Probe {
        TStreamHeaderProbe headers;   // when its decoder must start afresh
        TPictureKindProbe kinds;      // what each record holds for the screen
    };
    Probe h264 {TStreamHeaderProbe(TStreamHeaderProbe::Codec::H264), TPictureKindProbe(TPictureKindProbe::Codec::H264)};
    Probe mpeg4 {TStreamHeaderProbe(TStreamHeaderProbe::Codec::Mpeg4),
                 TPictureKindProbe(TPictureKindProbe::Codec::Mpeg4)};
    Probe mpeg2 {TStreamHeaderProbe(TStreamHeaderProbe::Codec::Mpeg2),
                 TPictureKindProbe(TPictureKindProbe::Codec::Mpeg2)};
    Probe* operator[](Family f)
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
      order(std::make_unique<TPictureOrder>(1)), probes(std::make_unique<Probes>())
{
}

TVideoDecoder::~TVideoDecoder()
{
    wrappers.reset();
    order.reset();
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

bool TVideoDecoder::StandsAlone(uint8_t frameType)
{
    switch (frameType) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 7:
    case 9: return true;
    default: return false;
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
                                                  int32_t jpegScale, TJpegInfo* jpegInfo, double time)
{
    Outcome o;
    o.time = time;
    Wrappers& w = *wrappers;
    auto framework = [&](TFrameworkDecoderWrapper& wrapper, auto&& decode) {
        wrapper.SetRecordTime(time);
        o = FrameworkOutcome(wrapper, decode());
    };
    switch (FamilyOf(frameType)) {
    case Family::Jpeg: o.converted = w.jpeg->Decode(stream, target, jpegScale, jpegInfo); break;
    case Family::Irta: o.converted = w.irta->Decode(stream, target, frameType == 1); break;
    case Family::Mpeg4: framework(*w.mpeg4, [&] { return w.mpeg4->Decode(stream, target); }); break;
    case Family::H263: framework(*w.h263, [&] { return w.h263->Decode(stream, target); }); break;
    case Family::Mpeg2: framework(*w.mpeg2, [&] { return w.mpeg2->Decode(stream, target); }); break;
    case Family::H264:
        w.h264->SetRecordTime(time);
        return H264Outcome(w.h264->Decode(stream, frameType, target));
    default: o.accepted = false; break;
    }
    if (FamilyOf(frameType) == Family::Jpeg || FamilyOf(frameType) == Family::Irta) {
        o.pictures = o.converted ? 1 : 0;
        o.accepted = o.converted;
    }
    return o;
}

TVideoDecoder::Outcome TVideoDecoder::FrameworkOutcome(const TFrameworkDecoderWrapper& wrapper, bool decoded)
{
    Outcome o;
    o.pictures = wrapper.PicturesCame();
    o.converted = o.pictures > 0 && decoded;
    o.accepted = wrapper.Accepted();
    o.damaged = wrapper.Damaged();
    o.time = wrapper.PictureTime();
    return o;
}

TVideoDecoder::Outcome TVideoDecoder::H264Outcome(bool converted) const
{
    const TH264Decoder& d = *wrappers->h264;
    Outcome o;
    o.converted = converted;
    o.pictures = d.PicturesCame();
    o.pictureDamaged = d.PictureDamaged();
    o.accepted = d.Accepted();
    o.time = d.PictureTime();
    o.droppedLeading = d.DroppedLeading();
    return o;
}

TVideoDecoder::Outcome TVideoDecoder::DrainInto(TQelBitmap* target)
{
    Outcome o;
    Wrappers& w = *wrappers;
    auto drain = [&](auto& wrapper) {
        if (!wrapper)
            return;
        o.converted = wrapper->Drain(target);
        o.pictures = wrapper->PicturesCame();
        o.time = wrapper->PictureTime();
        if constexpr (requires { wrapper->PictureDamaged(); })
            o.pictureDamaged = wrapper->PictureDamaged();
        if constexpr (requires { wrapper->DroppedLeading(); })
            o.droppedLeading = wrapper->DroppedLeading();
    };
    switch (active) {
    case Family::Mpeg4: drain(w.mpeg4); break;
    case Family::H263: drain(w.h263); break;
    case Family::Mpeg2: drain(w.mpeg2); break;
    case Family::H264: drain(w.h264); break;
    default: break;   // the JPEG codings hold nothing back
    }
    return o;
}

void TVideoDecoder::Collect(const Outcome& outcome, std::unique_ptr<TQelBitmap> target)
{
    // Shown before the picture that came with them, if any.
    for (const double time : outcome.droppedLeading)
        order->Dropped(time);
    if (outcome.pictures == 0) {
        order->GiveBack(std::move(target));
        return;
    }
    // The picture is its own record's: that record's header says how it is doubled and turned.
    std::optional<TRecordTraits> traits = order->Came(outcome.time);
    if (!traits) {
        // Nothing went in: a time none of the run's.
        traits = TRecordTraits {outcome.time};
        traits->ownSlot = false;
    }
    // Its record was given up: its slot has passed (a picture the decoder held back behind
    // pictures of later records, as after a lost key picture), so it is not shown at all.
    if (traits->late) {
        ++late;
        order->GiveBack(std::move(target));
        return;
    }
    if (outcome.pictureDamaged) {
        NoteDamaged({traits->tag, traits->number}, traits->record >= 0 ? traits->record : order->FedCount());
        order->Damaged(traits->time);
    }
    if (!outcome.converted) {
        order->GiveBack(std::move(target));
        return;
    }
    if (traits->rotation != 0) {
        std::unique_ptr<TQelBitmap> turned = order->Spare();
        const bool done = PostProcess(target.get(), turned.get(), traits->rotation, traits->doubleFields,
                                      traits->doubleLines);
        order->GiveBack(std::move(target));
        if (done)
            order->Hold(std::move(turned), *traits);
        else
            order->GiveBack(std::move(turned));
        return;
    }
    if (PostProcess(target.get(), target.get(), 0, traits->doubleFields, traits->doubleLines))
        order->Hold(std::move(target), *traits);
    else
        order->GiveBack(std::move(target));
}

void TVideoDecoder::Mark()
{
    NoteDamaged({0, -1, true}, order->FedCount());
}

void TVideoDecoder::HandOverDue()
{
    while (!pending.empty() && !order->WaitsBefore(pending.front().fedAt)) {
        damagedRecords.push_back(pending.front().record);
        pending.pop_front();
    }
}

void TVideoDecoder::NoteDamaged(const TDamagedRecord& record, int64_t fedAt)
{
    const auto same = [&](const Pending& p) { return p.record == record; };
    if (!record.mark && (std::find(damagedRecords.begin(), damagedRecords.end(), record) != damagedRecords.end() ||
                         std::find_if(pending.begin(), pending.end(), same) != pending.end()))
        return;
    const auto later = [&](const Pending& p) {
        return p.fedAt > fedAt || (p.fedAt == fedAt && record.mark && !p.record.mark);
    };
    pending.insert(std::find_if(pending.begin(), pending.end(), later), Pending {fedAt, record});
    HandOverDue();
}

bool TVideoDecoder::Feed(TVideoDataStream* stream, double time, int tag, int number, double later)
{
    damaged = false;
    damagedRecords.clear();
    if (!stream)
        return false;
    const uint8_t frameType = stream->frameType;
    // A frame type without a codec only fails: the stream's decoder keeps what it holds.
    if (!EnsureDecoder(frameType))
        return false;
    const Family family = FamilyOf(frameType);
    if (family != active) {
        const Reorder reorder = ReorderOf(family);
        order->SetReorder(reorder.pictures);
        order->SetAnchorHeld(reorder.anchorHeld);
        order->SetReorderBounded(family == Family::H264);
        order->SetDropsNamed(family == Family::H264 && wrappers->h264->NamesDroppedLeading());
        active = family;
    }
    finished = false;
    TPictureKind kind = TPictureKind::Own;
    bool anchor = false;
    bool lostAnchor = false;
    std::optional<TShownOrder> shown;
    bool keyLost = false;
    const int64_t size = stream->GetSize();
    if (Probes::Probe* probe = (*probes)[family]; probe && size > 0 && size <= INT32_MAX) {
        kind = probe->kinds.Read(stream->Memory(), static_cast<int32_t>(size));
        anchor = probe->kinds.BeganWithAnchor();
        lostAnchor = probe->kinds.LostAnchor();
        shown = probe->kinds.ShownOrder();
        keyLost = probe->kinds.LostKey();
    }
    TRecordTraits traits {time, stream->rotation, stream->doubleFields, stream->doubleLines, tag};
    traits.number = number;
    traits.later = later;
    order->Fed(traits, kind, anchor, shown);
    if (keyLost)
        order->KeyLost();
    std::unique_ptr<TQelBitmap> target = order->Spare();
    const Probes::Probe* probe = (*probes)[family];
    const std::vector<int32_t>* unitStarts =
        probe && size > 0 && size <= INT32_MAX && !probe->kinds.UnitStarts().empty() ? &probe->kinds.UnitStarts() : nullptr;
    const Outcome outcome = unitStarts ? FeedUnit(family, stream->Memory(), unitStarts->front(), target.get(), time)
                                       : DecodeInto(stream, frameType, target.get(), 1, nullptr, time);
    // A B picture coded on an anchor the stream lost gives nothing, whichever decoder: its slot
    // shows the picture before, and the record is named as a damaged picture.
    damaged = outcome.damaged || lostAnchor;
    if (damaged)
        NoteDamaged({tag, number}, order->FedCount() - 1);
    const bool refused = !outcome.accepted && outcome.pictures == 0;
    Collect(outcome, std::move(target));
    // A record whose first call the decoder refused may still have gone in, read on.
    if (!FeedLeft(family, size) && refused)
        order->Refused();
    if (outcome.accepted && !outcome.damaged && !outcome.pictureDamaged)
        order->Kept();
    // The pictures after the record's first, each on its own as if in a record of its own with
    // the same time: they take no slot of their own (TPictureOrder::Came).
    if (unitStarts) {
        for (size_t u = 0; u < unitStarts->size(); ++u) {
            const int32_t from = (*unitStarts)[u];
            const int32_t to = u + 1 < unitStarts->size() ? (*unitStarts)[u + 1] : static_cast<int32_t>(size);
            std::unique_ptr<TQelBitmap> unitTarget = order->Spare();
            const Outcome unitOutcome = FeedUnit(family, stream->Memory() + from, to - from, unitTarget.get(), time);
            if (unitOutcome.damaged) {
                damaged = true;
                NoteDamaged({tag, number}, order->FedCount() - 1);
            }
            Collect(unitOutcome, std::move(unitTarget));
            FeedLeft(family, to - from);
        }
    }
    HandOverDue();
    return true;
}

bool TVideoDecoder::FeedLeft(Family family, int64_t size)
{
    if (family != Family::H264)
        return false;
    TH264Decoder& h264 = *wrappers->h264;
    bool accepted = false;
    // Each call reads from the unit or gives a picture out of a buffer of 16 frames at most: the
    // bound only guards against a decoder that would go on doing either.
    for (int64_t calls = 0; h264.InputLeft() && calls < size + 64; ++calls) {
        std::unique_ptr<TQelBitmap> target = order->Spare();
        const Outcome outcome = H264Outcome(h264.DecodeLeft(target.get()));
        accepted = accepted || outcome.accepted;
        Collect(outcome, std::move(target));
    }
    return accepted;
}

TVideoDecoder::Outcome TVideoDecoder::FeedUnit(Family family, const uint8_t* data, int32_t size, TQelBitmap* target,
                                                double time)
{
    Wrappers& w = *wrappers;
    const auto framework = [&](TFrameworkDecoderWrapper& wrapper) {
        wrapper.SetRecordTime(time);
        const bool decoded = wrapper.DecodePayload(data, size, target);
        return FrameworkOutcome(wrapper, decoded);
    };
    switch (family) {
    case Family::H264:
        w.h264->SetRecordTime(time);
        return H264Outcome(w.h264->DecodePayload(data, size, target));
    case Family::Mpeg4: return framework(*w.mpeg4);
    case Family::Mpeg2: return framework(*w.mpeg2);
    default: return {};
    }
}

void TVideoDecoder::Finish()
{
    // Drained already: a decoder asked again may give its last picture once more.
    if (finished)
        return;
    damagedRecords.clear();
    order->Draining();
    // A decoder holds a few pictures at most; the bound only guards against one that would
    // go on giving pictures.
    for (int passed = 0; passed < 64; ++passed) {
        std::unique_ptr<TQelBitmap> target = order->Spare();
        const Outcome o = DrainInto(target.get());
        const bool came = o.pictures > 0;
        Collect(o, std::move(target));
        HandOverDue();
        if (!came)
            break;
    }
    order->Emptied();
    HandOverDue();
    finished = true;
    if (Probes::Probe* probe = (*probes)[active])
        probe->kinds.StartAfresh();
    Wrappers& w = *wrappers;
    switch (active) {
    case Family::Mpeg4: if (w.mpeg4) w.mpeg4->StartAfresh(); break;
    case Family::H263: if (w.h263) w.h263->StartAfresh(); break;
    case Family::Mpeg2: if (w.mpeg2) w.mpeg2->StartAfresh(); break;
    case Family::Irta: if (w.irta) w.irta->StartAfresh(); break;
    default: break;   // H.264 is flushed by its drain; JPEG holds nothing
    }
}

bool TVideoDecoder::Next(std::unique_ptr<TQelBitmap>& picture, double& shownAt, int& tag)
{
    TRecordTraits traits;
    if (!order->Next(picture, shownAt, traits))
        return false;
    tag = traits.tag;
    return true;
}

int TVideoDecoder::UnshownBeforeLast() const { return order->EmptyBeforeLast(); }

int TVideoDecoder::TakeOutOfPlace() { return std::exchange(late, 0) + order->TakeOutOfPlace(); }

std::optional<int> TVideoDecoder::OldestTag() const { return order->OldestTag(); }

namespace {
bool CopyPicture(const TQelBitmap& from, TQelBitmap* to)
{
    if (from.IsEmpty() || from.eightBit || to->eightBit || !to->SetSize(from.width, from.height, false) ||
        to->IsEmpty())
        return false;
    for (int32_t y = 0; y < from.height; ++y)
        std::memcpy(to->Row(y), from.Row(y), static_cast<size_t>(from.width) * 3);
    return true;
}
}  // namespace

bool TVideoDecoder::DecodeAt(TVideoDataStream* stream, double time, TQelBitmap* out, double& pictureTime)
{
    if (!stream || !out)
        return false;
    Feed(stream, time);
    int tag = 0;
    return Next(handOut, pictureTime, tag) && CopyPicture(*handOut, out);
}

bool TVideoDecoder::Drain(TQelBitmap* out, double& pictureTime)
{
    if (!out)
        return false;
    int tag = 0;
    if (!Next(handOut, pictureTime, tag)) {
        if (finished)
            return false;
        Finish();
        if (!Next(handOut, pictureTime, tag))
            return false;
    }
    return CopyPicture(*handOut, out);
}

bool TVideoDecoder::HoldsOtherThan(uint8_t frameType) const
{
    const Family family = FamilyOf(frameType);
    return active != Family::Count && family != Family::Count && active != family && order->Waiting();
}

bool TVideoDecoder::MustDrainBefore(TVideoDataStream* stream)
{
    if (!stream)
        return false;
    const Family family = FamilyOf(stream->frameType);
    Probes::Probe* probe = (*probes)[family];
    const int64_t size = stream->GetSize();
    if (probe && size > 0 && size <= INT32_MAX &&
        probe->headers.Changes(stream->Memory(), static_cast<int32_t>(size)))
        renewing = family;
    if (HoldsOtherThan(stream->frameType))
        return true;
    // The framework H.264 decoder starts again on other parameter sets: what it holds goes out
    // first, at every thread count alike (its threads hold chosen pictures back).
    if (family == Family::H264 && family == active && wrappers->h264 && size > 0 && size <= INT32_MAX &&
        wrappers->h264->StartsAgainOn(stream->Memory(), static_cast<int32_t>(size)))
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
