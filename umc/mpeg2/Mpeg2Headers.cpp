// Sequence, GOP, picture, extension and user-data headers.
#include <algorithm>
#include <cstring>

#include "umc/mpeg2/Mpeg2Block.h"
#include "umc/mpeg2/Mpeg2Layers.h"
#include "umc/mpeg2/SampleBuffer.h"

namespace UMC {

namespace {

// Parses the headers above slice level and turns them into the decoder state that slice decoding
// reads later. FindNextStartCode puts the reader on a start code, its 32 bits are skipped, and
// DecodeHeader picks the parser. The sequence and picture parsers then take in the extensions and
// user data behind them through HandleFollowingExtensions, which goes back into DecodeHeader.
// Values of one picture land in d.pic, while scan, matrices and DC shift are copied into each
// slice context. A sequence header has to size the frames before a picture header chooses among
// their slots.
const double kFramePeriods[16] = {1.0 / 30, 1001.0 / 24000, 1.0 / 24, 1.0 / 25, 1001.0 / 30000, 1.0 / 30,
                                  1.0 / 50, 1001.0 / 60000, 1.0 / 60, 1.0 / 30, 1.0 / 30, 1.0 / 30,
                                  1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30};

// Indexed by the 4-bit aspect code of an MPEG-1 header, as {x, y}. Codes 0, 1 and 15 hold 1:1, so
// a lookup with any 4-bit code stays inside the table.
const int kMpeg1Aspect[16][2] = {{1, 1}, {1, 1}, {33, 49}, {45, 64}, {16, 21}, {29, 36}, {27, 32}, {42, 47},
                                 {15, 16}, {53, 54}, {40, 39}, {77, 72}, {9, 8}, {22, 19}, {161, 134}, {1, 1}};

// Consumes the extensions and user data that follow a header; stops on any other start
// code (left unconsumed) or at the data end.
void HandleFollowingExtensions(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    // The loop ends because a round that goes on consumes at least the four bytes of a start code.
    // The status of DecodeHeader can be dropped, since it returns UMC_OK for both codes let
    // through here.
    for (;;) {
        const int code = FindNextStartCode(c);
        if (code != 0x1B5 && code != 0x1B2)
            return;
        SkipBits(c, 32);
        DecodeHeader(d, code, c);
    }
}

void ReadMatrix(MPEG2SliceContext& c, uint8_t* out)
{
    for (int i = 0; i < 64; ++i)
        out[i] = static_cast<uint8_t>(GetBits(c, 8));
}

// A matrix entry of 0 would make every coefficient vanish; the syntax forbids it.
void FixMatrix(uint8_t* m)
{
    for (int i = 0; i < 64; ++i)
        if (m[i] == 0)
            m[i] = 1;
}

// Block settings are stored once per context, so a header must write them to all of them. A
// context left out would decode its slices with the settings of an earlier picture.
template <class F>
void ForEachContext(MPEG2VideoDecoderBase& d, F f)
{
    for (auto& c : d.sliceContexts)
        f(c);
}

// Reads up to four matrices in the order luma intra, luma inter, chroma intra, chroma inter, each
// behind a one-bit flag. The extension id must already be consumed.
void QuantMatrixExtension(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    if (BytesLeft(c) < 1)
        return;
    uint8_t m[64];
    bool chromaIntra = false, chromaInter = false;
    for (int which = 0; which < 4; ++which) {
        // For 4:2:0 the two chroma flags are not read, so both chroma specs take the luma matrices
        // below.
        if (which >= 2 && d.Stream().colorFormat == YUV420)
            break;
        if (!GetBits(c, 1))
            continue;
        if (BytesLeft(c) < 64)
            return;
        ReadMatrix(c, m);
        FixMatrix(m);
        ForEachContext(d, [&](MPEG2SliceContext& s) {
            switch (which) {
            case 0: LoadIntraMatrix(s.intraSpecLuma, m); break;
            case 1: LoadInterMatrix(s.interSpecLuma, m); break;
            case 2: LoadIntraMatrix(s.intraSpecChroma, m); break;
            default: LoadInterMatrix(s.interSpecChroma, m); break;
            }
        });
        chromaIntra = chromaIntra || which == 2;
        chromaInter = chromaInter || which == 3;
    }
    ForEachContext(d, [&](MPEG2SliceContext& s) {
        // The bytes are copied and the pointer is aimed at the spec's own storage. Copying the
        // pointer alone would tie chroma to the luma storage.
        if (!chromaIntra) {
            std::memcpy(s.intraSpecChroma.matrixStorage, s.intraSpecLuma.matrixStorage, 64);
            s.intraSpecChroma.matrix = s.intraSpecChroma.matrixStorage;
        }
        if (!chromaInter) {
            std::memcpy(s.interSpecChroma.matrixStorage, s.interSpecLuma.matrixStorage, 64);
            // A null luma pointer is carried over as null instead of pointing at the copied bytes,
            // so both inter specs agree on whether a matrix is in use.
            s.interSpecChroma.matrix = s.interSpecLuma.matrix ? s.interSpecChroma.matrixStorage : nullptr;
        }
    });
}

// Replaces the values that DecodePictureHeader filled in, derives the vector limits and DC
// settings from them, and hands the block settings to the contexts. The 4-bit extension id must
// already be consumed.
void PictureCodingExtension(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    MPEG2PictureState& p = d.pic;
    for (int i = 0; i < 4; ++i)
        p.f_code[i] = static_cast<int>(GetBits(c, 4));
    p.intra_dc_precision = static_cast<int>(GetBits(c, 2));
    p.picture_structure = static_cast<int>(GetBits(c, 2));
    p.top_field_first = static_cast<int>(GetBits(c, 1));
    p.frame_pred_frame_dct = static_cast<int>(GetBits(c, 1));
    p.concealment_motion_vectors = static_cast<int>(GetBits(c, 1));
    p.q_scale_type = static_cast<int>(GetBits(c, 1));
    p.intra_vlc_format = static_cast<int>(GetBits(c, 1));
    p.alternate_scan = static_cast<int>(GetBits(c, 1));
    p.repeat_first_field = static_cast<int>(GetBits(c, 1));
    SkipBits(c, 1); // chroma_420_type
    p.progressive_frame = static_cast<int>(GetBits(c, 1));
    // The 20 bits of composite display data are present only when this flag is set; skipping them
    // unconditionally would misplace the reader.
    if (GetBits(c, 1))
        SkipBits(c, 20);
    for (int i = 0; i < 4; ++i) {
        // An f_code of 0 gives rSize -1, which is why the shifts clamp it to 0. With f_code 3,
        // rSize is 2, so vectors run from -64 to 63 and the range is 128.
        p.rSize[i] = p.f_code[i] - 1;
        p.mvLow[i] = -16 << std::max(p.rSize[i], 0);
        p.mvHigh[i] = (16 << std::max(p.rSize[i], 0)) - 1;
        p.mvRange[i] = 32 << std::max(p.rSize[i], 0);
    }
    // The reset value and the shift come from the same field and must change together: precision 0
    // gives a shift of 3, precision 3 a shift of 0.
    p.dcResetValue = kDcResetValue[p.intra_dc_precision];
    p.dcShift = 3 - p.intra_dc_precision;
    // A frame picture carries both fields, so a second field still being waited for is forgotten.
    if (p.picture_structure == FRAME_PICTURE)
        d.secondField = 0;
    const uint8_t* scan = ScanOrder(p.alternate_scan);
    ForEachContext(d, [&](MPEG2SliceContext& s) {
        s.intraSpecLuma.scan = s.interSpecLuma.scan = s.intraSpecChroma.scan = s.interSpecChroma.scan = scan;
        s.intraSpecLuma.intra_vlc_format = s.intraSpecChroma.intra_vlc_format = p.intra_vlc_format;
        s.intraSpecLuma.dcShift = s.intraSpecChroma.dcShift = p.dcShift;
    });
}

// video_format, then the colour description when present: primaries, transfer, matrix.
void SequenceDisplayExtension(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    // The longest form read here takes 28 bits, so four bytes are asked for before it is known
    // whether a colour description is present.
    if (BytesLeft(c) < 4)
        return;
    SkipBits(c, 3);
    if (!GetBits(c, 1))
        return;
    SkipBits(c, 16);
    d.colourSignal.matrix = static_cast<int>(GetBits(c, 8));
}

// Reads 44 bits after the extension id. Profile, level and sequenceExtensionId go straight into
// the decoder; the other values go back through the arguments, so the caller decides whether to
// commit them.
void SequenceExtension(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c, VideoStreamInfo& info, int& chromaFormat,
                       int& progressive, int& rateN, int& rateD)
{
    SkipBits(c, 1); // escape bit
    d.profile = static_cast<int>(GetBits(c, 3));
    d.level = static_cast<int>(GetBits(c, 4));
    progressive = static_cast<int>(GetBits(c, 1));
    chromaFormat = static_cast<int>(GetBits(c, 2));
    const int hExt = static_cast<int>(GetBits(c, 2));
    const int vExt = static_cast<int>(GetBits(c, 2));
    // The extension supplies bits 12 and 13 of each size above the 12 bits of the sequence header.
    // A width of 1920 with hExt 1 becomes 4096 + 1920 = 6016.
    info.width = (info.width & 0xFFF) | (hExt << 12);
    info.height = (info.height & 0xFFF) | (vExt << 12);
    const int bitRateExt = static_cast<int>(GetBits(c, 12));
    if (bitRateExt) {
        const int64_t value = ((static_cast<int64_t>(bitRateExt) << 18) | (info.bitrate / 400));
        info.bitrate = value >= 10737418 ? -1 : static_cast<int>(value * 400);
    }
    SkipBits(c, 1);  // marker
    SkipBits(c, 8);  // vbv_buffer_size_extension
    SkipBits(c, 1);  // low_delay
    rateN = static_cast<int>(GetBits(c, 2));
    rateD = static_cast<int>(GetBits(c, 5));
    d.sequenceExtensionId = 1;
}

} // namespace

int FindNextStartCode(MPEG2SliceContext& c)
{
    // Start codes are byte aligned, so a partly read byte is stepped over: a bit offset of 3 moves
    // on to the next byte, an offset of 0 stays.
    const uint8_t* p = c.bitPtr + ((c.bitOffset + 7) >> 3);
    // The bound keeps p[3], the code byte, readable. A 00 00 01 at the very end without its code
    // byte is therefore not reported.
    for (; p + 3 < c.dataEnd; ++p) {
        // A byte above 1 in third place cannot belong to any 00 00 01, so the search moves three
        // bytes on: two here and one in the loop header.
        if (p[2] > 1) {
            p += 2;
            continue;
        }
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            c.bitPtr = p;
            c.bitOffset = 0;
            return 0x100 + p[3];
        }
    }
    return UMC_ERR_NOT_ENOUGH_DATA;
}

