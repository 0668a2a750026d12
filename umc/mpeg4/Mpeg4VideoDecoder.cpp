/*
 * Drives the MPEG-4 core functions as a codec class: it finds start codes, has headers parsed into
 * one shared Mpeg4DecoderState, owns the frame blocks behind it and delivers stamped pictures.
 * Init may take the layer header from its initial data; otherwise GetFrame looks for it in its
 * input. Frames exist only once a layer is known, and they are locked just for the length of a
 * GetFrame call, so plane pointers hold only between LockFrames and UnlockFrames. Reset keeps the
 * layer but makes decoding wait for an I-VOP, while Close gives the frames back.
 */
#include "umc/mpeg4/Mpeg4VideoDecoder.h"

#include <new>

#include "umc/core/BorderedFrame.h"

namespace UMC {

// A failed allocation leaves state null instead of throwing; Init reports it as UMC_ERR_ALLOC, and
// Close copes with the null.
MPEG4VideoDecoder::MPEG4VideoDecoder() : state(new (std::nothrow) Mpeg4DecoderState()) {}

MPEG4VideoDecoder::~MPEG4VideoDecoder()
{
    Close();
}

Status MPEG4VideoDecoder::Init(BaseCodecParams* p)
{
    auto* vp = DynamicCast<VideoDecoderParams>(p);
    // Has to come before the state is overwritten below: the memory ids in the old state are what
    // FreeFrames needs to give the blocks back.
    Close();
    if (!state)
        return UMC_ERR_ALLOC;
    if (!vp)
        return UMC_ERR_NULL_PTR;
    Status st = BaseCodec::Init(p);
    if (st != UMC_OK)
        return st;
    intraTimeOrigin = 0;
    firstTime = -1.0;
    runningTime = 0.0;
    // Zero means the rate is unknown; GetFrame then takes times from the input stamps or the VOP
    // clock, unless streamKind is 1.
    frameDuration = vp->streamInfo.frameRate > 0.0 ? 1.0 / vp->streamInfo.frameRate : 0.0;
    skippedLastB = skippedFrames = pendingSkips = 0;
    params = *vp;
    initialised = false;
    headerParsed = false;
    *state = Mpeg4DecoderState();
    state->visual_object_verid = 1;

    if (MediaData* initial = vp->initialData) {
        if (initial->GetTime() >= 0.0)
            firstTime = initial->GetTime();
        if (initial->GetDataSize() > 0 && initial->GetData()) {
            Mpeg4SetInput(*state, initial->GetData(), initial->GetDataSize());
            st = ParseHeaders();
            const int64_t used = state->bits.readPos - state->bufferStart;
            // The bit reader may stand beyond the last byte, so the advance is capped: with 100
            // bytes given and the reader at 102, 100 are consumed. This happens before the status
            // check, so a failed parse consumes input too.
            initial->AdvanceData(used > static_cast<int64_t>(initial->GetDataSize()) ? initial->GetDataSize() : used);
            if (st != UMC_OK)
                return st;
        }
    }
    postProcessing = vp->postProcessing;
    // A caller that gives no size depends on a layer header in the initial data; without one Init
    // fails. A size the caller did give is kept, even if the layer's differs.
    if (vp->streamInfo.width == 0 || vp->streamInfo.height == 0) {
        if (state->video_object_layer_width == 0 || state->video_object_layer_height == 0)
            return UMC_ERR_INIT;
        vp->streamInfo.width = params.streamInfo.width = state->video_object_layer_width;
        vp->streamInfo.height = params.streamInfo.height = state->video_object_layer_height;
    }
    streamInfo = params.streamInfo;
    initialised = true;
    return UMC_OK;
}

// Accepts 1 to 4096 in both directions, so at most 256 by 256 macroblocks. AllocateFrames asks
// this before it derives any size from the header values.
bool MPEG4VideoDecoder::ValidGeometry() const
{
    const Mpeg4DecoderState& s = *state;
    return s.video_object_layer_width > 0 && s.video_object_layer_height > 0 &&
           s.video_object_layer_width <= kMpeg4MaxDimension && s.video_object_layer_height <= kMpeg4MaxDimension;
}

// Walks the start codes up to the first layer header, then installs that layer and allocates its
// frames. Object headers on the way are parsed into the live state, and bytes after the layer
// header stay unread, so a picture in the same buffer can be decoded next.
Status MPEG4VideoDecoder::ParseHeaders()
{
    Mpeg4DecoderState& s = *state;
    // Holds the flag bit itself, not 0 or 1; non-zero means that one flush may still bring out a
    // held picture.
    flushPending = params.flags & FLAG_VDEC_REORDER;
    const int subtype = params.streamInfo.streamSubtype;
    s.streamKind = subtype == 1 ? 2 : (subtype == 2 ? 1 : 0);
    s.kindFlag = subtype == 1 ? 1 : 0;
    bool vosSeen = false, voSeen = false;
    for (;;) {
        if (!Mpeg4NextHeaderStart(s))
            return UMC_ERR_SYNC;
        const uint8_t* p = s.bits.readPos;
        // A short header has no 00 00 01 prefix: it is 22 bits, two zero bytes and then 100000.
        // The mask drops the two low bits of the third byte, so 0x80 to 0x83 match. For an
        // ordinary start code the reader stands on the value byte behind the prefix instead.
        const bool shortStart = p[0] == 0 && p + 2 < Mpeg4DataEnd(s) && p[1] == 0 && (p[2] & 0xFC) == 0x80;
        if (!shortStart) {
            const int v = *s.bits.readPos;
            ++s.bits.readPos;
            // Just the first sequence header is parsed; a repeated one fails this test and is
            // passed over as a value above 0x1F. The same goes for the visual object header below.
            if (v == 0xB0 && !vosSeen) {
                vosSeen = true;
                if (Mpeg4ParseVosHeader(s) != MPEG4_OK)
                    return UMC_ERR_INVALID_STREAM;
                continue;
            }
            if (v == 0xB5 && !voSeen) {
                voSeen = true;
                if (Mpeg4ParseVoHeader(s) != MPEG4_OK)
                    return UMC_ERR_INVALID_STREAM;
                continue;
            }
            if (v >= 0x20 && v <= 0x2F) {
                // Back over the value byte and the three prefix bytes, because Mpeg4ParseVolHeader
                // is entered at the start of the start code.
                s.bits.readPos -= 4;
            } else if (v > 0x1F) {
                continue;
            } else {
                continue; // a video object start code: the layer follows
            }
        }
        // The layer is parsed into a copy and taken only when it is whole.
        Mpeg4DecoderState trial = s;
        if (Mpeg4ParseVolHeader(trial) != MPEG4_OK)
            return UMC_ERR_INVALID_STREAM;
        FreeFrames(); // whatever an earlier layer left behind
        // The copy was made before FreeFrames, so it still holds the old pointers and memory ids.
        // They are cleared here, or the assignment below would bring freed memory back into the
        // state.
        trial.mbInfo = nullptr, trial.skipMap = nullptr, trial.columnQuant = nullptr, trial.intraPredictors = nullptr;
        trial.partitionBuffer = nullptr, trial.fieldVectors = nullptr;
        trial.spriteFrame = trial.currentFrame = trial.pastFrame = trial.futureFrame = Mpeg4Frame{};
        trial.outputFrame = nullptr;
        s = trial;
        if (!vosSeen)
            s.profile_and_level_indication = 0;
        Status st = AllocateFrames();
        if (st != UMC_OK)
            return st;
        // Pixel aspect ratio by code: 2 gives 12:11, for example. Codes above 5 take the explicit
        // par_width and par_height, and 0 and 1 count as square pixels.
        switch (s.aspect_ratio_info) {
        case 2: params.streamInfo.aspectX = 12, params.streamInfo.aspectY = 11; break;
        case 3: params.streamInfo.aspectX = 10, params.streamInfo.aspectY = 11; break;
        case 4: params.streamInfo.aspectX = 16, params.streamInfo.aspectY = 11; break;
        case 5: params.streamInfo.aspectX = 40, params.streamInfo.aspectY = 33; break;
        default:
            if (s.aspect_ratio_info > 5)
                params.streamInfo.aspectX = s.par_width, params.streamInfo.aspectY = s.par_height;
            else
                params.streamInfo.aspectX = 1, params.streamInfo.aspectY = 1;
        }
        // The high four bits are the profile and the low four the level, with some codes remapped.
        // 0x08 becomes profile 0 level 0, 0xF5 stays profile 15 level 5, 0xF7 becomes profile 15
        // level 13, and 0xF8 becomes profile 16 level 0.
        int profile = s.profile_and_level_indication >> 4, level = s.profile_and_level_indication & 15;
        if (profile == 0 && level == 8)
            level = 0;
        if (profile == 15) {
            if (level == 7)
                level = 13;
            else if (level >= 8)
                profile = 16, level -= 8;
        }
        params.profile = profile;
        params.level = level;
        headerParsed = true;
        return UMC_OK;
    }
}

// Sizes are in macroblocks. The geometry is written only after the allocation succeeds, and the
// plane pointers stay null until LockFrame derives them from pitch and rows.
Status MPEG4VideoDecoder::AllocateFrame(Mpeg4Frame& f, int columns, int rows)
{
    if (!allocator)
        return UMC_ERR_ALLOC;
    const Status st = AllocateBorderedFrame(*allocator, f.memId, columns, rows);
    if (st != UMC_OK)
        return st;
    f.mbColumns = columns;
    f.mbRows = rows;
    f.yPitch = BorderedPitch(columns);
    f.uPitch = f.vPitch = f.yPitch / 2;
    return UMC_OK;
}

void MPEG4VideoDecoder::LockFrame(Mpeg4Frame& f)
{
    // A frame that was not allocated, or whose lock fails, is left with null planes. No error is
    // returned; GetFrame checks the output frame's y before it delivers.
    if (!f.memId || !allocator)
        return;
    auto* block = static_cast<uint8_t*>(allocator->Lock(f.memId));
    if (!block)
        return;
    const BorderedPlanes p = BorderedFramePlanes(block, f.yPitch, f.mbRows);
    f.yBase = p.yBase, f.uBase = p.cbBase, f.vBase = p.crBase;
    f.y = p.y, f.u = p.cb, f.v = p.cr;
}

void MPEG4VideoDecoder::LockFrames()
{
    Mpeg4DecoderState& s = *state;
    LockFrame(s.currentFrame);
    // Has to match AllocateFrames: a layer with sprite_enable 1 has a sprite frame in place of the
    // past and future ones.
    if (s.sprite_enable == 1) {
        LockFrame(s.spriteFrame);
    } else {
        LockFrame(s.pastFrame);
        LockFrame(s.futureFrame);
    }
    framesLocked = true;
}

void MPEG4VideoDecoder::UnlockFrames()
{
    if (!framesLocked || !allocator)
        return;
    Mpeg4DecoderState& s = *state;
    // Goes through all four frames without asking sprite_enable, since GetFrame may already have
    // replaced the layer when it unlocks. A non-null yBase marks a frame that really was locked.
    for (Mpeg4Frame* f : {&s.currentFrame, &s.spriteFrame, &s.pastFrame, &s.futureFrame})
        if (f->memId && f->yBase) {
            allocator->Unlock(f->memId);
            f->yBase = f->uBase = f->vBase = f->y = f->u = f->v = nullptr;
        }
    framesLocked = false;
}

Status MPEG4VideoDecoder::AllocateFrames()
{
    Mpeg4DecoderState& s = *state;
    if (!ValidGeometry())
        return UMC_ERR_INVALID_STREAM;
    // Rounded up to whole macroblocks: 1920 by 1080 gives 120 columns and 68 rows, so 1088 lines
    // are stored.
    const int columns = (s.video_object_layer_width + 15) / 16, rows = (s.video_object_layer_height + 15) / 16;
    Status st = AllocateFrame(s.currentFrame, columns, rows);
    if (st == UMC_OK) {
        if (s.sprite_enable == 1) {
            st = AllocateFrame(s.spriteFrame, (s.sprite_width + 15) / 16, (s.sprite_height + 15) / 16);
        } else {
            st = AllocateFrame(s.pastFrame, columns, rows);
            if (st == UMC_OK)
                st = AllocateFrame(s.futureFrame, columns, rows);
        }
    }
    // The core's working arrays come last, once the frames are there. A failure at any step ends
    // in FreeFrames, so callers find either a complete layer or none.
    if (st == UMC_OK && Mpeg4InitLayer(s) != MPEG4_OK)
        st = UMC_ERR_ALLOC;
    if (st != UMC_OK)
        FreeFrames(); // nothing half-made stays behind
    return st;
}

// Gives back the frames and the core's layer arrays, and returns the first error met. It can run
// on a state that holds nothing, as null ids are skipped.
Status MPEG4VideoDecoder::FreeFrames()
{
    Mpeg4DecoderState& s = *state;
    // Unlocking needs the memory ids, which the loop below wipes.
    UnlockFrames();
    Status result = UMC_OK;
    for (Mpeg4Frame* f : {&s.currentFrame, &s.spriteFrame, &s.pastFrame, &s.futureFrame}) {
        if (f->memId && allocator) {
            // Every block is given back even when one of them fails.
            const Status st = allocator->Free(f->memId);
            if (st != UMC_OK && result == UMC_OK)
                result = st;
        }
        *f = Mpeg4Frame{};
    }
    // It points at one of the frame records just cleared.
    s.outputFrame = nullptr;
    Mpeg4FreeLayer(s);
    return result;
}

Status MPEG4VideoDecoder::Close()
{
    initialised = false;
    Status result = UMC_OK;
    // With no layer in force FreeFrames still runs, but its result is dropped. Otherwise an error
    // from freeing takes precedence over one from the base class.
    if (headerParsed && state) {
        result = FreeFrames();
        headerParsed = false;
    } else if (state) {
        FreeFrames();
    }
    const Status st = BaseCodec::Close();
    return result != UMC_OK ? result : st;
}

// Meant for a jump in the stream: the layer, its frames and the skip counters stay, while pictures
// and times start afresh. Before a layer is known there is nothing to reset, and that counts as
// success.
Status MPEG4VideoDecoder::Reset()
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    if (!headerParsed)
        return UMC_OK;
    Mpeg4ResetFrames(*state);
    // Nothing is held now: a flush before the next series gives nothing (not the last picture
    // again); that series may be flushed at its end like the first one.
    flushPending = 0;
    waitForIntra = true;
    firstTime = -1.0;
    runningTime = 0.0;
    return UMC_OK;
}

