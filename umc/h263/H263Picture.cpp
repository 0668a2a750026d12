/*
 * Takes one picture from parsed header to finished frame, using the shared decoder state
 * throughout. H263PrepareFrames first checks that the references the picture type needs exist and
 * returns flags for the frame slots that lack the right macroblock grid. Once those are made,
 * H263DecodePicture works out the time stamps, swaps frame slots, warps references of another
 * size, calls the decoder for the picture type, then pads and labels the result. Preparation has
 * to run first for the same picture, because it sets sizeChanged and tests the slots as they stand
 * before the swaps.
 */
#include "umc/h263/H263Picture.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ipp/VideoCodingH263Resample.h"

namespace UMC {

namespace {

// Compares macroblock counts only, so a frame can be reused when the pixel size changes within the
// same grid: widths 170 and 176 both need 11 macroblocks. A memId of 0 counts as no frame.
bool SameGeometry(const H263Frame& f, const H263DecoderState& s)
{
    return f.memId != 0 && f.mbWidth == s.mbWidth && f.mbHeight == s.mbHeight;
}

// The sizes differ by exactly a factor of two in both directions: down (source twice the
// destination) or up.
bool Halved(const H263Frame& big, const H263Frame& small)
{
    // The macroblock counts are tested too because the factor-two paths work on macroblock-aligned
    // planes. Width 40 against 20 halves in pixels, but gives 3 macroblocks against 2, so it does
    // not qualify.
    return big.width == 2 * small.width && big.height == 2 * small.height && big.mbWidth == 2 * small.mbWidth &&
           big.mbHeight == 2 * small.mbHeight;
}

// Stricter than SameGeometry: 170 and 176 share a grid but are different picture sizes, so a
// reference of one must be resampled to predict the other.
bool SamePictureSize(const H263Frame& f, const H263DecoderState& s)
{
    return SameGeometry(f, s) && f.width == s.width && f.height == s.height;
}

// Without resampling in the header, a reference of another size is resampled implicitly:
// zero warping vectors and clip fill.
void SetImplicitResampling(H263DecoderState& s)
{
    // Callers reach this only when the header carries no resampling of its own, so
    // H263DecodePicture recognises the implicit case as sizeChanged without rpr.
    s.sizeChanged = 1;
    s.warpAccuracy = 3;
    s.fillMode = 3;
    for (H263Vector& v : s.warp)
        v = H263Vector{};
}

void ResizeStore(H263DecoderState& s)
{
    // The macroblock records are reset only when their number changes. Otherwise they survive from
    // the previous picture, which is what lets a B picture find co-located vectors in them.
    const size_t mbs = static_cast<size_t>(s.mbWidth) * static_cast<size_t>(s.mbHeight);
    if (s.mbInfo.size() != mbs)
        s.mbInfo.assign(mbs, H263MacroblockInfo{});
    // Unlike the macroblock records, the row flags and intra predictors start fresh for each
    // prepared picture. The predictor row has one column more than the picture, with six entries
    // per column: 11 macroblocks give 72 entries.
    s.rowFlags.assign(static_cast<size_t>(s.mbHeight), 0);
    s.intraPredictors.assign(static_cast<size_t>(s.mbWidth + 1) * 6, H263IntraPredictor{});
}

} // namespace

bool H263BReferences(const H263DecoderState& s, const H263Frame*& forward, const H263Frame*& backward)
{
    // Both numbers index layerFrames, so the range has to be checked before the lookups here and
    // in the callers. On a false result the output pointers may be untouched or already set, so
    // only the return value counts.
    if (s.layer < 1 || s.layer > 15 || s.refLayer < 1 || s.refLayer > 15)
        return false;
    // Layer 1 keeps its frames directly in the state. After the swap in H263DecodePicture,
    // reference holds the older picture and current the newer one.
    if (s.refLayer == 1) {
        if (s.pictureCount < 2)
            return false;
        forward = &s.reference;
        backward = &s.current;
    } else {
        const H263LayerFrames* set = s.layerFrames[s.refLayer].get();
        if (!set || set->pictureCount < 2)
            return false;
        // Frame b is the older one, because a and b are swapped before each new layer picture is
        // decoded into a.
        forward = &set->b;
        backward = &set->a;
    }
    return forward->Usable() && backward->Usable();
}

int H263InitDecoder(H263DecoderState& s, int mbWidth, int mbHeight)
{
    s.clockRate = kH263ClockRate;
    s.pictureCount = 0;
    // A dimension below 1 means "keep the stored one", so the decoder can be restarted without
    // repeating its size.
    if (mbWidth < 1)
        mbWidth = s.mbWidth;
    if (mbHeight < 1)
        mbHeight = s.mbHeight;
    // Tested before the new size is stored: a refused size leaves mbWidth and mbHeight as they
    // were, although the clock rate and picture count are already reset.
    if (mbWidth < 1 || mbHeight < 1 || mbWidth * 16 > kH263MaxWidth || mbHeight * 16 > kH263MaxHeight)
        return H263_FAIL;
    s.mbWidth = mbWidth;
    s.mbHeight = mbHeight;
    // Only dimensions are recorded here; plane memory is not touched.
    for (H263Frame* f : {&s.current, &s.reference, &s.bFrame, &s.spare}) {
        f->mbWidth = mbWidth;
        f->mbHeight = mbHeight;
        f->width = s.width;
        f->height = s.height;
    }
    // An allocation failure is turned into a status code, since callers test the result and do not
    // expect an exception.
    try {
        ResizeStore(s);
    } catch (...) {
        return H263_FAIL;
    }
    return H263_OK;
}

// Empties the per-macroblock stores but leaves frames and layer sets alone. With the picture count
// at 0, H263PrepareFrames refuses P and PB pictures until a new start has been made.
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
    // Cleared for each picture, as the previous one may have set it; a stale value would make
    // H263DecodePicture warp a reference that already fits.
    s.sizeChanged = 0;
    if (s.mbWidth < 1 || s.mbHeight < 1)
        return H263_FAIL; // a picture without lines (PHI 0): nothing to decode or show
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
    case H263_PB:
    case H263_IMPROVED_PB: {
        // The previous picture is the prediction, resampled when the header asks for it or
        // when its size is another.
        if (s.pictureCount == 0 || !s.current.memId)
            return H263_FAIL;
        // A warp given in the header takes precedence; the implicit one would overwrite its
        // vectors and fill mode.
        if (!s.rpr && !SamePictureSize(s.current, s))
            SetImplicitResampling(s);
        if (s.rpr || s.sizeChanged) {
            // A P picture can borrow the spare frame for the warped reference. PB pictures need a
            // separate one, because spare may hold a B frame waiting to be shown while the new one
            // is written.
            H263Frame& target = s.pictureType == H263_P ? s.spare : s.resampled;
            if (!SameGeometry(target, s))
                flags |= s.pictureType == H263_P ? H263_NEED_SPARE : H263_NEED_RESAMPLED;
        }
        // The slot called reference now becomes current after the swap, so it is the one the new
        // picture will be written to.
        if (!SameGeometry(s.reference, s))
            flags |= H263_NEED_REFERENCE;
        if (s.pictureType == H263_P)
            break;
        // When a B frame is still held, bFrame and spare change places before decoding. The buffer
        // that will receive the new B frame is then the present spare.
        if (!SameGeometry(s.heldReference ? s.spare : s.bFrame, s))
            flags |= s.heldReference ? H263_NEED_SPARE : H263_NEED_BFRAME;
        break;
    }
    case H263_B: {
        // Between the two references of its reference layer: the earlier one is resampled
        // when the header asks for it or when its size is another; the later one, whose
        // warp no header describes, is resampled implicitly when its size is another.
        const H263Frame* forward = nullptr;
        const H263Frame* backward = nullptr;
        if (!H263BReferences(s, forward, backward))
            return H263_FAIL;
        if (!s.rpr && !SamePictureSize(*forward, s))
            SetImplicitResampling(s);
        const bool resample = s.rpr || s.sizeChanged;
        // The target only needs the right macroblock grid; its exact width and height are set when
        // it is resampled.
        if (!SamePictureSize(*backward, s) && !SameGeometry(s.resampledLater, s))
            flags |= H263_NEED_RESAMPLED_LATER;
        if (s.layer == 1) {
            if (!SameGeometry(s.heldReference ? s.spare : s.bFrame, s))
                flags |= s.heldReference ? H263_NEED_SPARE : H263_NEED_BFRAME;
            if (resample && !SameGeometry(s.resampled, s))
                flags |= H263_NEED_RESAMPLED;
            break;
        }
        H263LayerFrames* set = s.layerFrames[s.layer].get();
        if (!set) {
            // The value 0xF0 combines the four layer flags 0x10, 0x20, 0x40 and 0x80, so a single
            // request covers frames a to d.
            flags |= H263_NEED_LAYER_SET;
            break;
        }
        if (!SameGeometry(set->c, s))
            flags |= H263_NEED_LAYER_C;
        if (resample && !SameGeometry(set->d, s))
            flags |= H263_NEED_LAYER_D;
        break;
    }
    case H263_EI:
    case H263_EP: {
        // An enhancement layer starts at 2 and cannot refer to itself, as its own frames are being
        // rewritten while the reference is read.
        if (s.layer < 2 || s.layer > 15 || s.refLayer < 1 || s.refLayer > 15 || s.refLayer == s.layer)
            return H263_FAIL;
        // The reference layer must have a picture of the size this layer scales from.
        const H263Frame* up = nullptr;
        if (s.refLayer == 1) {
            if (s.pictureCount > 0)
                up = &s.current;
        } else if (s.layerFrames[s.refLayer] && s.layerFrames[s.refLayer]->pictureCount > 0) {
            up = &s.layerFrames[s.refLayer]->a;
        }
        if (!up || !up->memId)
            return H263_FAIL;
        // Scaling 3 doubles the width, 4 the height and 5 both; other values leave the size
        // unchanged.
        const int fx = (s.layerScaling == 3 || s.layerScaling == 5) ? 2 : 1;
        const int fy = (s.layerScaling == 4 || s.layerScaling == 5) ? 2 : 1;
        // With scaling 5, an 11 by 9 macroblock reference fits only a 22 by 18 picture.
        // H263UpsampleLayer relies on this, as it takes its size from the source alone.
        if (up->mbWidth * fx != s.mbWidth || up->mbHeight * fy != s.mbHeight)
            return H263_FAIL;
        H263LayerFrames* set = s.layerFrames[s.layer].get();
        if (!set) {
            if (s.pictureType == H263_EP)
                return H263_FAIL; // an EP picture needs the layer's previous picture
            flags |= H263_NEED_LAYER_SET;
            break;
        }
        if (s.pictureType == H263_EP) {
            // The layer's previous picture is the forward reference, resampled when the
            // header asks for it or when its size is another.
            if (set->pictureCount == 0 || !set->a.Usable())
                return H263_FAIL;
            if (!s.rpr && !SamePictureSize(set->a, s))
                SetImplicitResampling(s);
            if ((s.rpr || s.sizeChanged) && !SameGeometry(set->d, s))
                flags |= H263_NEED_LAYER_D;
        }
        // Frame b is checked because the swap at the start of decoding turns it into a, the frame
        // written to.
        if (!SameGeometry(set->b, s))
            flags |= H263_NEED_LAYER_B;
        // Frame c holds the interpolated reference. Without scaling, the reference layer's picture
        // is used directly and no copy is needed.
        if ((fx > 1 || fy > 1) && !SameGeometry(set->c, s))
            flags |= H263_NEED_LAYER_C;
        break;
    }
    default:
        return H263_FAIL;
    }
    // Reached only after the checks have passed, so a refused picture leaves the macroblock
    // records of the previous one intact.
    try {
        ResizeStore(s);
    } catch (...) {
        return H263_FAIL;
    }
    return flags;
}