// Leaves the reader just behind the start code, which is where DecodeSequenceHeader expects it
// when it takes bitPtr - 4 as the start of the header.
Status FindSequenceHeader(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    for (;;) {
        const int code = FindNextStartCode(c);
        if (code < 0)
            return UMC_ERR_NOT_ENOUGH_DATA;
        SkipBits(c, 32);
        if (code == 0x1B3)
            return UMC_OK;
    }
}

void ResetBlockSpecs(MPEG2VideoDecoderBase& d)
{
    const uint8_t* scan = ScanOrder(0);
    ForEachContext(d, [&](MPEG2SliceContext& s) {
        LoadIntraMatrix(s.intraSpecLuma, nullptr);
        LoadInterMatrix(s.interSpecLuma, nullptr);
        s.intraSpecLuma.scan = s.interSpecLuma.scan = scan;
        s.intraSpecLuma.intra_vlc_format = d.pic.intra_vlc_format;
        s.intraSpecLuma.dcShift = d.pic.dcShift;
        // The struct copy brings along a matrix pointer into the luma storage, so the next line
        // aims it at the chroma storage. Otherwise a later load of the luma matrix would change
        // chroma as well.
        s.intraSpecChroma = s.intraSpecLuma;
        s.intraSpecChroma.matrix = s.intraSpecChroma.matrixStorage;
        s.interSpecChroma = s.interSpecLuma;
    });
}

