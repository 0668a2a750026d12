// Upsampling of subsampled components and colour conversion of one MCU row into the
// destination of the full-size JPEG decoder.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "platform/ipp/ColorJpeg.h"
#include "platform/ipp/ImageCopy.h"
#include "platform/ipp/JpegSampling.h"
#include "platform/ipp/Memory.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <string>

using namespace jpeg;

namespace {

// Traces the failure and yields JPEG_INTERNAL_ERROR, so a conversion branch can report it inside
// the same conditional expression that otherwise returns JPEG_OK.
int IppFailed(const char* name)
{
    OutputDebugTrace((std::string("IPP Error: ") + name + "() failed - ").c_str());
    return JPEG_INTERNAL_ERROR;
}

} // namespace

// Fills m_fullPtr of each subsampled component, choosing the method from its expansion factors;
// ConvertMcuRowColour then reads only the m_fullPtr planes. MCU rows have to come in order from 0,
// because the 2x2 case carries a context row over from one call to the next.
int CJPEGDecoder::UpsampleMcuRow(int row)
{
    for (int c = 0; c < m_numComps; ++c) {
        CJPEGColorComponent& comp = m_comps[c];
        const int sw = comp.m_subLineWidth;
        const int fw = comp.m_fullLineWidth;
        uint8_t* sub = comp.m_subPtr;
        uint8_t* full = comp.m_fullPtr;
        // Nothing is copied without expansion, so the full-size plane must already hold this
        // component's samples.
        if (comp.m_hExpand == 1 && comp.m_vExpand == 1)
            continue;
        if (comp.m_hExpand == 2 && comp.m_vExpand == 1) {
            if (m_dstSampling == JS_422) {
                // Kept at half width for the 4:2:2 output.
                if (ippiCopy_8u_C1R(sub, sw, full, fw, {sw, comp.m_subRows}) != ippStsNoErr) {
                    OutputDebugTrace("Error: ippiCopy_8u_C1R() failed!");
                    return JPEG_INTERNAL_ERROR;
                }
            } else {
                // Vertical resolution is already full, so each of the m_mcuHeight rows is widened
                // on its own: sw samples in, 2 * sw out, which fw has to hold.
                for (int y = 0; y < m_mcuHeight; ++y)
                    if (ippiSampleUpRowH2V1_Triangle_JPEG_8u_C1(sub + y * sw, sw, full + y * fw) != ippStsNoErr) {
                        OutputDebugTrace("Error: ippiSampleUpRowH2V1_Triangle_JPEG_8u_C1() failed!");
                        return JPEG_INTERNAL_ERROR;
                    }
            }
        } else if (comp.m_hExpand == 1 && comp.m_vExpand == 2) {
            // Each stored row is written twice, unfiltered: row y goes to 2y and 2y + 1, so row 3
            // fills rows 6 and 7.
            for (int y = 0; y < m_mcuHeight / 2; ++y)
                if (ippsCopy_8u(sub + y * sw, full + 2 * y * fw, sw) != ippStsNoErr ||
                    ippsCopy_8u(sub + y * sw, full + (2 * y + 1) * fw, sw) != ippStsNoErr) {
                    OutputDebugTrace("Error: ippsCopy_8u() failed!");
                    return JPEG_INTERNAL_ERROR;
                }
        } else if (comp.m_hExpand == 2 && comp.m_vExpand == 2) {
            // Context rows: row 0 is the last real row of the previous MCU row (or a copy of
            // the first real row), row 9 repeats the last real row of this one.
            const int last = m_mcuHeight / 2; // 8
            // Has to run before the copy below. Row last + 1 still holds the previous MCU row's
            // final samples, saved there by the previous call, while row last now belongs to the
            // current MCU row. With the two copies swapped, the top output row would be
            // interpolated against this MCU row's own bottom.
            ippsCopy_8u(sub + (row == 0 ? 1 : last + 1) * sw, sub, sw);
            ippsCopy_8u(sub + last * sw, sub + (last + 1) * sw, sw);
            for (int j = 1; j <= last; ++j) {
                // Each real row gives two output rows, the upper one interpolated with the row
                // above and the lower one with the row below: j = 1 writes rows 0 and 1, j = 8
                // writes 14 and 15.
                uint8_t* out = full + 2 * (j - 1) * fw;
                if (ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1(sub + j * sw, sub + (j - 1) * sw, sw, out) != ippStsNoErr ||
                    ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1(sub + j * sw, sub + (j + 1) * sw, sw, out + fw) !=
                        ippStsNoErr) {
                    OutputDebugTrace("Error: ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1() failed!");
                    return JPEG_INTERNAL_ERROR;
                }
            }
        } else {
            // Other ratios, such as 4 to 1 across, end the call here; components earlier in the
            // loop have already been expanded.
            return JPEG_NOT_SUPPORTED;
        }
    }
    return JPEG_OK;
}