void H263FillOutside(H263Frame& f, int width, int height, uint32_t fillMode, const uint8_t fill[3])
{
    if (!f.Usable())
        return;
    struct Plane {
        uint8_t* origin;
        int pitch, width, height, aligned, alignedHeight, value, mbSize;
    };
    // Rounds up to whole macroblocks: a width of 170 gives 185 & ~15 = 176, leaving six luma
    // columns to fill.
    const int w16 = (width + 15) & ~15, h16 = (height + 15) & ~15;
    // One constant per plane. Mode 3 does not use them, as it copies neighbouring samples instead.
    const int values[3] = {fillMode == 0 ? fill[0] : (fillMode == 1 ? 16 : 128), fillMode == 0 ? fill[1] : 128,
                           fillMode == 0 ? fill[2] : 128};
    const Plane planes[3] = {{f.y, f.yPitch, width, height, w16, h16, values[0], 16},
                             {f.cb, f.cbPitch, width / 2, height / 2, w16 / 2, h16 / 2, values[1], 8},
                             {f.cr, f.crPitch, width / 2, height / 2, w16 / 2, h16 / 2, values[2], 8}};
    for (const Plane& p : planes) {
        // Never beyond the frame's own macroblocks.
        const int columns = std::min(p.aligned, f.mbWidth * p.mbSize);
        const int rows = std::min(p.alignedHeight, f.mbHeight * p.mbSize);
        // A picture one sample wide has an empty chroma plane, and reading row[p.width - 1] would
        // then fall before the row.
        if (p.width < 1 || p.height < 1)
            continue;
        // The right-hand strip comes first. In mode 3 the rows below are copied from the one above
        // across the full width, so they need the last picture row already extended.
        for (int y = 0; y < std::min(p.height, rows); ++y) {
            uint8_t* row = p.origin + y * p.pitch;
            for (int x = p.width; x < columns; ++x)
                row[x] = static_cast<uint8_t>(fillMode == 3 ? row[p.width - 1] : p.value);
        }
        // In mode 3 each row copies its predecessor, which carries the last picture row down to
        // the macroblock edge.
        for (int y = p.height; y < rows; ++y) {
            uint8_t* row = p.origin + y * p.pitch;
            if (fillMode == 3)
                std::memcpy(row, row - p.pitch, static_cast<size_t>(columns));
            else
                std::memset(row, p.value, static_cast<size_t>(columns));
        }
    }
}

