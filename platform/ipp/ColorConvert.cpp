/*
 * Converts a picture two rows at a time, since a 4:2:0 chroma sample covers two rows. ReadRow
 * spreads a source row into a Row with one value of each component per pixel, and WriteRows packs
 * the pair into the destination layout, averaging chroma where pixels share it. Between them the
 * samples change colour family only if one side is RGB and the other is not. The two Row buffers
 * are sized once and reused, so working memory grows with the width and not the height.
 */
#include "platform/ipp/ColorConvert.h"

#include <vector>

namespace {

// Saturates instead of letting the cast wrap: without it 256 would be stored as 0 and -1 as 255.
inline Ipp8u Clip(int v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Splits the layouts into two colour families. A new RGB layout has to be listed here, or its B,
// G, R samples would be handled as Y, Cb, Cr.
bool IsRgb(IppColorLayout l)
{
    return l == IppColorLayout::BGR || l == IppColorLayout::BGRX || l == IppColorLayout::BGR565 ||
           l == IppColorLayout::BGR555 || l == IppColorLayout::BGR444;
}

// Tells how many entries of p a layout uses, and so how many are checked for null. The default
// suits packed layouts; a new planar one needs its own case, or its chroma pointers go unchecked.
int PlanesOf(IppColorLayout l)
{
    switch (l) {
    case IppColorLayout::YCbCr420:
    case IppColorLayout::YCbCr422:
    case IppColorLayout::YCbCr411:
        return 3;
    case IppColorLayout::YCbCr420SP:
        return 2;
    default:
        return 1;
    }
}

// One row of full-resolution samples: c0/c1/c2 are Y/Cb/Cr or B/G/R.
struct Row {
    std::vector<int> c0, c1, c2;
    // Must run before ReadRow, which stores by index and does not grow the vectors.
    void Resize(int w)
    {
        c0.assign(w, 0);
        c1.assign(w, 0);
        c2.assign(w, 0);
    }
};

// Fills entries 0 to w - 1 of r from picture row y. Shared chroma is repeated for each pixel it
// covers, not interpolated.
void ReadRow(IppColorLayout l, const IppColorPlanes& s, int y, int w, Row& r)
{
    const Ipp8u* p0 = s.p[0] + static_cast<ptrdiff_t>(y) * s.step[0];
    switch (l) {
    case IppColorLayout::YCbCr420:
    case IppColorLayout::YCbCr422:
    case IppColorLayout::YCbCr411: {
        // Only 4:2:0 shares chroma between rows: picture rows 6 and 7 both read chroma row 3.
        const int cy = l == IppColorLayout::YCbCr420 ? y / 2 : y;
        // The shift turns a pixel column into a chroma column. With a shift of 2, pixels 4 to 7
        // all read sample 1.
        const int sh = l == IppColorLayout::YCbCr411 ? 2 : 1;
        const Ipp8u* u = s.p[1] + static_cast<ptrdiff_t>(cy) * s.step[1];
        const Ipp8u* v = s.p[2] + static_cast<ptrdiff_t>(cy) * s.step[2];
        for (int x = 0; x < w; ++x) {
            r.c0[x] = p0[x];
            r.c1[x] = u[x >> sh];
            r.c2[x] = v[x >> sh];
        }
        break;
    }
    case IppColorLayout::YCbCr420SP: {
        const Ipp8u* uv = s.p[1] + static_cast<ptrdiff_t>(y / 2) * s.step[1];
        for (int x = 0; x < w; ++x) {
            r.c0[x] = p0[x];
            // Rounds x down to even to find the Cb byte of the pair: pixels 4 and 5 both take Cb
            // from byte 4 and Cr from byte 5.
            r.c1[x] = uv[(x >> 1) * 2];
            r.c2[x] = uv[(x >> 1) * 2 + 1];
        }
        break;
    }
    case IppColorLayout::YUY2:
    case IppColorLayout::UYVY: {
        const bool yFirst = l == IppColorLayout::YUY2;
        for (int x = 0; x < w; ++x) {
            // Two pixels share a four-byte group. Pixel 5 lies in the group at byte 8, with its
            // luma at byte 10 in YUY2 and 11 in UYVY. An odd width still reads its last group's
            // Cr, so the source row must hold whole groups.
            const Ipp8u* g = p0 + (x >> 1) * 4;
            r.c0[x] = yFirst ? g[(x & 1) * 2] : g[(x & 1) * 2 + 1];
            r.c1[x] = yFirst ? g[1] : g[0];
            r.c2[x] = yFirst ? g[3] : g[2];
        }
        break;
    }
    case IppColorLayout::BGR:
    case IppColorLayout::BGRX: {
        const int n = l == IppColorLayout::BGR ? 3 : 4;
        for (int x = 0; x < w; ++x) {
            r.c0[x] = p0[x * n];
            r.c1[x] = p0[x * n + 1];
            r.c2[x] = p0[x * n + 2];
        }
        break;
    }
    case IppColorLayout::BGR565:
    case IppColorLayout::BGR555:
    case IppColorLayout::BGR444: {
        for (int x = 0; x < w; ++x) {
            // Joined low byte first, whatever the byte order of the machine.
            const int v = p0[2 * x] | (p0[2 * x + 1] << 8);
            if (l == IppColorLayout::BGR565) {
                // Each field moves to the top of its byte and the low bits stay zero, so full
                // scale falls short of 255: 31 becomes 248, and the six-bit green 63 becomes 252.
                r.c0[x] = (v & 0x1F) << 3;
                r.c1[x] = (v & 0x7E0) >> 3;
                r.c2[x] = (v >> 11) << 3;
            } else if (l == IppColorLayout::BGR555) {
                r.c0[x] = (v & 0x1F) << 3;
                r.c1[x] = (v & 0x3E0) >> 2;
                r.c2[x] = (v & 0x7C00) >> 7;
            } else {
                // Four-bit fields land in the upper half of the byte, 15 becoming 240. Green
                // already sits there and needs no shift.
                r.c0[x] = (v & 0xF) << 4;
                r.c1[x] = v & 0xF0;
                r.c2[x] = (v & 0xF00) >> 4;
            }
        }
        break;
    }
    }
}

// Works in place: afterwards c0, c1, c2 hold Y, Cb, Cr where they held B, G, R.
void ToYCbCr(Row& r, int w)
{
    Ipp8u t[3];
    for (int x = 0; x < w; ++x) {
        ippiBGRToYCbCrPixel(r.c0[x], r.c1[x], r.c2[x], t);
        r.c0[x] = t[0];
        r.c1[x] = t[1];
        r.c2[x] = t[2];
    }
}

// The reverse of ToYCbCr, also in place; c0 becomes blue, c1 green and c2 red.
void ToBGR(Row& r, int w)
{
    Ipp8u t[3];
    for (int x = 0; x < w; ++x) {
        ippiYCbCrToBGRPixel(r.c0[x], r.c1[x], r.c2[x], t);
        r.c0[x] = t[0];
        r.c1[x] = t[1];
        r.c2[x] = t[2];
    }
}

// Chroma of a sample group: mean of the rows given (one or two) and the columns of the group.
int Mean(const Row* rows[2], int nRows, const std::vector<int> Row::*c, int x0, int n, int w)
{
    // Columns at or past w are skipped, so a group cut off by the right edge averages only real
    // pixels.
    int sum = 0, count = 0;
    for (int i = 0; i < nRows; ++i)
        for (int x = x0; x < x0 + n && x < w; ++x) {
            sum += (rows[i]->*c)[x];
            ++count;
        }
    // Adding half the count rounds to nearest: 10 and 13 give (23 + 1) / 2 = 12. An empty group
    // gives 0 instead of dividing by zero.
    return count ? (sum + count / 2) / count : 0;
}

// Writes luma or whole packed pixels row by row, then the separate chroma planes. Only the first
// nRows entries of rows are read.
void WriteRows(IppColorLayout l, const IppColorPlanes& d, int y, int w, const Row* rows[2], int nRows, Ipp8u fill)
{
    for (int k = 0; k < nRows; ++k) {
        const Row& r = *rows[k];
        Ipp8u* p0 = d.p[0] + static_cast<ptrdiff_t>(y + k) * d.step[0];
        switch (l) {
        case IppColorLayout::YCbCr420:
        case IppColorLayout::YCbCr422:
        case IppColorLayout::YCbCr411:
        case IppColorLayout::YCbCr420SP:
            for (int x = 0; x < w; ++x)
                p0[x] = static_cast<Ipp8u>(r.c0[x]);
            break;
        case IppColorLayout::YUY2:
        case IppColorLayout::UYVY: {
            const bool yFirst = l == IppColorLayout::YUY2;
            // A list of one row keeps Mean from mixing chroma of neighbouring rows, which these
            // layouts do not share.
            const Row* one[2] = {&r, nullptr};
            for (int x = 0; x < w; x += 2) {
                Ipp8u* g = p0 + (x >> 1) * 4;
                // At an odd width the last luma is repeated to complete the group, so the
                // destination row needs room for all four bytes of it.
                const int y0 = r.c0[x], y1 = x + 1 < w ? r.c0[x + 1] : r.c0[x];
                const int cb = Mean(one, 1, &Row::c1, x, 2, w), cr = Mean(one, 1, &Row::c2, x, 2, w);
                g[0] = static_cast<Ipp8u>(yFirst ? y0 : cb);
                g[1] = static_cast<Ipp8u>(yFirst ? cb : y0);
                g[2] = static_cast<Ipp8u>(yFirst ? y1 : cr);
                g[3] = static_cast<Ipp8u>(yFirst ? cr : y1);
            }
            break;
        }
        case IppColorLayout::BGR:
        case IppColorLayout::BGRX: {
            const int n = l == IppColorLayout::BGR ? 3 : 4;
            for (int x = 0; x < w; ++x) {
                p0[x * n] = static_cast<Ipp8u>(r.c0[x]);
                p0[x * n + 1] = static_cast<Ipp8u>(r.c1[x]);
                p0[x * n + 2] = static_cast<Ipp8u>(r.c2[x]);
                if (n == 4)
                    p0[x * n + 3] = fill;
            }
            break;
        }
        case IppColorLayout::BGR565:
        case IppColorLayout::BGR555:
        case IppColorLayout::BGR444:
            for (int x = 0; x < w; ++x) {
                const int b = r.c0[x], g = r.c1[x], rr = r.c2[x];
                // Low bits are dropped without rounding. For example b = 255, g = 128, rr = 0 in
                // BGR565 gives 31 | (32 << 5) = 0x041F, stored as bytes 1F 04.
                int v;
                if (l == IppColorLayout::BGR565)
                    v = (b >> 3) | ((g >> 2) << 5) | ((rr >> 3) << 11);
                else if (l == IppColorLayout::BGR555)
                    v = (b >> 3) | ((g >> 3) << 5) | ((rr >> 3) << 10);
                else
                    v = (b >> 4) | ((g >> 4) << 4) | ((rr >> 4) << 8);
                p0[2 * x] = static_cast<Ipp8u>(v);
                p0[2 * x + 1] = static_cast<Ipp8u>(v >> 8);
            }
            break;
        }
    }
    // Subsampled chroma planes.
    if (l == IppColorLayout::YCbCr420 || l == IppColorLayout::YCbCr420SP) {
        // A chroma row belongs to a pair that starts on an even row, so a start on an odd row
        // leaves chroma alone.
        if (y & 1)
            return;
        const int cy = y / 2;
        for (int x = 0; x < w; x += 2) {
            // Averages up to 2 x 2 pixels; fewer at an odd right edge or on the single last row of
            // an odd height.
            const int cb = Mean(rows, nRows, &Row::c1, x, 2, w), cr = Mean(rows, nRows, &Row::c2, x, 2, w);
            if (l == IppColorLayout::YCbCr420) {
                d.p[1][static_cast<ptrdiff_t>(cy) * d.step[1] + x / 2] = static_cast<Ipp8u>(cb);
                d.p[2][static_cast<ptrdiff_t>(cy) * d.step[2] + x / 2] = static_cast<Ipp8u>(cr);
            } else {
                Ipp8u* uv = d.p[1] + static_cast<ptrdiff_t>(cy) * d.step[1] + (x / 2) * 2;
                uv[0] = static_cast<Ipp8u>(cb);
                uv[1] = static_cast<Ipp8u>(cr);
            }
        }
    } else if (l == IppColorLayout::YCbCr422 || l == IppColorLayout::YCbCr411) {
        // The number of pixels per chroma sample. The last group may be partial: at width 6 with n
        // = 4, the second sample is the mean of pixels 4 and 5.
        const int n = l == IppColorLayout::YCbCr422 ? 2 : 4;
        for (int k = 0; k < nRows; ++k) {
            const Row* one[2] = {rows[k], nullptr};
            for (int x = 0; x < w; x += n) {
                d.p[1][static_cast<ptrdiff_t>(y + k) * d.step[1] + x / n] =
                    static_cast<Ipp8u>(Mean(one, 1, &Row::c1, x, n, w));
                d.p[2][static_cast<ptrdiff_t>(y + k) * d.step[2] + x / n] =
                    static_cast<Ipp8u>(Mean(one, 1, &Row::c2, x, n, w));
            }
        }
    }
}

} // namespace

// Fixed point with 8 fraction bits; the 128 added before each shift rounds. Luma 16 gives 0, and
// luma 235 with neutral chroma gives (219 * 298 + 128) >> 8 = 255. Inputs outside video range are
// caught by Clip.
void ippiYCbCrToBGRPixel(int y, int cb, int cr, Ipp8u* bgr)
{
    const int c = (y - 16) * 298, d = cb - 128, e = cr - 128;
    bgr[2] = Clip((c + 409 * e + 128) >> 8);
    bgr[1] = Clip((c - 100 * d - 208 * e + 128) >> 8);
    bgr[0] = Clip((c + 516 * d + 128) >> 8);
}

// The offsets are added after the shift. White gives ((220 * 255 + 128) >> 8) + 16 = 235, and as
// each chroma row of factors sums to zero, greys give exactly 128.
void ippiBGRToYCbCrPixel(int b, int g, int r, Ipp8u* ycc)
{
    ycc[0] = Clip(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    ycc[1] = Clip(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    ycc[2] = Clip(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

IppStatus ippiConvertColor_8u(IppColorLayout sl, const IppColorPlanes& s, IppColorLayout dl, const IppColorPlanes& d,
                              IppiSize size, Ipp8u fill)
{
    // Only the planes a layout uses are required. The steps are not compared with the width, so
    // the caller must supply rows long enough for each layout.
    for (int i = 0; i < PlanesOf(sl); ++i)
        if (!s.p[i])
            return ippStsNullPtrErr;
    for (int i = 0; i < PlanesOf(dl); ++i)
        if (!d.p[i])
            return ippStsNullPtrErr;
    if (size.width <= 0 || size.height <= 0)
        return ippStsSizeErr;
    const int w = size.width;
    Row a, b;
    a.Resize(w);
    b.Resize(w);
    for (int y = 0; y < size.height; y += 2) {
        // With an odd height the last pass has one row: height 5 goes as rows 0-1, 2-3 and 4.
        const int n = y + 1 < size.height ? 2 : 1;
        ReadRow(sl, s, y, w, a);
        if (n == 2)
            ReadRow(sl, s, y + 1, w, b);
        // Within one family the samples pass unconverted, which spares them the rounding of a trip
        // through the other.
        if (IsRgb(sl) != IsRgb(dl)) {
            if (IsRgb(sl)) {
                ToYCbCr(a, w);
                if (n == 2)
                    ToYCbCr(b, w);
            } else {
                ToBGR(a, w);
                if (n == 2)
                    ToBGR(b, w);
            }
        }
        // On a single-row pass b still holds an earlier row or zeros; passing n keeps WriteRows
        // from using it.
        const Row* rows[2] = {&a, &b};
        WriteRows(dl, d, y, w, rows, n, fill);
    }
    return ippStsNoErr;
}