// Clips the MCU row to picture and destination, then picks a conversion from the pair of source
// and destination colour. The first matching branch returns, so order matters where conditions
// overlap.
int CJPEGDecoder::ConvertMcuRowColour(int row)
{
    int n = row == m_mcuRows - 1 ? m_mcuHeight - m_bottomPadding : m_mcuHeight;
    // Stored before the destination test and the clipping, so it counts the picture's rows even
    // when none are written. With an MCU height of 16 and 12 padding rows, the last MCU row counts
    // 4.
    m_rowsInMcuRow = n;
    if (!m_dst)
        return JPEG_OK;
    const int y0 = row * m_mcuHeight;
    // Never past the destination the caller described, nor past the picture.
    n = std::min(n, std::min(m_dstSize.height, m_height) - y0);
    const int width = std::min(m_dstSize.width, m_width);
    // A destination shorter than the picture is no error: with height 40 and MCU height 16, row 3
    // starts at 48, n becomes -8 and the call succeeds without writing.
    if (n <= 0 || width <= 0)
        return JPEG_OK;
    const IppiSize roi = {width, n};
    // The offset is computed in 64 bits because rows times step can exceed an int for a large
    // picture.
    uint8_t* dst = m_dst + static_cast<int64_t>(y0) * m_dstStep;
    // One step serves all planes, so the multi-plane conversions outside the 4:2:2 branch rely on
    // equal full line widths.
    const int step = m_comps[0].m_fullLineWidth;
    const uint8_t* p[4] = {m_comps[0].m_fullPtr, m_comps[1].m_fullPtr, m_comps[2].m_fullPtr, m_comps[3].m_fullPtr};

    // Luma without chroma planes (a one-component picture marked YCbCr) is grey: the
    // absent chroma is neutral.
    const int pc = m_colour == JC_YCBCR && m_numComps < 3 ? JC_GRAY : m_colour;
    const int dc = m_dstColour;
    // With no colour known on either side, the planes are interleaved unchanged and the component
    // count alone decides the pixel size.
    if (pc == JC_UNKNOWN && dc == JC_UNKNOWN) {
        if (m_numComps == 1)
            return ippiCopy_8u_C1R(p[0], step, dst, m_dstStep, roi) == ippStsNoErr ? JPEG_OK
                                                                                  : IppFailed("ippiCopy_8u_C1R");
        if (m_numComps == 3)
            return ippiCopy_8u_P3C3R(p, step, dst, m_dstStep, roi) == ippStsNoErr ? JPEG_OK
                                                                                 : IppFailed("ippiCopy_8u_P3C3R");
        if (m_numComps == 4)
            return ippiCopy_8u_P4C4R(p, step, dst, m_dstStep, roi) == ippStsNoErr ? JPEG_OK
                                                                                 : IppFailed("ippiCopy_8u_P4C4R");
        return JPEG_NOT_SUPPORTED;
    }
    if (pc == JC_GRAY && dc == JC_GRAY)
        return ippiCopy_8u_C1R(p[0], step, dst, m_dstStep, roi) == ippStsNoErr ? JPEG_OK : IppFailed("ippiCopy_8u_C1R");
    if (pc == JC_GRAY && (dc == JC_RGB || dc == JC_BGR)) {
        // The one plane is passed three times, so the three bytes of a pixel come out equal.
        const uint8_t* g[3] = {p[0], p[0], p[0]};
        return ippiCopy_8u_P3C3R(g, step, dst, m_dstStep, roi) == ippStsNoErr ? JPEG_OK
                                                                             : IppFailed("ippiCopy_8u_P3C3R");
    }
    if (pc == JC_RGB && dc == JC_RGB)
        return ippiCopy_8u_P3C3R(p, step, dst, m_dstStep, roi) == ippStsNoErr ? JPEG_OK
                                                                             : IppFailed("ippiCopy_8u_P3C3R");
    if (pc == JC_RGB && dc == JC_BGR) {
        // Swapping the first and third plane pointers reorders the channels without touching the
        // samples.
        const uint8_t* q[3] = {p[2], p[1], p[0]};
        return ippiCopy_8u_P3C3R(q, step, dst, m_dstStep, roi) == ippStsNoErr ? JPEG_OK
                                                                             : IppFailed("ippiCopy_8u_P3C3R");
    }
    if (pc == JC_YCBCR && dc == JC_RGB)
        return ippiYCbCrToRGB_JPEG_8u_P3C3R(p, step, dst, m_dstStep, roi) == ippStsNoErr
                   ? JPEG_OK
                   : IppFailed("ippiYCbCrToRGB_JPEG_8u_P3C3R");
    if (pc == JC_YCBCR && dc == JC_BGR)
        return ippiYCbCrToBGR_JPEG_8u_P3C3R(p, step, dst, m_dstStep, roi) == ippStsNoErr
                   ? JPEG_OK
                   : IppFailed("ippiYCbCrToBGR_8u_P3C3R");
    // The last argument, 0, is the constant stored in the fourth byte of each pixel.
    if (pc == JC_YCBCR && dc == JC_BGRA)
        return ippiYCbCrToBGR_8u_P3C4R(p, step, dst, m_dstStep, roi, 0) == ippStsNoErr
                   ? JPEG_OK
                   : IppFailed("ippiYCbCrToBGR_8u_P3C4R");
    // UpsampleMcuRow left the chroma at half width for this destination, so only the left part of
    // each chroma line is filled, while the steps remain the full line widths.
    if (pc == JC_YCBCR && dc == JC_YCBCR && m_sampling == JS_422 && m_dstSampling == JS_422) {
        const int steps[3] = {m_comps[0].m_fullLineWidth, m_comps[1].m_fullLineWidth, m_comps[2].m_fullLineWidth};
        return ippiYCbCr422_8u_P3C2R(p, steps, dst, m_dstStep, roi) == ippStsNoErr
                   ? JPEG_OK
                   : IppFailed("ippiYCbCr422_8u_P3C2R");
    }
    if ((pc == JC_YCBCR || pc == JC_GRAY) && dc == JC_YCBCR && m_dstSampling == JS_444) {
        // Interleaved full-resolution YCbCr (every sampling has been upsampled to full size;
        // a grey picture gets neutral chroma).
        for (int y = 0; y < n; ++y) {
            uint8_t* out = dst + static_cast<int64_t>(y) * m_dstStep;
            const int o = y * step;
            for (int x = 0; x < width; ++x, out += 3) {
                out[0] = p[0][o + x];
                // The chroma planes are read only when the source has them; a grey picture
                // supplies just p[0].
                out[1] = pc == JC_GRAY ? 128 : p[1][o + x];
                out[2] = pc == JC_GRAY ? 128 : p[2][o + x];
            }
        }
        return JPEG_OK;
    }
    if (pc == JC_CMYK && dc == JC_CMYK)
        return ippiCopy_8u_P4C4R(p, step, dst, m_dstStep, roi) == ippStsNoErr ? JPEG_OK
                                                                             : IppFailed("ippiCopy_8u_P4C4R");
    if (pc == JC_YCCK && dc == JC_CMYK)
        return ippiYCCKToCMYK_JPEG_8u_P4C4R(p, step, dst, m_dstStep, roi) == ippStsNoErr
                   ? JPEG_OK
                   : IppFailed("ippiYCCKToCMYK_JPEG_8u_P4C4R");
    // Pairs without a branch end here with the destination untouched, for example grey to BGRA or
    // CMYK to RGB.
    OutputDebugTrace("Error: no colour conversion for this picture and destination");
    return JPEG_NOT_SUPPORTED;
}