namespace {

// The three planes of `source` warped to the picture's size into `destination`, padded.
int ResamplePlanes(H263DecoderState& s, const H263Frame& source, H263Frame& destination, bool implicit)
{
    // Below two samples in either direction the half-size chroma planes would be empty.
    if (!source.Usable() || !destination.Usable() || source.width < 2 || source.height < 2)
        return H263_FAIL;
    // The target frame must hold this picture's size: a damaged header may announce another.
    if (s.width < 2 || s.height < 2 || int64_t(16) * destination.mbWidth < s.width ||
        int64_t(16) * destination.mbHeight < s.height || int64_t(16) * source.mbWidth < source.width ||
        int64_t(16) * source.mbHeight < source.height)
        return H263_FAIL;
    const int rounding = static_cast<int>(s.roundingType);
    IppH263Warp warp{};
    bool warped = false;
    for (int k = 0; k < 4; ++k) {
        // Vectors left in the state are ignored in the implicit case, so this also works for a
        // later reference while the header's warp applies to the earlier one.
        warp.vector[k] = implicit ? IppiPoint{0, 0} : IppiPoint{s.warp[k].x, s.warp[k].y};
        warped = warped || warp.vector[k].x || warp.vector[k].y;
    }
    // The stored accuracy is reduced to two cases: 0 stays 0 and any other value becomes 1.
    warp.accuracy = !implicit && s.warpAccuracy == 0 ? 0 : 1;
    warp.rounding = rounding;
    warp.fillMode = implicit ? 3 : static_cast<int>(s.fillMode);
    warp.fill[0] = static_cast<Ipp8u>(s.fillY);
    warp.fill[1] = static_cast<Ipp8u>(s.fillCb);
    warp.fill[2] = static_cast<Ipp8u>(s.fillCr);
    // Set before the Halved tests, which compare these fields; the frame may still carry the size
    // of its last use.
    destination.width = s.width;
    destination.height = s.height;
    const bool down = !warped && Halved(source, destination);
    // Upsampling by two reaches outside the previous picture at its edges: the fast path
    // serves the clip fill, every other fill goes through the general warp.
    const bool up = !warped && Halved(destination, source) && warp.fillMode == 3;
    if (down || up) {
        struct Plane {
            const uint8_t* src;
            int srcPitch;
            uint8_t* dst;
            int dstPitch;
            int width, height; // of the smaller picture, macroblock-aligned
        };
        // The size passed is that of the smaller picture in both directions. Going up from 11 by 9
        // macroblocks, luma is 176 by 144 and each chroma plane 88 by 72.
        const int w = up ? source.mbWidth : destination.mbWidth, h = up ? source.mbHeight : destination.mbHeight;
        const Plane planes[3] = {{source.y, source.yPitch, destination.y, destination.yPitch, 16 * w, 16 * h},
                                 {source.cb, source.cbPitch, destination.cb, destination.cbPitch, 8 * w, 8 * h},
                                 {source.cr, source.crPitch, destination.cr, destination.crPitch, 8 * w, 8 * h}};
        for (const Plane& p : planes) {
            const IppiSize size{p.width, p.height};
            const IppStatus st = up
                                     ? ippiUpsampleFour_H263_8u_C1R(p.src, p.srcPitch, size, p.dst, p.dstPitch, rounding)
                                     : ippiDownsampleFour_H263_8u_C1R(p.src, p.srcPitch, size, p.dst, p.dstPitch, rounding);
            if (st != ippStsNoErr)
                return H263_FAIL;
        }
    } else {
        const Ipp8u* const src[3] = {source.y, source.cb, source.cr};
        const int srcStep[3] = {source.yPitch, source.cbPitch, source.crPitch};
        Ipp8u* const dst[3] = {destination.y, destination.cb, destination.cr};
        const int dstStep[3] = {destination.yPitch, destination.cbPitch, destination.crPitch};
        // The general warp works on the exact picture sizes rather than on whole macroblocks, so
        // the strip up to the macroblock edge still has to be filled.
        if (ippiWarp_H263_8u_P3R(src, srcStep, {source.width, source.height}, dst, dstStep, {s.width, s.height},
                                 warp) != ippStsNoErr)
            return H263_FAIL;
    }
    // Must come before the padding, which repeats the outermost macroblock samples and would
    // otherwise spread stale data into the border.
    if ((s.width & 15) || (s.height & 15))
        H263FillOutside(destination, s.width, s.height, static_cast<uint32_t>(warp.fillMode), warp.fill);
    H263PadFrame(destination);
    return H263_OK;
}

} // namespace

