/*
 * Decodes sequential JPEG scans and writes each 8x8 block as a tile of n x n samples, n = 8 /
 * scale, straight into the plane of its component. An interleaved scan goes through m_coeffs one
 * MCU row at a time: clear, entropy decode, reconstruct. A scan of one component out of several
 * uses the base class's block loop, which hands each decoded block to AfterBlock. Both paths end
 * in ReconstructBlock, so SetDestination has to supply planes, steps and scale after Reset and
 * before the scan is decoded.
 */
#include "codecs/jpeg/JpegDecoderScaled.h"

#include "codecs/jpeg/JpegCodes.h"
#include "platform/ipp/JpegIdct.h"
#include "platform/win32/Win32.h"

#include <cstring>

using namespace jpeg;

namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// The product wraps modulo 65536 and is then read as signed: 300 * 200 = 60000 becomes -5536. The
// int multiplication itself cannot overflow, since 32768 * 65535 is below 2^31.
inline int16_t Mul16(int16_t c, uint16_t q) { return static_cast<int16_t>(static_cast<uint16_t>(c * q)); }

} // namespace

void CJPEGDecoderScaled::Reset()
{
    CJPEGDecoderBase::Reset();
    m_scale = 1;
}

int CJPEGDecoderScaled::ReadHeader(int* width, int* height, int* channels, int* colour, int* sampling,
                                   int* precision, int* scanComponents)
{
    // Locals hold the base results so that the caller's outputs stay untouched when one of the
    // refusals below applies.
    int w, hgt, ch, col, samp, prec, ns;
    if (int r = CJPEGDecoderBase::ReadHeader(&w, &hgt, &ch, &col, &samp, &prec, &ns); r != JPEG_OK)
        return r;
    if (m_mode == JPEG_PROGRESSIVE)
        return JPEG_NOT_SUPPORTED;
    // A lossless frame is refused as its frame header is read, like a parse failure.
    if (m_mode == JPEG_LOSSLESS) {
        OutputDebugTrace("Error: ParseJPEGBitStream() failed");
        return JPEG_NOT_SUPPORTED;
    }
    // Only three planes exist.
    if (m_numComps > 3)
        return JPEG_NOT_SUPPORTED;
    *width = w;
    *height = hgt;
    *channels = ch;
    *colour = col;
    *sampling = samp;
    *precision = prec;
    *scanComponents = ns;
    return JPEG_OK;
}

int CJPEGDecoderScaled::SetDestination(uint8_t* const planes[3], const int steps[3], int scale)
{
    for (int c = 0; c < 3; ++c) {
        m_planes[c] = planes[c];
        m_steps[c] = steps[c];
    }
    m_scale = scale;
    return JPEG_OK;
}

// Stricter than the base method, which rewrites a lone 2x2 component to 1x1 and accepts it. Here a
// single component must already be declared 1x1.
int CJPEGDecoderScaled::ClassifySampling()
{
    if (m_numComps == 1 && !(m_comps[0].m_h == 1 && m_comps[0].m_v == 1))
        return JPEG_BAD_SAMPLING;
    return CJPEGDecoderBase::ClassifySampling();
}

int CJPEGDecoderScaled::DecodeScan()
{
    if (m_mode != JPEG_SEQUENTIAL || m_numComps > 3)
        return JPEG_NOT_SUPPORTED;
    // These divisors give tiles of 8, 4, 2 and 1 samples. ReconstructBlock divides by m_scale, so
    // a zero has to be stopped here as well.
    if (m_scale != 1 && m_scale != 2 && m_scale != 4 && m_scale != 8)
        return JPEG_NOT_SUPPORTED;
    for (int c = 0; c < m_numComps; ++c)
        if (!m_planes[c])
            return JPEG_INTERNAL_ERROR;
    // ParseSOS lets a sequential scan carry either one component or all of them, so comparing the
    // counts is enough. A one-component picture takes the interleaved path.
    const bool interleaved = m_ns == m_numComps;
    if (int r = InitScanDecoding(!interleaved); r != JPEG_OK)
        return r;
    return interleaved ? DecodeInterleavedScaled() : DecodeBaselineNonInterleaved();
}