// With a context it parses a header whose start code has just been consumed; with null it works
// from the stream description the decoder already holds. Both ways end in the same commit, which
// sets the macroblock grid, allocates the frames and resets the block specs.
Status DecodeSequenceHeader(MPEG2VideoDecoderBase& d, MPEG2SliceContext* cp)
{
    // Everything is parsed into locals first and committed only when the header is good.
    VideoStreamInfo info = d.Stream();
    int streamType = info.streamType;
    int progressive = d.progressive_sequence;
    int chromaFormat = 1;
    int rateN = 0, rateD = 0;
    int aspectCode = 1, rateCode = 5;
    uint8_t intra[64], inter[64];
    bool loadIntra = false, loadInter = false;
    const uint8_t* headerStart = nullptr;
    if (cp) {
        MPEG2SliceContext& c = *cp;
        headerStart = c.bitPtr - 4;
        // The fixed fields and the two matrix flags add up to 64 bits, hence eight bytes. On a
        // short input the reader goes back onto the start code, so the same header can be parsed
        // again once more data is there.
        if (BytesLeft(c) < 8) {
            c.bitPtr = headerStart;
            c.bitOffset = 0;
            return UMC_ERR_NOT_ENOUGH_DATA;
        }
        info.width = static_cast<int>(GetBits(c, 12));
        info.height = static_cast<int>(GetBits(c, 12));
        aspectCode = static_cast<int>(GetBits(c, 4));
        rateCode = static_cast<int>(GetBits(c, 4));
        info.bitrate = static_cast<int>(GetBits(c, 18)) * 400;
        SkipBits(c, 1);
        SkipBits(c, 10);
        const int constrained = static_cast<int>(GetBits(c, 1));
        // The flag of the inter matrix lies behind the intra matrix, so these two blocks must stay
        // in this order.
        if ((loadIntra = GetBits(c, 1) != 0)) {
            if (BytesLeft(c) < 64)
                return UMC_ERR_INVALID_STREAM;
            ReadMatrix(c, intra);
            FixMatrix(intra);
        }
        if ((loadInter = GetBits(c, 1) != 0)) {
            if (BytesLeft(c) < 64)
                return UMC_ERR_INVALID_STREAM;
            ReadMatrix(c, inter);
            FixMatrix(inter);
        }
        int type = MPEG1_VIDEO;
        // A set constrained flag settles the type as MPEG-1. Otherwise the stream counts as MPEG-2
        // when the next start code is an extension with id 1; the search runs on a copy, so c
        // stays in place when it is not.
        if (!constrained) {
            MPEG2SliceContext probe = c;
            // Ten bytes are the four of the start code plus the 48 bits of id and sequence
            // extension, so SequenceExtension cannot read past the end.
            if (FindNextStartCode(probe) == 0x1B5 && BytesLeft(probe) >= 10) {
                SkipBits(probe, 32);
                if (PeekBits(probe, 4) == 1) {
                    SkipBits(probe, 4);
                    type = MPEG2_VIDEO;
                    SequenceExtension(d, probe, info, chromaFormat, progressive, rateN, rateD);
                    c.bitPtr = probe.bitPtr;
                    c.bitOffset = probe.bitOffset;
                }
            }
        }
        // Type 0 means not known yet and is settled by the first header. After that a header of
        // the other type is refused.
        if (streamType == 0)
            streamType = type;
        else if (streamType != type)
            return UMC_ERR_INVALID_STREAM;
    }
    // MPEG-1 has no fields for these two: it is progressive and 4:2:0 by definition.
    if (streamType == MPEG1_VIDEO) {
        progressive = 1;
        chromaFormat = 1;
    }
    if (cp) {
        if (chromaFormat == 3)
            return UMC_ERR_UNSUPPORTED; // 4:4:4 has no macroblock loop here
        info.colorFormat = chromaFormat == 2 ? YUV422 : YUV420;
    } else if (info.colorFormat != YUV422) {
        if (info.colorFormat == YUV444)
            return UMC_ERR_UNSUPPORTED;
        info.colorFormat = YUV420;
    }
    if (streamType == 0 || info.width < 1 || info.height < 1 || info.width > kMpeg2MaxDimension ||
        info.height > kMpeg2MaxDimension)
        return UMC_ERR_INVALID_PARAMS;

    double period;
    if (cp) {
        // The code has four bits and the table sixteen entries, so the lookup stays in range;
        // codes 0 and 9 to 15 fall back to 1/30 second.
        period = kFramePeriods[rateCode];
        if (streamType == MPEG1_VIDEO) {
            info.aspectX = kMpeg1Aspect[aspectCode][0];
            info.aspectY = kMpeg1Aspect[aspectCode][1];
        } else {
            static const int display[3][2] = {{4, 3}, {16, 9}, {221, 100}};
            int x = 1, y = 1;
            // Codes 2 to 4 give the shape of the whole display, so the sample ratio has to be
            // computed from the picture size. Other codes keep 1:1.
            if (aspectCode >= 2 && aspectCode <= 4)
                ComputePixelAspectRatio(info.width, info.height, display[aspectCode - 2][0],
                                        display[aspectCode - 2][1], x, y);
            info.aspectX = x;
            info.aspectY = y;
            // The extension multiplies the rate by (n + 1) / (d + 1), so the period takes the
            // inverse. Code 5 with n 1 and d 0 turns 1001/30000 into 1001/60000 second.
            period *= static_cast<double>(rateD + 1) / (rateN + 1);
        }
    } else {
        // The negated test also catches NaN, besides zero and negative rates, before the division
        // below.
        if (!(info.frameRate > 0.0))
            info.frameRate = 30.0;
        period = 1.0 / info.frameRate;
    }
    info.frameRate = 1.0 / period;
    info.streamType = streamType;

    const int mbWidth = (info.width + 15) / 16;
    int mbHeight = (info.height + 15) / 16;
    // A field picture covers mbHeight / 2 rows, so interlaced content needs an even count. A
    // height of 240 gives 15 rows, rounded up to 16.
    if (!progressive)
        mbHeight = (mbHeight + 1) & ~1;

    // Commit.
    const VideoStreamInfo previous = d.Stream();
    const int previousW = d.mbWidth, previousH = d.mbHeight, previousCount = d.mbCount;
    d.StreamMutable() = info;
    d.progressive_sequence = progressive;
    d.frame_rate_extension_n = rateN;
    d.frame_rate_extension_d = rateD;
    d.secondField = 0;
    d.mbWidth = mbWidth;
    d.mbHeight = mbHeight;
    d.mbCount = mbWidth * mbHeight;
    // AllocateFrames takes no sizes as arguments, so the new ones must be in the decoder before
    // the call. On failure the earlier description and grid are put back.
    if (d.AllocateFrames() != UMC_OK) {
        d.StreamMutable() = previous;
        d.mbWidth = previousW;
        d.mbHeight = previousH;
        d.mbCount = previousCount;
        return UMC_ERR_ALLOC;
    }
    d.framePeriod = period;
    // Must run before the matrices of this header are loaded. A matrix the header does not send
    // thus falls back to its default instead of surviving from an earlier sequence.
    ResetBlockSpecs(d);
    if (cp) {
        d.sequenceHeaderSeen = 1;
        // A sequence declares its matrix anew in the display extension that follows the header.
        d.colourSignal = {};
        ForEachContext(d, [&](MPEG2SliceContext& s) {
            // A sequence header has no separate chroma matrices, so one matrix serves luma and
            // chroma until a quant matrix extension says otherwise.
            if (loadIntra) {
                LoadIntraMatrix(s.intraSpecLuma, intra);
                LoadIntraMatrix(s.intraSpecChroma, intra);
            }
            if (loadInter) {
                LoadInterMatrix(s.interSpecLuma, inter);
                LoadInterMatrix(s.interSpecChroma, inter);
            }
        });
        // Comes last so that a display or quant matrix extension behind the header overrides what
        // was set above.
        HandleFollowingExtensions(d, *cp);
    }
    return UMC_OK;
}

