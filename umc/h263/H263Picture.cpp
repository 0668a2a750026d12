#include "umc/h263/H263Picture.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace UMC {

namespace {

bool SameGeometry(const H263Frame& f, const H263DecoderState& s)
{
    return f.memId != 0 && f.mbWidth == s.mbWidth && f.mbHeight == s.mbHeight;
}

void ResizeStore(H263DecoderState& s)
{
    const size_t mbs = static_cast<size_t>(s.mbWidth) * static_cast<size_t>(s.mbHeight);
    if (s.mbInfo.size() != mbs)
        s.mbInfo.assign(mbs, H263MacroblockInfo{});
    s.rowFlags.assign(static_cast<size_t>(s.mbHeight), 0);
    s.intraPredictors.assign(static_cast<size_t>(s.mbWidth + 1) * 6, H263IntraPredictor{});
}

} // namespace

int H263InitDecoder(H263DecoderState& s, int mbWidth, int mbHeight)
{
    s.clockRate = kH263ClockRate;
    s.pictureCount = 0;
    if (mbWidth < 1)
        mbWidth = s.mbWidth;
    if (mbHeight < 1)
        mbHeight = s.mbHeight;
    if (mbWidth < 1 || mbHeight < 1 || mbWidth * 16 > kH263MaxWidth || mbHeight * 16 > kH263MaxHeight)
        return H263_FAIL;
    s.mbWidth = mbWidth;
    s.mbHeight = mbHeight;
    for (H263Frame* f : {&s.current, &s.reference, &s.bFrame, &s.spare}) {
        f->mbWidth = mbWidth;
        f->mbHeight = mbHeight;
        f->width = s.width;
        f->height = s.height;
    }
    try {
        ResizeStore(s);
    } catch (...) {
        return H263_FAIL;
    }
    return H263_OK;
}

int H263FreeDecoder(H263DecoderState& s)
{
    s.pictureCount = 0;
    s.mbInfo = {};
    s.rowFlags = {};
    s.intraPredictors = {};
    return H263_OK;
}

int H263PrepareFrames(H263DecoderState& s)
{
    s.sizeChanged = 0;
    int flags = 0;
    switch (s.pictureType) {
    case H263_I:
        // The reference frame becomes the current one.
        if (!SameGeometry(s.reference, s) && s.pictureCount > 0)
            flags |= H263_NEED_REFERENCE;
        if (s.pictureCount == 0 && !SameGeometry(s.current, s))
            flags |= H263_NEED_CURRENT;
        break;
    case H263_P:
        // The previous picture is the prediction; another size would need resampling.
        if (s.pictureCount == 0 || !SameGeometry(s.current, s) || s.rpr)
            return H263_FAIL;
        if (!SameGeometry(s.reference, s))
            flags |= H263_NEED_REFERENCE;
        break;
    case H263_PB:
    case H263_IMPROVED_PB:
        if (s.pictureCount == 0 || !SameGeometry(s.current, s) || s.rpr)
            return H263_FAIL;
        if (!SameGeometry(s.reference, s))
            flags |= H263_NEED_REFERENCE;
        if (!SameGeometry(s.heldReference ? s.spare : s.bFrame, s))
            flags |= s.heldReference ? H263_NEED_SPARE : H263_NEED_BFRAME;
        break;
    case H263_B:
        // Base-layer B pictures between two references of the same size.
        if (s.layer != 1 || s.pictureCount < 2 || s.rpr || !SameGeometry(s.current, s) ||
            !SameGeometry(s.reference, s))
            return H263_FAIL;
        if (!SameGeometry(s.heldReference ? s.spare : s.bFrame, s))
            flags |= s.heldReference ? H263_NEED_SPARE : H263_NEED_BFRAME;
        break;
    default:
        // The pictures of enhancement layers are not decoded.
        return H263_FAIL;
    }
    try {
        ResizeStore(s);
    } catch (...) {
        return H263_FAIL;
    }
    return flags;
}

void H263PadFrame(H263Frame& f)
{
    if (!f.Usable())
        return;
    auto pad = [](uint8_t* origin, int w, int h, int border, int pitch) {
        for (int y = 0; y < h; ++y) {
            uint8_t* row = origin + y * pitch;
            std::memset(row - border, row[0], static_cast<size_t>(border));
            std::memset(row + w, row[w - 1], static_cast<size_t>(border));
        }
        const uint8_t* first = origin - border;
        const uint8_t* last = origin + (h - 1) * pitch - border;
        for (int y = 1; y <= border; ++y) {
            std::memcpy(origin - y * pitch - border, first, static_cast<size_t>(w + 2 * border));
            std::memcpy(origin + (h - 1 + y) * pitch - border, last, static_cast<size_t>(w + 2 * border));
        }
    };
    pad(f.y, f.mbWidth * 16, f.mbHeight * 16, 16, f.yPitch);
    pad(f.cb, f.mbWidth * 8, f.mbHeight * 8, 8, f.cbPitch);
    pad(f.cr, f.mbWidth * 8, f.mbHeight * 8, 8, f.crPitch);
}