int CJPEGDecoderScaled::DecodeInterleavedScaled()
{
    if (int r = BeginScan(); r != JPEG_OK)
        return r;
    if (int r = LoadDefaultTables(); r != JPEG_OK)
        return r;
    if (int r = CheckScanTables(true, true); r != JPEG_OK)
        return r;
    const size_t rowBytes = static_cast<size_t>(McuRowCoefficients()) * sizeof(int16_t);
    for (int r = 0; r < m_mcuRows; ++r) {
        // The reduced reconstructions read coefficients the data may not contain.
        std::memset(m_coeffs, 0, rowBytes);
        if (DecodeMcuRowBaseline(m_coeffs) != JPEG_OK)
            return JPEG_INTERNAL_ERROR;
        if (int res = ReconstructMcuRowScaled(m_coeffs, r); res != JPEG_OK)
            return res;
    }
    return JPEG_OK;
}

int CJPEGDecoderScaled::ReconstructMcuRowScaled(int16_t* coeffs, int row)
{
    int16_t* block = coeffs;
    for (int m = 0; m < m_mcusPerRow; ++m)
        for (int c = 0; c < m_numComps; ++c)
            for (int v = 0; v < m_comps[c].m_v; ++v)
                for (int h = 0; h < m_comps[c].m_h; ++h, block += 64)
                    if (int r = ReconstructBlock(block, c, row, m, v, h); r != JPEG_OK)
                        return r;
    return JPEG_OK;
}

int CJPEGDecoderScaled::AfterBlock(int16_t* block, int comp, int mcuRow, int mcuCol, int v, int h)
{
    return ReconstructBlock(block, comp, mcuRow, mcuCol, v, h);
}

int CJPEGDecoderScaled::ReconstructBlock(int16_t* block, int comp, int mcuRow, int mcuCol, int v, int h)
{
    const CJPEGColorComponent& cc = m_comps[comp];
    const int n = 8 / m_scale;
    const int step = m_steps[comp];
    // The block's position in its component, times n, gives the sample position. At scale 2 (n =
    // 4) with 2x2 factors, mcuRow 1, v 1, mcuCol 3 and h 0 lead to row 4 * 3 = 12 and column 4 * 6
    // = 24.
    uint8_t* o = m_planes[comp] + static_cast<int64_t>(n) * (cc.m_v * mcuRow + v) * step +
                 static_cast<int64_t>(n) * (cc.m_h * mcuCol + h);
    const uint16_t* q = m_qtables[cc.m_quantSel].Table();
    switch (m_scale) {
    case 1:
        if (ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R(block, o, step, q) < 0) {
            OutputDebugTrace("Error: ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R() failed!");
            return JPEG_INTERNAL_ERROR;
        }
        break;
    case 2:
        // A 4x4 result needs just the 16 lowest frequencies. They keep their places in the 8-wide
        // block, which is why input and output are both indexed by 8 * i + j. Adding 128 undoes
        // the level shift of JPEG samples.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                block[8 * i + j] = Mul16(block[8 * i + j], q[8 * i + j]);
        ippiDCT8x8To4x4Inv_16s_C1I(block);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                o[i * step + j] = Clamp(block[8 * i + j] + 128);
        break;
    case 4: {
        // A 2x2 inverse transform of the DC value and its three nearest neighbours. With a = 80, b
        // = 16, c = 8 and d = 0 the samples are 141 and 137 above 139 and 135.
        const int a = Mul16(block[0], q[0]), b = Mul16(block[1], q[1]);
        const int c = Mul16(block[8], q[8]), d = Mul16(block[9], q[9]);
        o[0] = Clamp((a + b + c + d) / 8 + 128);
        o[1] = Clamp((a - b + c - d) / 8 + 128);
        o[step] = Clamp((a + b - c - d) / 8 + 128);
        o[step + 1] = Clamp((a - b - c + d) / 8 + 128);
        break;
    }
    case 8:
        // The dequantised DC value divided by 8 is the mean of the block: 10 * 16 / 8 + 128 = 148.
        o[0] = Clamp(block[0] * static_cast<int>(q[0]) / 8 + 128);
        break;
    default:
        break;
    }
    return JPEG_OK;
}
