/*
 * Rebuilds rows of lossless JPEG samples by adding decoded differences to predictions, and narrows
 * finished rows to 8 bits for output. The first row needs only its left neighbours; later rows
 * also need the finished row above, so rows must be rebuilt top to bottom. Samples travel as
 * Ipp16s but are widened as unsigned before any arithmetic.
 */
#include "platform/ipp/JpegLossless.h"

#include <cstdint>

namespace {

inline int U(Ipp16s v) { return static_cast<uint16_t>(v); }
// Keeps the low 16 bits, which gives the modulo 2^16 sum: 65535 + 2 becomes 1.
inline Ipp16s S16(int v) { return static_cast<Ipp16s>(static_cast<uint16_t>(static_cast<unsigned>(v))); }

} // namespace

IppStatus ippiReconstructPredFirstRow_JPEG_16s_C1(const Ipp16s* diff, Ipp16s* dst, int width, int P, int Pt)
{
    if (!diff || !dst)
        return ippStsNullPtrErr;
    if (width <= 0)
        return ippStsSizeErr;
    // Pt < P keeps the shift below from going negative. With P = 8 and Pt = 0 the first prediction
    // is 128.
    if (P < 2 || P > 16 || Pt < 0 || Pt >= P)
        return ippStsBadArgErr;
    int pred = 1 << (P - Pt - 1);
    for (int x = 0; x < width; ++x) {
        dst[x] = S16(pred + diff[x]);
        pred = U(dst[x]);
    }
    return ippStsNoErr;
}

IppStatus ippiReconstructPredRow_JPEG_16s_C1(const Ipp16s* diff, const Ipp16s* prevRow, Ipp16s* dst, int width,
                                            int predictor)
{
    if (!diff || !prevRow || !dst)
        return ippStsNullPtrErr;
    if (width <= 0)
        return ippStsSizeErr;
    if (predictor < 1 || predictor > 7)
        return ippStsBadArgErr;
    dst[0] = S16(U(prevRow[0]) + diff[0]);
    for (int x = 1; x < width; ++x) {
        // The left neighbour comes from dst, so the loop must run left to right. prevRow must be a
        // separate row from dst, since rc is read after dst[x - 1] has been written.
        int ra = U(dst[x - 1]), rb = U(prevRow[x]), rc = U(prevRow[x - 1]);
        int px = 0;
        switch (predictor) {
        case 1: px = ra; break;
        case 2: px = rb; break;
        case 3: px = rc; break;
        case 4: px = ra + rb - rc; break;
        // The difference may be negative and the shift rounds down: rb - rc = -3 contributes -2.
        case 5: px = ra + ((rb - rc) >> 1); break;
        case 6: px = rb + ((ra - rc) >> 1); break;
        default: px = (ra + rb) >> 1; break;
        }
        dst[x] = S16(px + diff[x]);
    }
    return ippStsNoErr;
}

IppStatus ippiGrayToBGR_16u8u_C1C3(const Ipp16s* src, int shift, Ipp8u* dst, int width)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (width <= 0)
        return ippStsSizeErr;
    if (shift < 0 || shift > 15)
        return ippStsBadArgErr;
    for (int x = 0; x < width; ++x) {
        // The unsigned reading keeps samples from 32768 up positive, so they clamp to 255 rather
        // than turn negative.
        int v = U(src[x]) >> shift;
        Ipp8u b = static_cast<Ipp8u>(v > 255 ? 255 : v);
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = b;
    }
    return ippStsNoErr;
}

IppStatus ippsConvert_16u8u_Sat(const Ipp16s* src, Ipp8u* dst, int len)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (len <= 0)
        return ippStsSizeErr;
    for (int x = 0; x < len; ++x) {
        int v = U(src[x]);
        dst[x] = static_cast<Ipp8u>(v > 255 ? 255 : v);
    }
    return ippStsNoErr;
}