// The start code itself must already be consumed. Where the length checks in this switch find too
// little data, the header is passed over with UMC_OK and decoding goes on with the earlier values.
Status DecodeHeader(MPEG2VideoDecoderBase& d, int code, MPEG2SliceContext& c)
{
    switch (code) {
    case 0x100:
        return DecodePictureHeader(d, c);
    case 0x1B2:
        if (d.sampleBuffer) {
            StoreUserData(d, c);
        } else {
            const int next = FindNextStartCode(c);
            // Without a further start code the rest of the input belongs to the user data and is
            // consumed with it.
            if (next < 0) {
                c.bitPtr = c.dataEnd;
                c.bitOffset = 0;
            }
        }
        return UMC_OK;
    case 0x1B3:
        return DecodeSequenceHeader(d, &c);
    case 0x1B5: {
        if (BytesLeft(c) < 1)
            return UMC_OK;
        const int id = static_cast<int>(GetBits(c, 4));
        switch (id) {
        case 1: {
            // A sequence extension outside a sequence header: its values are taken as they are.
            if (BytesLeft(c) < 6)
                return UMC_OK;
            // Size, chroma format and rate go into locals that are dropped, so this path changes
            // profile, level and sequenceExtensionId but not the frame layout.
            VideoStreamInfo info = d.Stream();
            int chroma = 1, progressive = 0, n = 0, dd = 0;
            SequenceExtension(d, c, info, chroma, progressive, n, dd);
            break;
        }
        case 2:
            SequenceDisplayExtension(d, c);
            break;
        case 3:
            QuantMatrixExtension(d, c);
            break;
        case 5:
            d.sequenceExtensionId = 5;
            d.scalable_mode = static_cast<int>(GetBits(c, 2));
            break;
        case 8:
            if (BytesLeft(c) >= 4)
                PictureCodingExtension(d, c);
            break;
        default:
            break;
        }
        return UMC_OK;
    }
    case 0x1B7:
        return UMC_OK;
    case 0x1B8: {
        if (BytesLeft(c) < 4)
            return UMC_OK;
        SkipBits(c, 1); // drop_frame_flag
        const int hours = static_cast<int>(GetBits(c, 5));
        const int minutes = static_cast<int>(GetBits(c, 6));
        SkipBits(c, 1);
        const int seconds = static_cast<int>(GetBits(c, 6));
        d.gopTimePictures = static_cast<int>(GetBits(c, 6));
        // The time code becomes seconds, with the picture count kept apart: 01:02:03 gives 3600 +
        // 120 + 3 = 3723.
        d.gopTimeSeconds = hours * 3600 + minutes * 60 + seconds;
        d.closed_gop = GetBits(c, 1) ? 2 : 0;
        d.broken_link = static_cast<int>(GetBits(c, 1));
        d.picturesSinceGop = -1;
        return UMC_OK;
    }
    // Slice codes end up here too, since slices are not decoded through this function.
    default:
        return UMC_ERR_INVALID_STREAM;
    }
}

