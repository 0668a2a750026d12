#include "umc/h263/H263Bitstream.h"

#include <algorithm>
#include <vector>

#include "platform/ipp/VideoCodingResync.h"
#include "umc/h263/H263MacroblockTools.h"

namespace UMC {

namespace {

const int kFormatWidth[6] = {0, 128, 176, 352, 704, 1408};
const int kFormatHeight[6] = {0, 96, 144, 288, 576, 1152};

// Start-code searches bound by the data.
const uint8_t* DataEnd(const H263DecoderState& s) { return s.bufferStart + s.bufferSize; }

void ClearOptions(H263PictureOptions& o) { o = H263PictureOptions{}; }

} // namespace

void H263SetInput(H263DecoderState& s, const uint8_t* data, uint32_t size)
{
    s.bufferStart = data;
    s.bufferSize = data ? size : 0;
    s.bits.readPos = data;
    s.bits.bitOffset = 0;
    s.bits.end = data ? data + size : nullptr;
}

void H263AlignToByte(H263DecoderState& s)
{
    if (s.bits.bitOffset != 0)
        ippSkipBits(s.bits, 8 - s.bits.bitOffset);
}

uint32_t H263BytesLeft(const H263DecoderState& s)
{
    if (!s.bits.readPos || s.bits.readPos >= DataEnd(s))
        return 0;
    return static_cast<uint32_t>(DataEnd(s) - s.bits.readPos);
}

const uint8_t* H263FindPictureStartCode(const H263DecoderState& s)
{
    const uint32_t left = H263BytesLeft(s);
    if (left < 4)
        return nullptr;
    const uint8_t* p = s.bits.readPos;
    for (uint32_t i = 0; i + 4 <= left; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && (p[i + 2] & 0xFC) == 0x80)
            return p + i;
    return nullptr;
}

int H263SeekPictureStartCode(H263DecoderState& s)
{
    H263AlignToByte(s);
    if (const uint8_t* p = H263FindPictureStartCode(s)) {
        s.bits.readPos = p;
        s.bits.bitOffset = 0;
        return 1;
    }
    if (s.bufferSize >= 3) {
        const uint8_t* tail = DataEnd(s) - 3;
        if (tail > s.bits.readPos)
            s.bits.readPos = tail;
    }
    s.bits.bitOffset = 0;
    return 0;
}

int H263SeekResyncMarker(H263DecoderState& s)
{
    if (!s.bits.readPos)
        return 0;
    return ippFindShortHeaderSync(s.bits, s.bufferStart, DataEnd(s), true);
}

int H263DecodeRPRHeader(H263DecoderState& s)
{
    if (s.pictureType != H263_EP) {
        for (H263Vector& v : s.warp) {
            int x = 0, y = 0;
            H263DecodeMVDRvlc(s, &x, &y);
            v.x = static_cast<int16_t>(x);
            v.y = static_cast<int16_t>(y);
        }
        s.fillMode = H263GetBits(s, 2);
        if (s.fillMode == 0) {
            s.fillY = H263GetBits(s, 8);
            s.fillCb = H263GetBits(s, 9) & 0xFF;
            s.fillCr = H263GetBits(s, 9) & 0xFF;
        }
        if (s.layer <= 1)
            for (int i = 0; i < 4; ++i)
                s.baseWarp[i] = s.warp[i];
        else if (s.layerFrames[s.layer])
            for (int i = 0; i < 4; ++i)
                s.layerFrames[s.layer]->warp[i] = s.warp[i];
        return H263_OK;
    }
    // Enhancement pictures refine the reference layer's vectors by one bit each; fill mode
    // and colour stay those of the previous resampled picture.
    const H263Vector* from = s.baseWarp;
    if (s.refLayer > 1 && s.refLayer <= 15 && s.layerFrames[s.refLayer])
        from = s.layerFrames[s.refLayer]->warp;
    const uint32_t b = H263GetBits(s, 8);
    for (int i = 0; i < 4; ++i) {
        int x = from[i].x, y = from[i].y;
        if (s.layerScaling != 4)
            x *= 2;
        if (s.layerScaling != 3)
            y *= 2;
        x += (b >> (7 - 2 * i)) & 1;
        y += (b >> (6 - 2 * i)) & 1;
        s.warp[i].x = static_cast<int16_t>(x);
        s.warp[i].y = static_cast<int16_t>(y);
    }
    if (s.layer > 1 && s.layer <= 15 && s.layerFrames[s.layer])
        for (int i = 0; i < 4; ++i)
            s.layerFrames[s.layer]->warp[i] = s.warp[i];
    s.fillMode = s.prevFillMode;
    s.fillY = s.prevFill[0], s.fillCb = s.prevFill[1], s.fillCr = s.prevFill[2];
    return H263_OK;
}

int H263DecodePictureHeader(H263DecoderState& s)
{
    if (ippBitsLeft(s.bits) < 22 + 8 + 8 + 5)
        return H263_BAD_HEADER;
    H263SkipBits(s, 22);
    s.sliceFormOfPicture = 0;
    s.prevTr = static_cast<uint32_t>(s.tr);
    s.tr = static_cast<int32_t>(H263GetBits(s, 8));
    const uint32_t ptype = H263GetBits(s, 8);
    if ((ptype >> 6) != 2)
        return H263_BAD_HEADER;
    s.splitScreen = (ptype >> 5) & 1;
    s.documentCamera = (ptype >> 4) & 1;
    s.freezeRelease = (ptype >> 3) & 1;
    const uint32_t format = ptype & 7;
    if (format == 0 || format == 6)
        return H263_BAD_HEADER;
    s.prevCustomPcf = s.customPcf;
    s.prevClockConversion = s.clockConversion;
    s.prevClockDivisor = s.clockDivisor;

    uint32_t umv = 0, sac = 0, ap = 0, pb = 0, rpr = 0, rru = 0;
    if (format != 7) {
        s.plusType = 0;
        s.roundingType = 0;
        const uint32_t bits = H263GetBits(s, 5);
        s.pictureType = (bits >> 4) & 1;
        umv = (bits >> 3) & 1;
        sac = (bits >> 2) & 1;
        ap = (bits >> 1) & 1;
        pb = bits & 1;
        if (pb)
            s.pictureType = H263_PB;
        ClearOptions(s.layerOptions[1]);
        ClearOptions(s.options);
        s.customWidth = kFormatWidth[format];
        s.customHeight = kFormatHeight[format];
        s.width = s.customWidth;
        s.height = s.customHeight;
        s.layer = 1;
        s.customPcf = 0;
        // Enhancement layers scale from the base layer's size.
        s.layerFormat[1].width = s.width;
        s.layerFormat[1].height = s.height;
    } else {
        s.plusType = 1;
        s.ufep = static_cast<int32_t>(H263GetBits(s, 3));
        if (s.ufep > 1)
            s.ufep = 1;
        H263PictureOptions o;
        uint32_t sourceFormat = 0;
        if (s.ufep == 1) {
            const uint32_t opp = H263GetBits(s, 18);
            sourceFormat = opp >> 15;
            if (sourceFormat == 0 || sourceFormat == 7)
                return H263_BAD_HEADER;
            s.customPcf = (opp >> 14) & 1;
            o.umv = (opp >> 13) & 1;
            o.sac = (opp >> 12) & 1;
            o.ap = (opp >> 11) & 1;
            o.aic = (opp >> 10) & 1;
            o.deblocking = (opp >> 9) & 1;
            o.sliceStructured = (opp >> 8) & 1;
            o.rps = (opp >> 7) & 1;
            o.isd = (opp >> 6) & 1;
            o.aiv = (opp >> 5) & 1;
            o.modifiedQuant = (opp >> 4) & 1;
        }
        const uint32_t mpp = H263GetBits(s, 9);
        const uint32_t type = mpp >> 6;
        if (type > 5)
            return H263_BAD_HEADER;
        s.pictureType = type;
        rpr = (mpp >> 5) & 1;
        rru = (mpp >> 4) & 1;
        s.roundingType = (mpp >> 3) & 1;
        s.cpm = H263GetBit(s);
        if (s.cpm)
            s.psbi = H263GetBits(s, 2);
        int width = s.customWidth, height = s.customHeight;
        int32_t parCode = s.parCode;
        uint32_t parWidth = s.parWidth, parHeight = s.parHeight;
        if (s.ufep == 1) {
            if (sourceFormat == 6) {
                const uint32_t cpfmt = H263GetBits(s, 23);
                parCode = static_cast<int32_t>(cpfmt >> 19);
                width = static_cast<int>(((cpfmt >> 10) & 0x1FF) + 1) * 4;
                height = static_cast<int>(cpfmt & 0x1FF) * 4; // 0 is read as it stands
                if (parCode == 15) {
                    parWidth = H263GetBits(s, 8);
                    parHeight = H263GetBits(s, 8);
                    if (parWidth == 0 || parHeight == 0)
                        return H263_BAD_HEADER;
                }
            } else {
                width = kFormatWidth[sourceFormat];
                height = kFormatHeight[sourceFormat];
            }
            if (s.customPcf) {
                s.clockConversion = static_cast<int32_t>(H263GetBit(s));
                s.clockDivisor = static_cast<int32_t>(H263GetBits(s, 7));
                if (s.clockDivisor == 0)
                    return H263_BAD_HEADER;
            }
        }
        if (s.customPcf)
            s.tr += static_cast<int32_t>(H263GetBits(s, 2)) * 256;
        if (s.ufep == 1 && o.umv) {
            if (H263GetBit(s))
                s.uui = 0;
            else if (H263GetBit(s))
                s.uui = 1;
            else
                return H263_BAD_HEADER;
        }
        if (s.ufep == 1 && o.sliceStructured)
            s.sss = H263GetBits(s, 2);
        const bool scalable = type == H263_B || type == H263_EI || type == H263_EP;
        if (scalable) {
            const int layer = static_cast<int>(H263GetBits(s, 4));
            if (layer == 0)
                return H263_BAD_HEADER;
            s.layer = layer;
            if (s.ufep == 1) {
                const int ref = static_cast<int>(H263GetBits(s, 4));
                if (ref == 0)
                    return H263_BAD_HEADER;
                s.refLayer = ref;
                s.refLayerOf[layer] = static_cast<uint32_t>(ref);
                const H263LayerFormat& rf = s.layerFormat[ref];
                const bool sameW = rf.width == width, sameH = rf.height == height;
                if (sameW && sameH)
                    s.layerScaling = type == H263_B ? 1 : 2;
                else if (sameH)
                    s.layerScaling = 3;
                else if (sameW)
                    s.layerScaling = 4;
                else
                    s.layerScaling = 5;
            } else {
                s.refLayer = static_cast<int32_t>(s.refLayerOf[layer]);
                if (type == H263_B) {
                    if (s.lastType[layer] == H263_B) {
                        s.refLayer = static_cast<int32_t>(s.bRefLayer[layer]);
                    } else {
                        s.bRefLayer[layer] = static_cast<uint32_t>(layer);
                        s.refLayer = layer;
                    }
                }
            }
        } else {
            s.layer = 1;
        }
        const H263PictureOptions& active = s.ufep == 1 ? o : s.layerOptions[s.layer];
        if (active.rps) {
            if (s.ufep == 1) {
                s.rpsmf = static_cast<int32_t>(H263GetBits(s, 3));
                if (s.rpsmf < 4)
                    return H263_BAD_HEADER;
            }
            if (H263GetBit(s))
                s.trp = H263GetBits(s, 10);
            if (!H263GetBit(s)) {
                if (!H263GetBit(s))
                    return H263_BAD_HEADER;
            }
        }
        if (rpr) {
            const uint32_t wda = H263GetBits(s, 2);
            if (wda < 2)
                return H263_BAD_HEADER;
            s.warpAccuracy = static_cast<int32_t>(wda & 1);
            H263DecodeRPRHeader(s);
        }
        H263LayerFormat& lf = s.layerFormat[s.layer];
        if (s.ufep == 1) {
            s.options = o;
            s.layerOptions[s.layer] = o;
            s.parCode = parCode;
            s.parWidth = parWidth;
            s.parHeight = parHeight;
            s.customWidth = width;
            s.customHeight = height;
            lf = {parCode, parWidth, parHeight, width, height, s.layerScaling};
        } else {
            s.options = s.layerOptions[s.layer];
            if (lf.width > 0) { // a full header of the layer was read
                s.parCode = lf.parCode;
                s.parWidth = lf.parWidth;
                s.parHeight = lf.parHeight;
                s.customWidth = lf.width;
                s.customHeight = lf.height;
                if (scalable)
                    s.layerScaling = lf.layerScaling;
            }
        }
        s.width = s.customWidth;
        s.height = s.customHeight;
        if (s.width <= 0)
            return H263_BAD_HEADER; // UFEP 0 before any full header of the layer
        // A height of 0 (PHI 0) stands; the picture decoders have no lines to decode.
    }
    if (s.width > kH263MaxWidth || s.height > kH263MaxHeight)
        return H263_BAD_HEADER;
    // Rectangular slices (their headers carry a width) are not decoded: such a picture is
    // refused rather than misread. Arbitrary slice order is refused slice by slice, where a
    // slice really comes before one already decoded.
    if (s.options.sliceStructured && (s.sss & kH263RectangularSlices))
        return H263_UNSUPPORTED;

    s.umv = umv, s.sac = sac, s.advancedPrediction = ap, s.pbFrames = pb, s.rpr = rpr, s.rru = rru;
    H263PictureOptions& o = s.options;
    switch (s.pictureType) {
    case H263_I:
        o.umv = o.ap = o.aiv = 0;
        s.umv = s.advancedPrediction = s.rpr = s.rru = 0;
        break;
    case H263_B:
        o.ap = o.deblocking = o.sac = 0;
        s.sac = 0;
        break;
    case H263_EI:
        o.umv = o.sac = o.ap = o.aiv = 0;
        s.umv = s.sac = s.advancedPrediction = s.rpr = s.rru = 0;
        break;
    case H263_EP:
        o.ap = o.sac = 0;
        s.advancedPrediction = s.sac = 0;
        break;
    default:
        break;
    }
    s.quant = static_cast<int32_t>(H263GetBits(s, 5));
    if (!s.plusType) {
        s.cpm = H263GetBit(s);
        if (s.cpm)
            s.psbi = H263GetBits(s, 2);
    }
    if (s.pictureType == H263_PB || s.pictureType == H263_IMPROVED_PB) {
        s.trb = H263GetBits(s, s.customPcf ? 5 : 3);
        s.dbquant = H263GetBits(s, 2);
    }
    // PEI / PSUPP; bounded by the data.
    while (H263GetBit(s)) {
        if (H263Exhausted(s))
            return H263_BAD_HEADER;
        H263SkipBits(s, 8);
    }
    if (s.options.sliceStructured) {
        // The first slice's header is cut short: its address only.
        H263SkipBits(s, 1);
        s.sliceAddress = static_cast<int32_t>(H263GetBits(s, H263MbaLength(((s.width + 15) / 16) * ((s.height + 15) / 16))));
        H263SkipBits(s, 1);
    }
    if (H263Exhausted(s))
        return H263_BAD_HEADER;
    if (s.quant == 0)
        s.quant = 1; // a zero step would make every coefficient vanish; take the finest

    if (!s.rru) {
        s.mbWidth = (s.width + 15) / 16;
        s.mbHeight = (s.height + 15) / 16;
        if (s.height <= 400)
            s.mbRowsPerGob = 1;
        else if (s.height <= 800)
            s.mbRowsPerGob = 2;
        else
            s.mbRowsPerGob = 4;
    } else {
        s.mbWidth = (s.width + 31) / 32;
        s.mbHeight = (s.height + 31) / 32;
        s.mbRowsPerGob = s.height <= 800 ? 1 : 2;
        // The update's macroblocks are read as 16x16 ones and not enlarged, so the picture
        // decoded is the area they cover, not the announced one: the frames hold no more.
        s.width = std::min(s.width, 16 * s.mbWidth);
        s.height = std::min(s.height, 16 * s.mbHeight);
    }
    s.gobCount = (s.mbHeight + s.mbRowsPerGob - 1) / s.mbRowsPerGob;
    return H263_OK;
}

int H263MbaLength(int mbCount)
{
    if (mbCount <= 48)
        return 6;
    if (mbCount <= 99)
        return 7;
    if (mbCount <= 396)
        return 9;
    if (mbCount <= 1584)
        return 11;
    if (mbCount <= 6336)
        return 13;
    return 14;
}

bool H263AtSliceStart(const H263DecoderState& s)
{
    IppBitReader r = s.bits;
    if (r.bitOffset) {
        const int stuffing = 8 - r.bitOffset;
        if (ippPeekBits(r, stuffing) != 0)
            return false;
        ippSkipBits(r, stuffing);
    }
    return ippBitsLeft(r) >= 17 && ippPeekBits(r, 17) == 1;
}

bool H263SliceHeaderFollows(const H263DecoderState& s)
{
    if (!H263AtSliceStart(s))
        return false;
    IppBitReader r = s.bits;
    if (r.bitOffset)
        ippSkipBits(r, 8 - r.bitOffset);
    return ippBitsLeft(r) >= 18 && ippPeekBits(r, 18) == 3; // SEPB1; a picture start code has 0 there
}

namespace {

constexpr int8_t kWithSecondMarker = 1, kWithoutSecondMarker = 2, kFormPerHeader = 3;

// The ten bits after an 11-bit slice address read both ways: with SEPB2 (1, SQUANT, SEPB3,
// GFID) and without it (SQUANT, SEPB3, GFID). Each gives the GFID it reads, or -1 when the
// bits do not fit that form (a marker of 0 or a SQUANT of 0).
struct SliceTail {
    int gfidWith = -1, gfidWithout = -1;
};

SliceTail ReadSliceTail(uint32_t n)
{
    SliceTail t;
    if ((n >> 9) == 1 && ((n >> 4) & 31) != 0 && ((n >> 3) & 1) == 1)
        t.gfidWith = static_cast<int>((n >> 1) & 3);
    if (((n >> 5) & 31) != 0 && ((n >> 4) & 1) == 1)
        t.gfidWithout = static_cast<int>((n >> 2) & 3);
    return t;
}

// The form of the slice headers of a 1584-macroblock picture, from the header at the
// reader (just after its address) and the picture's later slice headers, found by their
// byte-aligned start codes (00 00, then SEPB1 = 1) up to the next picture start code. Every
// slice header of a picture carries the same GFID, so a form fits the picture when each of
// its headers fits it with one GFID. Where both forms fit (one header, or headers that
// agree either way), the form an earlier picture of the stream settled is taken (an encoder
// writes one form), else ffmpeg's, with SEPB2. Where neither fits (damage), each header is
// read on its own.
int8_t PictureSliceForm(H263DecoderState& s, int mbCount)
{
    std::vector<SliceTail> tails{ReadSliceTail(H263PeekBits(s, 10))};
    const uint8_t* end = s.bits.end;
    for (const uint8_t* p = s.bits.readPos + 1; p + 3 <= end; ++p) {
        if (p[0] != 0 || p[1] != 0 || !(p[2] & 0x80))
            continue;
        if (!(p[2] & 0x40))
            break; // the next picture
        IppBitReader r{p, 0, end};
        ippSkipBits(r, 18 + (s.cpm ? 4 : 0));
        if (static_cast<int>(ippReadBits(r, 11)) >= mbCount)
            continue; // no slice header after all
        tails.push_back(ReadSliceTail(ippPeekBits(r, 10)));
        p += 2;
    }
    auto fits = [&](int SliceTail::*gfid) {
        for (const SliceTail& t : tails)
            if (t.*gfid < 0 || t.*gfid != tails.front().*gfid)
                return false;
        return true;
    };
    const bool with = fits(&SliceTail::gfidWith), without = fits(&SliceTail::gfidWithout);
    if (with != without) {
        s.sliceFormOfStream = with ? kWithSecondMarker : kWithoutSecondMarker;
        return s.sliceFormOfStream;
    }
    if (!with)
        return kFormPerHeader;
    return s.sliceFormOfStream ? s.sliceFormOfStream : kWithSecondMarker;
}

// Whether the emulation bit SEPB2 follows the slice address. It guards addresses longer
// than 11 bits (pictures of more than 1584 macroblocks), whose zeros could run on into
// SQUANT's and form a start code. ffmpeg writes and reads it from 1584 macroblocks on: at
// exactly 1584, where the address has 11 bits, the picture's slice headers tell the two
// forms apart (above); a header read on its own takes the form its bits fit, and ffmpeg's
// where both fit.
bool SliceHasSecondMarker(H263DecoderState& s, int mbCount)
{
    if (mbCount != 1584)
        return mbCount > 1584;
    if (!s.sliceFormOfPicture)
        s.sliceFormOfPicture = PictureSliceForm(s, mbCount);
    if (s.sliceFormOfPicture != kFormPerHeader)
        return s.sliceFormOfPicture == kWithSecondMarker;
    const SliceTail t = ReadSliceTail(H263PeekBits(s, 10));
    return t.gfidWith >= 0 || t.gfidWithout < 0;
}

// Slice header after its start code: the address of its first macroblock and SQUANT.
int DecodeSliceFields(H263DecoderState& s)
{
    const int mbCount = s.mbWidth * s.mbHeight;
    const int n = H263MbaLength(mbCount);
    H263SkipBits(s, 1); // SEPB1
    if (s.cpm)
        s.gsbi = static_cast<int32_t>(H263GetBits(s, 4));
    s.sliceAddress = static_cast<int32_t>(H263GetBits(s, n));
    if (SliceHasSecondMarker(s, mbCount))
        H263SkipBits(s, 1); // SEPB2
    const int q = static_cast<int>(H263GetBits(s, 5));
    s.quant = q == 0 ? 1 : q;
    H263SkipBits(s, 1); // SEPB3
    s.gfid = static_cast<int32_t>(H263GetBits(s, 2));
    return 1;
}

} // namespace

int H263DecodeGOBHeader(H263DecoderState& s)
{
    const uint32_t w = H263PeekBits(s, 17);
    if (w > 1)
        return 0;
    if (w == 1) {
        H263SkipBits(s, 17);
    } else {
        // Stuffed before the marker: its final 1 is the top bit of a later byte.
        const uint8_t* q = s.bits.readPos + (s.bits.bitOffset + 7) / 8 + 2;
        if (q >= s.bits.end || !(*q & 0x80))
            return -1;
        s.bits.readPos = q;
        s.bits.bitOffset = 1;
    }
    if (s.options.sliceStructured)
        return DecodeSliceFields(s);
    s.gobNumber = static_cast<int32_t>(H263GetBits(s, 5));
    if (s.gobNumber > 30)
        return 1;
    if (s.cpm)
        s.gsbi = static_cast<int32_t>(H263GetBits(s, 2));
    s.gfid = static_cast<int32_t>(H263GetBits(s, 2));
    const int q = static_cast<int>(H263GetBits(s, 5));
    s.quant = q == 0 ? 1 : q;
    return 1;
}

} // namespace UMC