int H263ResampleReference(H263DecoderState& s, const H263Frame& source, H263Frame& destination, bool implicit)
{
    // The parameters are remembered only after success, so a failed warp leaves the record of the
    // last good one in place.
    const int st = ResamplePlanes(s, source, destination, implicit);
    if (st != H263_OK)
        return st;
    for (int k = 0; k < 4; ++k)
        s.prevWarp[k] = implicit ? H263Vector{} : s.warp[k];
    s.prevFillMode = implicit ? 3 : s.fillMode;
    s.prevFill[0] = s.fillY, s.prevFill[1] = s.fillCb, s.prevFill[2] = s.fillCr;
    s.prevAccuracy = implicit ? 3 : (s.warpAccuracy == 0 ? 0 : 1);
    return H263_OK;
}

int H263UpsampleLayer(const H263Frame& source, H263Frame& destination, int layerScaling)
{
    // Maps scaling 3 to direction 1 (horizontal), 4 to 2 (vertical) and anything else to 3 (both).
    // Callers pass only 3, 4 or 5.
    const int direction = layerScaling == 3 ? 1 : (layerScaling == 4 ? 2 : 3);
    const IppiSize luma{source.mbWidth * 16, source.mbHeight * 16}, chroma{source.mbWidth * 8, source.mbHeight * 8};
    if (!source.Usable() || !destination.Usable())
        return H263_DAMAGED;
    if (ippiSpatialInterpolate_H263_8u_C1R(source.y, source.yPitch, luma, destination.y, destination.yPitch,
                                           direction) != ippStsNoErr ||
        ippiSpatialInterpolate_H263_8u_C1R(source.cb, source.cbPitch, chroma, destination.cb, destination.cbPitch,
                                           direction) != ippStsNoErr ||
        ippiSpatialInterpolate_H263_8u_C1R(source.cr, source.crPitch, chroma, destination.cr, destination.crPitch,
                                           direction) != ippStsNoErr)
        return H263_DAMAGED;
    H263PadFrame(destination);
    return H263_OK;
}