// Works in three stages: the header fields, then the coding extension or the MPEG-1 defaults, then
// the choice of frame slots. A refused picture returns before the slot indices move, so the
// reference order is kept, although d.pic has been overwritten by then.
Status DecodePictureHeader(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    // Stepping back over the start code lets the same header be found again when more data has
    // arrived.
    if (BytesLeft(c) < 4) {
        c.bitPtr -= 4;
        c.bitOffset = 0;
        return UMC_ERR_NOT_ENOUGH_DATA;
    }
    // Saved first, because the next line clears the whole picture state.
    const int previousType = d.pic.picture_coding_type;
    d.pic = MPEG2PictureState{};
    MPEG2PictureState& p = d.pic;
    p.temporal_reference = static_cast<int>(GetBits(c, 10));
    int type = static_cast<int>(GetBits(c, 3));
    SkipBits(c, 16);
    // Type 4 is a D picture. It is handled as an intra picture from here on, with isDPicture as
    // the one trace of the difference.
    if (type == 4) {
        type = I_PICTURE;
        p.isDPicture = 1;
    } else if (type < 1 || type > 3) {
        return UMC_ERR_INVALID_STREAM;
    }
    p.picture_coding_type = type;
    if (p.isDPicture)
        d.intraSeen = 1;
    else if (d.secondField && type != previousType && previousType != I_PICTURE && type != P_PICTURE)
        d.secondField = 0;
    if (d.playbackRate < 0.0 && d.playbackRate > -4.0 && type == I_PICTURE)
        d.Reset();
    if (type == P_PICTURE || type == B_PICTURE) {
        p.full_pel_forward_vector = static_cast<int>(GetBits(c, 1));
        p.f_code[0] = p.f_code[1] = static_cast<int>(GetBits(c, 3));
        if (p.f_code[0] == 0)
            return UMC_ERR_INVALID_STREAM;
    }
    if (type == B_PICTURE) {
        p.full_pel_backward_vector = static_cast<int>(GetBits(c, 1));
        p.f_code[2] = p.f_code[3] = static_cast<int>(GetBits(c, 3));
        if (p.f_code[2] == 0)
            return UMC_ERR_INVALID_STREAM;
    }
    for (int i = 0; i < 4; ++i)
        p.rSize[i] = p.f_code[i] ? p.f_code[i] - 1 : 0;
    // extra_bit_picture with its bytes.
    for (int guard = 0; GetBits(c, 1) && guard < (1 << 20); ++guard) {
        if (BytesLeft(c) < 1)
            break;
        SkipBits(c, 8);
    }
    // These values stand for MPEG-1, which has no coding extension: progressive frames with 8-bit
    // DC. For MPEG-2, PictureCodingExtension replaces them below.
    p.picture_structure = FRAME_PICTURE;
    p.frame_pred_frame_dct = 1;
    p.progressive_frame = 1;
    p.dcShift = 3;
    p.dcResetValue = 128;
    for (int i = 0; i < 4; ++i) {
        p.mvLow[i] = -16 << p.rSize[i];
        p.mvHigh[i] = (16 << p.rSize[i]) - 1;
        p.mvRange[i] = 32 << p.rSize[i];
    }
    const int next = FindNextStartCode(c);
    bool extension = false;
    if (next == 0x1B5) {
        MPEG2SliceContext probe = c;
        SkipBits(probe, 32);
        // Five bytes cover the id and the coding extension up to its composite display flag, 34
        // bits in all.
        extension = PeekBits(probe, 4) == 8 && BytesLeft(probe) >= 5;
    }
    const bool mpeg2 = d.Stream().streamType == MPEG2_VIDEO;
    // An MPEG-2 picture must bring a coding extension and an MPEG-1 picture must not.
    if (extension != mpeg2)
        return UMC_ERR_INVALID_STREAM;
    if (extension) {
        SkipBits(c, 32);
        SkipBits(c, 4);
        PictureCodingExtension(d, c);
        // Motion ranges beyond the largest f_code of the syntax are refused.
        for (int i = 0; i < 4; ++i)
            if (p.f_code[i] == 0 || (p.f_code[i] >= 10 && p.f_code[i] <= 14))
                return UMC_ERR_INVALID_STREAM;
        if (p.picture_structure == 0)
            return UMC_ERR_INVALID_STREAM;
    } else {
        // MPEG-1: the scan and intra settings of every context go back to the defaults.
        const uint8_t* scan = ScanOrder(0);
        ForEachContext(d, [&](MPEG2SliceContext& s) {
            s.intraSpecLuma.scan = s.interSpecLuma.scan = s.intraSpecChroma.scan = s.interSpecChroma.scan = scan;
            s.intraSpecLuma.intra_vlc_format = s.intraSpecChroma.intra_vlc_format = 0;
            s.intraSpecLuma.dcShift = s.intraSpecChroma.dcShift = 3;
        });
    }
    p.maxSliceRow = p.picture_structure == FRAME_PICTURE ? d.mbHeight : d.mbHeight / 2;
    // Has to follow the settings above, so that a quant matrix extension sent with this picture
    // applies to its slices.
    HandleFollowingExtensions(d, c);

    if (!d.intraSeen && type != I_PICTURE)
        return UMC_ERR_NOT_ENOUGH_DATA;

    // A frame picture is first and last part at once. Two field pictures share one slot: the first
    // field claims it and the second one releases it for output.
    const bool firstPart = p.picture_structure == FRAME_PICTURE || !d.secondField;
    const bool lastPart = p.picture_structure == FRAME_PICTURE || d.secondField;
    const bool reorder = (d.decoderFlags & FLAG_VDEC_REORDER) != 0;
    if (type != B_PICTURE) {
        d.bPictureRun = 0;
        if (firstPart) {
            // The two reference slots 0 and 1 take turns. If slot 1 is the newer one, it becomes
            // the older one and the new picture is written to slot 0.
            d.olderRefIndex = d.newerRefIndex;
            d.newerRefIndex = 1 - d.newerRefIndex;
            d.currentFrameIndex = d.newerRefIndex;
            d.previousSkipMapIndex = d.refSkipMapIndex;
            d.currentSkipMapIndex = d.spareSkipMapIndex;
            const int oldRef = d.refSkipMapIndex;
            d.refSkipMapIndex = d.spareSkipMapIndex;
            d.spareSkipMapIndex = oldRef;
        }
        if (lastPart)
            d.outputFrameIndex = reorder ? (d.framesPending > 0 ? d.olderRefIndex : -1) : d.currentFrameIndex;
        else
            d.outputFrameIndex = -1;
    } else {
        if (firstPart)
            ++d.bPictureRun;
        // B pictures have slot 2 to themselves, so slots 0 and 1 keep the references they predict
        // from.
        d.currentFrameIndex = 2;
        d.outputFrameIndex = lastPart ? 2 : -1;
        d.previousSkipMapIndex = d.bSkipMapIndex;
        d.currentSkipMapIndex = d.spareSkipMapIndex;
        const int oldB = d.bSkipMapIndex;
        d.bSkipMapIndex = d.spareSkipMapIndex;
        d.spareSkipMapIndex = oldB;
    }
    d.frames[d.currentFrameIndex].pictureType = type;
    return UMC_OK;
}