Status MPEG4VideoDecoder::ResetSkipping()
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    skippedLastB = skippedFrames = pendingSkips = 0;
    return UMC_OK;
}

// Requests add up, and a negative n cancels those still open. GetFrame spends them on B-VOPs only,
// never on two in a row.
Status MPEG4VideoDecoder::SkipFrames(int n)
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    if (n < 0)
        pendingSkips = 0;
    else
        pendingSkips += n;
    return UMC_OK;
}

Status MPEG4VideoDecoder::GetInfo(BaseCodecParams* p)
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    if (!p)
        return UMC_ERR_NULL_PTR;
    // A video record gets the full parameters even before a layer header was seen. A plain codec
    // record takes only profile and level, which are known once the header is parsed.
    if (auto* vp = DynamicCast<VideoDecoderParams>(p)) {
        // Only the fields of the record itself; those of a derived one stay.
        static_cast<VideoDecoderParams&>(*vp) = params;
        return UMC_OK;
    }
    if (!headerParsed)
        return UMC_ERR_NOT_INITIALIZED;
    p->profile = params.profile;
    p->level = params.level;
    return UMC_OK;
}

// Decodes at most one picture per call. A null input, or one without data, asks for the picture
// still held back by reordering. The steps are: find a layer if none is in force, lock the frames,
// read start codes up to a VOP, decode it, choose the time, deliver, and report the bytes used.
Status MPEG4VideoDecoder::GetFrame(MediaData* in, MediaData* out)
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    if (!out)
        return UMC_ERR_NULL_PTR;
    Mpeg4DecoderState& s = *state;
    if (in)
        Mpeg4SetInput(s, in->GetData(), in->GetDataSize());
    else
        Mpeg4SetInput(s, nullptr, 0);
    s.inputStamp = in ? in->GetTime() : -1.0;
    if (!headerParsed) {
        if (!in || !in->GetData())
            return UMC_ERR_NOT_ENOUGH_DATA;
        params.initialData = in;
        const Status st = ParseHeaders();
        if (st != UMC_OK) {
            // The reader goes back to the start and the input is not advanced, so the caller keeps
            // these bytes and can come again with more.
            Mpeg4SetInput(s, in->GetData(), in->GetDataSize());
            return (st == UMC_ERR_SYNC || st == UMC_ERR_INVALID_STREAM) ? UMC_ERR_NOT_ENOUGH_DATA : st;
        }
        if (params.streamInfo.width == 0 || params.streamInfo.height == 0) {
            params.streamInfo.width = s.video_object_layer_width;
            params.streamInfo.height = s.video_object_layer_height;
        }
    }
    // From here on, a return has to go through UnlockFrames first.
    LockFrames();
    Status status = UMC_OK;
    const bool reorder = (params.flags & FLAG_VDEC_REORDER) != 0;
    bool vopParsed = false;

    if (!in || !in->GetData()) {
        if (!flushPending) {
            UnlockFrames();
            return UMC_ERR_NOT_ENOUGH_DATA;
        }
        // Cleared before delivery, so a second flush in a row returns UMC_ERR_NOT_ENOUGH_DATA
        // instead of the same picture again.
        flushPending = 0;
        s.outputFrame = s.futureInSlot3 ? &s.futureFrame : &s.currentFrame;
    } else {
        // Start codes before the picture.
        if (s.short_video_header) {
            if (!Mpeg4NextShortStart(s))
                status = UMC_ERR_SYNC;
            else
                vopParsed = true;
        } else {
            // Headers are applied as they come until a VOP code (0xB6) ends the search. Values
            // without a branch, such as video object codes, are simply passed.
            for (;;) {
                if (!Mpeg4NextStartCode(s)) {
                    status = UMC_ERR_SYNC;
                    break;
                }
                const int v = *s.bits.readPos;
                ++s.bits.readPos;
                if (v == 0xB0) {
                    s.profile_and_level_indication = static_cast<int>(Mpeg4ReadBits(s, 8));
                } else if (v == 0xB5) {
                    if (Mpeg4ParseVoHeader(s) != MPEG4_OK) {
                        status = UMC_ERR_INVALID_STREAM;
                        break;
                    }
                } else if (v >= 0x20 && v <= 0x2F) {
                    s.bits.readPos -= 4;
                    // This copy shares frames and working arrays with s. That is fine here,
                    // because nothing is freed before the copy is assigned back; an unchanged
                    // layout goes on using them.
                    Mpeg4DecoderState trial = s;
                    if (Mpeg4ParseVolHeader(trial) != MPEG4_OK) {
                        // The layer in force stays as it was.
                        status = UMC_ERR_INVALID_STREAM;
                        // Takes over the reader alone, so the bytes of the refused header count as
                        // used.
                        s.bits = trial.bits;
                        break;
                    }
                    // Compared before s is overwritten. A difference in any of these fields
                    // rebuilds the frames and the layer arrays.
                    const bool resize = trial.interlaced != s.interlaced || trial.data_partitioned != s.data_partitioned ||
                                        trial.sprite_enable != s.sprite_enable ||
                                        trial.video_object_layer_width != s.video_object_layer_width ||
                                        trial.video_object_layer_height != s.video_object_layer_height ||
                                        trial.sprite_width != s.sprite_width || trial.sprite_height != s.sprite_height ||
                                        trial.short_video_header != s.short_video_header;
                    s = trial;
                    if (resize) {
                        if (trial.video_object_layer_width != params.streamInfo.width ||
                            trial.video_object_layer_height != params.streamInfo.height) {
                            params.streamInfo.width = s.video_object_layer_width;
                            params.streamInfo.height = s.video_object_layer_height;
                        }
                        UnlockFrames();
                        FreeFrames();
                        status = AllocateFrames();
                        if (status != UMC_OK) {
                            // Nothing to decode into: search the next layer header from scratch.
                            headerParsed = false;
                            break;
                        }
                        LockFrames();
                        // Pictures of another layout are nothing to predict from: the stream
                        // starts afresh at its next I-VOP. A layer repeated as it stands keeps
                        // the pictures decoded so far.
                        Mpeg4ResetFrames(s);
                        waitForIntra = true;
                    }
                    // Needed without a resize too: a new layer header can change the quantiser
                    // type or matrices while all sizes stay the same.
                    Mpeg4SetupQuant(s);
                } else if (v == 0xB3) {
                    if (Mpeg4ParseGovHeader(s) != MPEG4_OK) {
                        status = UMC_ERR_INVALID_STREAM;
                        break;
                    }
                } else if (v == 0xB6) {
                    vopParsed = true;
                    break;
                }
            }
        }
        if (vopParsed && status == UMC_OK) {
            if (Mpeg4ParseVopHeader(s) != MPEG4_OK) {
                status = kVopError;
            } else if (waitForIntra && s.vop_coding_type != MPEG4_I_VOP) {
                // Until an I-VOP has arrived there is no valid reference, so predicted pictures
                // are not decoded.
                UnlockFrames();
                return UMC_ERR_NOT_ENOUGH_DATA;
            } else {
                bool skip = false;
                if (s.vop_coding_type == MPEG4_B_VOP) {
                    // With two skips pending and three B-VOPs in a row, the first is dropped, the
                    // second decoded because skippedLastB is set, and the third dropped.
                    if (pendingSkips > 0 && !skippedLastB) {
                        --pendingSkips;
                        ++skippedFrames;
                        skippedLastB = 1;
                        // At the end of the data the used count below stays at the full size, so
                        // the skipped picture's bytes are consumed.
                        s.bits.readPos = Mpeg4DataEnd(s);
                        status = UMC_ERR_NOT_ENOUGH_DATA;
                        skip = true;
                    } else {
                        skippedLastB = 0;
                    }
                }
                if (!skip) {
                    const int decoded = Mpeg4DecodePlane(s);
                    status = decoded != MPEG4_OK ? kVopError : UMC_OK;
                    // The order of these tests matters. A lost anchor gives no picture whatever
                    // its type; a B-VOP needs two counted pictures before it; an uncoded VOP at
                    // the time of a held reference would only repeat it. Just the pictures that
                    // pass all three are counted in vopCount.
                    if (decoded == MPEG4_LOST_ANCHOR) {
                        status = UMC_ERR_NOT_ENOUGH_DATA;
                        s.bits.readPos = Mpeg4DataEnd(s);
                    } else if (s.vop_coding_type == MPEG4_B_VOP && s.vopCount < 2) {
                        status = UMC_ERR_NOT_ENOUGH_DATA;
                    } else if (!s.vop_coded &&
                               (s.currentFrame.time == s.pastFrame.time || s.currentFrame.time == s.futureFrame.time)) {
                        status = UMC_ERR_NOT_ENOUGH_DATA;
                    } else {
                        ++s.vopCount;
                        if (waitForIntra) {
                            // The first I-VOP sets the zero point of the VOP clock. With
                            // reordering it yields no output yet, and flushPending is armed so
                            // that a stream of one picture can still be flushed out.
                            intraTimeOrigin = s.currentFrame.time;
                            s.outputFrame = nullptr;
                            waitForIntra = false;
                            flushPending = params.flags & FLAG_VDEC_REORDER;
                        }
                        // Without reordering each picture goes out in decoding order. With it, a
                        // null outputFrame means that none is due yet.
                        if (!reorder)
                            s.outputFrame = &s.currentFrame;
                        else if (!s.outputFrame && status == UMC_OK)
                            status = UMC_ERR_NOT_ENOUGH_DATA;
                    }
                }
            }
        }
    }

    // Time stamp of the output.
    double t = 0.0;
    const double inTime = in ? in->GetTime() : -1.0;
    if (inTime != -1.0 && firstTime == -1.0)
        firstTime = inTime;
    // A known frame rate, or stream kind 1, steps a running clock. Otherwise the input's own stamp
    // is used, and failing that the VOP clock.
    if (frameDuration > 0.0 || s.streamKind == 1) {
        t = StepRunningTime(runningTime, frameDuration, reorder, in != nullptr, inTime != -1.0, inTime);
    } else {
        if (in && inTime != -1.0) {
            t = inTime;
        } else {
            // VOP times count in ticks of the layer's resolution. With resolution 25, origin 50,
            // picture time 60 and a first stamp of 2.0, the result is 10 / 25 + 2.0 = 2.4 seconds.
            if (s.outputFrame && s.vop_time_increment_resolution > 0)
                t = static_cast<double>(s.outputFrame->time - intraTimeOrigin) / s.vop_time_increment_resolution;
            if (firstTime != -1.0)
                t += firstTime;
        }
    }

    // A picture whose input was stamped keeps that stamp through the reordering.
    if (s.outputFrame && s.outputFrame->stamp != -1.0)
        t = s.outputFrame->stamp;

    // Delivery.
    if ((status == UMC_OK || status == kVopError) && s.outputFrame && s.outputFrame->y) {
        const Mpeg4Frame& f = *s.outputFrame;
        // 1 stands for intra, 2 for predicted and 3 for bidirectional. Pictures of a layer with
        // sprite_enable 1 are reported as intra whatever their coding type.
        int type = 2;
        if (s.sprite_enable == 1 || f.codingType == MPEG4_I_VOP)
            type = 1;
        else if (f.codingType == MPEG4_B_VOP)
            type = 3;
        // Uses the layer's picture size, not the macroblock-rounded one, so the extra lines and
        // columns of the stored frame are not shown.
        if (lastFrame.Init(s.video_object_layer_width, s.video_object_layer_height, YUV420, 0) == UMC_OK) {
            // The visual object's signal type; its matrix only where it has a colour description.
            lastFrame.colourSignal = {s.colour_description ? s.matrix_coefficients : static_cast<int>(ippMatrixUnspecified),
                                      s.video_range != 0};
            uint8_t* const planes[3] = {f.y, f.u, f.v};
            const size_t pitches[3] = {static_cast<size_t>(f.yPitch), static_cast<size_t>(f.uPitch),
                                       static_cast<size_t>(f.vPitch)};
            // Has to run while the frames are locked. Its result replaces kVopError, so a picture
            // with a concealed error is reported by how its delivery went.
            status = DeliverLastFrame(planes, pitches, type, t, out);
        }
    }

    if (in && in->GetData()) {
        const uint8_t* pos = s.bits.readPos;
        const uint8_t* end = Mpeg4DataEnd(s);
        // The whole input counts as used unless the reader stopped inside it. If it stopped at
        // byte 400 of 1000, 400 are consumed and the next call goes on with the remaining 600.
        uint32_t used = in->GetDataSize();
        if (pos && pos >= in->GetData() && pos < end)
            used = static_cast<uint32_t>(pos - in->GetData());
        in->AdvanceData(used);
        // The stamp belonged to the picture just read; without clearing it, a second picture in
        // the same buffer would get the same time.
        in->SetTime(-1.0, 0.0);
    }
    // 0 is progressive, 2 interlaced with the top field first, 3 with the bottom field first.
    params.streamInfo.interlaceType = !s.interlaced ? 0 : (s.top_field_first ? 2 : 3);
    UnlockFrames();
    return status;
}

} // namespace UMC