void H263PadFrame(H263Frame& f)
{
    if (!f.Usable())
        return;
    // Expects every plane to have `border` samples allocated on each side and a pitch of at least
    // w + 2 * border. It works from the macroblock-aligned size, not the picture size.
    auto pad = [](uint8_t* origin, int w, int h, int border, int pitch) {
        for (int y = 0; y < h; ++y) {
            uint8_t* row = origin + y * pitch;
            std::memset(row - border, row[0], static_cast<size_t>(border));
            std::memset(row + w, row[w - 1], static_cast<size_t>(border));
        }
        // Done after the sides, since whole rows including their borders are copied; this is what
        // fills the corners. For 11 macroblocks of luma a copied row is 176 + 32 = 208 bytes.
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
        // The run wraps at the end of a row: with 11 macroblocks per row, starting at row 2,
        // column 9, the step n = 3 gives 12 / 11 = 1 and 12 % 11 = 1, hence row 3, column 1.
        const int r = row + (column + n) / mbWidth, c = (column + n) % mbWidth;
        // Rows only grow along the run, so nothing after this point can fall inside the target. A
        // negative row is skipped instead, because later steps may still reach row 0.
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
    // An output left over from an earlier call is delivered first, and that call decodes nothing.
    // The held picture is still in the reference slot because no swap has taken place since.
    if (s.heldOutput > 0) {
        s.outputFrame = &s.reference;
        --s.heldOutput;
        return H263_OK;
    }
    // Time in clock ticks from the temporal references.
    const bool bPicture = s.pictureType == H263_B;
    int64_t d = 0;
    if (s.pictureCount != 0) {
        // B pictures count from the earlier reference, the others from the latest picture. The
        // temporal reference wraps at 256, or 1024 with a custom clock: 3 after 250 gives -247 +
        // 256 = 9.
        d = s.tr - static_cast<int64_t>(s.refTr[bPicture ? 0 : 1]);
        if (d < 0)
            d += s.customPcf ? 1024 : 256;
    }
    // The fallback of 60060 equals a divisor of 60 with conversion 1, that is 60 * 1001. A
    // difference of 9 then advances the time by 540540.
    const int64_t tick =
        s.prevClockDivisor != 0 ? static_cast<int64_t>(s.prevClockDivisor) * (1000 + s.prevClockConversion) : 60060;
    if (s.pictureType == H263_EI || s.pictureType == H263_EP) {
        const int64_t time = static_cast<int32_t>(d * tick) + s.pictureTimes[1];
        // The references shift before the frames are checked, so the next picture measures its
        // time from this one even if its decoding fails.
        s.currentTime = time;
        s.refTr[0] = s.refTr[1];
        s.refTr[1] = static_cast<uint32_t>(s.tr);
        s.pictureTimes[0] = s.pictureTimes[1];
        s.pictureTimes[1] = time;
        H263LayerFrames* set = s.layerFrames[s.layer].get();
        if (!set)
            return H263_FAIL;
        // The previous picture moves to b, where it serves as forward reference, and its old
        // buffer becomes the target a.
        std::swap(set->a, set->b);
        const H263Frame& up = s.refLayer == 1 ? s.current : s.layerFrames[s.refLayer]->a;
        if (s.layerScaling == 3 || s.layerScaling == 4 || s.layerScaling == 5) {
            const int st = H263UpsampleLayer(up, set->c, s.layerScaling);
            if (st != H263_OK)
                return st;
            set->upward = &set->c;
        } else {
            // Without scaling, the reference layer's own frame is used, so it must stay unchanged
            // until this picture is decoded.
            set->upward = &up;
        }
        if (!set->a.Usable() || !set->upward->Usable())
            return H263_FAIL;
        const H263Frame* forward = &set->b;
        if (s.pictureType == H263_EP && (s.rpr || s.sizeChanged)) {
            // The layer's previous picture warped to this picture's size.
            if (H263ResampleReference(s, set->b, set->d, s.sizeChanged && !s.rpr) != H263_OK)
                return H263_FAIL;
            forward = &set->d;
        }
        const int result = s.pictureType == H263_EI ? H263DecodeEIPicture(s, *set)
                                                    : H263DecodeEPPicture(s, *set, *forward);
        // Padded and labelled whatever the result, because even a damaged picture may serve as
        // reference for the next.
        H263PadFrame(set->a);
        set->a.type = s.pictureType;
        set->a.time = time;
        set->a.stamp = s.inputStamp;
        set->a.width = s.width;
        set->a.height = s.height;
        s.lastType[s.layer] = s.pictureType;
        return result;
    }
    if (bPicture) {
        // Measured from the earlier reference; a B picture does not shift the reference times.
        const int64_t time = static_cast<int32_t>(d * tick) + s.pictureTimes[0];
        const H263Frame* forward = nullptr;
        const H263Frame* backward = nullptr;
        if (!H263BReferences(s, forward, backward))
            return H263_FAIL;
        // Base references at 0 and 180180 with a B picture at 60060 give trb 60060 and trd 180180.
        // The base times are kept apart from pictureTimes, which enhancement pictures also shift.
        // Other layers use the times stored in their frames, read here before the pointers move to
        // resampled copies whose time is not set.
        int64_t trb = time - s.baseRefTimes[0], trd = s.baseRefTimes[1] - s.baseRefTimes[0];
        if (s.refLayer != 1)
            trb = time - forward->time, trd = backward->time - forward->time;
        H263LayerFrames* set = s.layer > 1 ? s.layerFrames[s.layer].get() : nullptr;
        if (s.layer > 1 && !set)
            return H263_FAIL;
        // Moves the B frame still waiting for output to spare, so that the new one does not
        // overwrite it.
        if (s.layer == 1 && s.heldReference)
            std::swap(s.spare, s.bFrame);
        H263Frame& out = set ? set->c : s.bFrame;
        out.stamp = s.inputStamp;
        if (s.rpr || s.sizeChanged) {
            // The earlier reference warped to this picture's size.
            H263Frame& target = set ? set->d : s.resampled;
            if (H263ResampleReference(s, *forward, target, s.sizeChanged && !s.rpr) != H263_OK)
                return H263_FAIL;
            forward = &target;
        }
        // A later reference of another size: its macroblock records describe another grid,
        // so direct prediction has no co-located vectors.
        const bool laterResized = !SamePictureSize(*backward, s);
        if (laterResized) {
            // Calls ResamplePlanes directly so that the remembered parameters stay those of the
            // earlier reference's warp.
            if (ResamplePlanes(s, *backward, s.resampledLater, true) != H263_OK)
                return H263_FAIL;
            backward = &s.resampledLater;
        }
        if (!out.Usable())
            return H263_FAIL;
        const int result = H263DecodeBPicture(s, *forward, *backward, out, trb, trd, !laterResized);
        H263PadFrame(out);
        out.type = H263_B;
        out.time = time;
        out.width = s.width;
        out.height = s.height;
        s.lastType[s.layer] = H263_B;
        if (set) // enhancement-layer pictures are not shown
            return result;
        if (!s.heldReference) {
            s.outputFrame = &s.bFrame;
        } else {
            // Two B frames are now waiting. The earlier goes to spare and is shown; the later
            // stays in bFrame for a following call.
            if (s.bFrame.time < s.spare.time)
                std::swap(s.bFrame, s.spare);
            s.outputFrame = &s.spare;
        }
        return result;
    }
    const int64_t time = static_cast<int32_t>(d * tick) + s.pictureTimes[1];
    const bool pb = s.pictureType == H263_PB || s.pictureType == H263_IMPROVED_PB;
    // The B part lies trb clock steps after the previous picture, so this has to read
    // pictureTimes[1] before the shift below.
    if (pb)
        s.bPartTime = static_cast<int32_t>(static_cast<int64_t>(s.trb) * tick) + s.pictureTimes[1];
    s.currentTime = time;
    s.refTr[0] = s.refTr[1];
    s.refTr[1] = static_cast<uint32_t>(s.tr);
    s.pictureTimes[0] = s.pictureTimes[1];
    s.pictureTimes[1] = time;

    // Output runs one picture behind. After P1, a PB picture shows P1 and holds its B part; the
    // following P picture shows that B, and the next call shows the P part of the PB picture from
    // the reference slot.
    if (s.pictureCount != 0 && pb) {
        std::swap(s.reference, s.current);
        if (s.heldReference == 0) {
            s.outputFrame = &s.reference;
            ++s.heldReference;
        } else {
            // A PB picture following another: the older B frame moves to spare and is shown, the
            // new one gets the other buffer, and the older P part is queued through heldOutput.
            std::swap(s.bFrame, s.spare);
            s.outputFrame = &s.spare;
            ++s.heldOutput;
        }
    } else if (s.pictureCount != 0) {
        std::swap(s.reference, s.current);
        if (s.heldReference == 0) {
            s.outputFrame = &s.reference;
        } else {
            // The held B frame precedes the P part it came with, so it is shown now and the P
            // part, now in reference, is left to the next call.
            s.outputFrame = &s.bFrame;
            --s.heldReference;
            ++s.heldOutput;
        }
    } else {
        // The first picture has no predecessor to show.
        s.outputFrame = nullptr;
    }
    // The slots this input codes take its time stamp, whatever becomes of the decoding.
    s.current.stamp = s.inputStamp;
    if (pb)
        s.bFrame.stamp = s.inputStamp;
    if (!s.current.Usable())
        return H263_FAIL;
    int result;
    if (s.pictureType == H263_I) {
        result = H263DecodeIPicture(s);
    } else {
        // Points at the unscaled previous picture unless a warp replaces it, so the macroblock
        // decoder reads a reference of the current size either way.
        s.predictionRef = &s.reference;
        if (s.rpr || s.sizeChanged) {
            // The previous picture warped to this picture's size.
            H263Frame& target = pb ? s.resampled : s.spare;
            if (H263ResampleReference(s, s.reference, target, s.sizeChanged && !s.rpr) != H263_OK)
                return H263_FAIL;
            s.predictionRef = &target;
        }
        result = H263DecodePPicture(s, *s.predictionRef);
    }
    // Needed before the frame can serve as reference, since vectors may point beyond its edges
    // into the border.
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
    // Shifted only for base layer pictures that got as far as decoding, which keeps both entries
    // in step with the frames in reference and current.
    s.baseRefTimes[0] = s.baseRefTimes[1];
    s.baseRefTimes[1] = time;
    s.lastType[1] = s.pictureType;
    return result;
}

} // namespace UMC