void StoreUserData(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    MediaData room;
    const uint8_t* start = c.bitPtr + ((c.bitOffset + 7) >> 3);
    // Rounding up to a byte boundary may pass the end; the clamp keeps the length computed below
    // from going negative.
    if (start > c.dataEnd)
        start = c.dataEnd;
    if (d.sampleBuffer->LockInput(&room) != UMC_OK || room.GetBufferSize() < 4) {
        return;
    }
    MPEG2SliceContext probe = c;
    const int next = FindNextStartCode(probe);
    const uint8_t* end;
    if (next >= 0) {
        end = probe.bitPtr;
    } else {
        end = c.dataEnd;
        // A start code cut by the end of the input is found again in the next input.
        const long n = end - start;
        if (n >= 3 && end[-1] == 1 && end[-2] == 0 && end[-3] == 0)
            end -= 3;
        else if (n >= 2 && end[-1] == 0 && end[-2] == 0)
            end -= 2;
        else if (n >= 1 && end[-1] == 0)
            end -= 1;
    }
    uint8_t* out = room.GetBuffer();
    const uint32_t capacity = room.GetBufferSize();
    static const uint8_t kPrefix[4] = {0, 0, 1, 0xB2};
    std::memcpy(out, kPrefix, 4);
    // Four bytes of the room are taken by the rebuilt start code. Payload that does not fit is
    // cut, yet the reader still moves to the end of the user data.
    const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(end - start), capacity - 4);
    std::memcpy(out + 4, start, length);
    room.SetDataSize(4 + length);
    room.SetTime(-1.0, -1.0);
    d.sampleBuffer->UnlockInput(&room, 0);
    c.bitPtr = end;
    c.bitOffset = 0;
}

} // namespace UMC