void H263CopyMacroblocks(const H263Frame& from, H263Frame& to, int mbWidth, int row, int column, int count)
{
    if (!from.Usable() || !to.Usable() || count <= 0 || mbWidth <= 0)
        return;
    const int rows = std::min(from.mbHeight, to.mbHeight), columns = std::min(from.mbWidth, to.mbWidth);
    for (int n = 0; n < count; ++n) {
        const int r = row + (column + n) / mbWidth, c = (column + n) % mbWidth;
        if (r >= to.mbHeight)
            break;
        if (r >= rows || c >= columns || r < 0)
            continue; // no such macroblock in the source: the target keeps what it has
        for (int y = 0; y < 16; ++y)
            std::memcpy(to.y + (16 * r + y) * to.yPitch + 16 * c, from.y + (16 * r + y) * from.yPitch + 16 * c, 16);
        for (int y = 0; y < 8; ++y) {
            std::memcpy(to.cb + (8 * r + y) * to.cbPitch + 8 * c, from.cb + (8 * r + y) * from.cbPitch + 8 * c, 8);
            std::memcpy(to.cr + (8 * r + y) * to.crPitch + 8 * c, from.cr + (8 * r + y) * from.crPitch + 8 * c, 8);
        }
    }
}

int H263DecodePicture(H263DecoderState& s)
{
    if (s.heldOutput > 0) {
        s.outputFrame = &s.reference;
        --s.heldOutput;
        return H263_OK;
    }
    // Time in clock ticks from the temporal references.
    const bool bPicture = s.pictureType == H263_B;
    int64_t d = 0;
    if (s.pictureCount != 0) {
        d = s.tr - static_cast<int64_t>(s.refTr[bPicture ? 0 : 1]);
        if (d < 0)
            d += s.customPcf ? 1024 : 256;
    }
    const int64_t tick =
        s.prevClockDivisor != 0 ? static_cast<int64_t>(s.prevClockDivisor) * (1000 + s.prevClockConversion) : 60060;
    if (bPicture) {
        const int64_t time = static_cast<int32_t>(d * tick) + s.pictureTimes[0];
        const int64_t trb = time - s.baseRefTimes[0], trd = s.baseRefTimes[1] - s.baseRefTimes[0];
        if (s.heldReference)
            std::swap(s.spare, s.bFrame);
        if (!s.bFrame.Usable() || !s.current.Usable() || !s.reference.Usable())
            return H263_FAIL;
        const int result = H263DecodeBPicture(s, s.reference, s.current, s.bFrame, trb, trd);
        H263PadFrame(s.bFrame);
        s.bFrame.type = H263_B;
        s.bFrame.time = time;
        s.bFrame.width = s.width;
        s.bFrame.height = s.height;
        if (!s.heldReference) {
            s.outputFrame = &s.bFrame;
        } else {
            if (s.bFrame.time < s.spare.time)
                std::swap(s.bFrame, s.spare);
            s.outputFrame = &s.spare;
        }
        s.lastType[1] = H263_B;
        return result;
    }
    const int64_t time = static_cast<int32_t>(d * tick) + s.pictureTimes[1];
    const bool pb = s.pictureType == H263_PB || s.pictureType == H263_IMPROVED_PB;
    if (pb)
        s.bPartTime = static_cast<int32_t>(static_cast<int64_t>(s.trb) * tick) + s.pictureTimes[1];
    s.currentTime = time;
    s.refTr[0] = s.refTr[1];
    s.refTr[1] = static_cast<uint32_t>(s.tr);
    s.pictureTimes[0] = s.pictureTimes[1];
    s.pictureTimes[1] = time;

    if (s.pictureCount != 0 && pb) {
        std::swap(s.reference, s.current);
        if (s.heldReference == 0) {
            s.outputFrame = &s.reference;
            ++s.heldReference;
        } else {
            std::swap(s.bFrame, s.spare);
            s.outputFrame = &s.spare;
            ++s.heldOutput;
        }
    } else if (s.pictureCount != 0) {
        std::swap(s.reference, s.current);
        if (s.heldReference == 0) {
            s.outputFrame = &s.reference;
        } else {
            s.outputFrame = &s.bFrame;
            --s.heldReference;
            ++s.heldOutput;
        }
    } else {
        s.outputFrame = nullptr;
    }
    if (!s.current.Usable())
        return H263_FAIL;
    int result;
    if (s.pictureType == H263_I) {
        result = H263DecodeIPicture(s);
    } else {
        s.predictionRef = &s.reference;
        result = H263DecodePPicture(s, s.reference);
    }
    H263PadFrame(s.current);
    s.current.type = s.pictureType;
    s.current.time = time;
    s.current.width = s.width;
    s.current.height = s.height;
    if (pb) {
        s.bFrame.type = s.pictureType;
        s.bFrame.time = s.bPartTime;
        s.bFrame.width = s.width;
        s.bFrame.height = s.height;
        H263PadFrame(s.bFrame);
    }
    s.baseRefTimes[0] = s.baseRefTimes[1];
    s.baseRefTimes[1] = time;
    s.lastType[1] = s.pictureType;
    return result;
}

} // namespace UMC
