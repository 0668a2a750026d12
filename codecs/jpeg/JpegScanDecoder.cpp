// Scan decoding and block reconstruction of the full-size JPEG decoder.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "platform/ipp/JpegIdct.h"
#include "platform/ipp/JpegLossless.h"
#include "platform/ipp/Memory.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <cstring>

using namespace jpeg;

// The two row pointers refer to component buffers, and DecodeLosslessScan sets them again for each
// scan.
void CJPEGDecoder::Reset()
{
    CJPEGDecoderBase::Reset();
    m_scansSinceWrite = false;
    m_llCurrent = m_llPrevious = nullptr;
}

int CJPEGDecoder::SetDestination(uint8_t* dst, int lineStep, IppiSize size, int channels, int colour, int sampling,
                                 int precision)
{
    m_dst = dst;
    m_dstStep = lineStep;
    m_dstSize = size;
    m_dstChannels = channels;
    m_dstColour = colour;
    m_dstSampling = sampling;
    m_dstPrecision = precision;
    return JPEG_OK;
}

// The mode and the scan layout decide how much must be buffered. An interleaved sequential scan is
// reconstructed while it is decoded; separate component scans and progressive scans first collect
// coefficients for the whole picture; a lossless scan works row by row.
int CJPEGDecoder::DecodeScan()
{
    switch (m_mode) {
    case JPEG_SEQUENTIAL:
        if (m_ns == m_numComps) {
            if (int r = InitScanDecoding(false); r != JPEG_OK)
                return r;
            return DecodeBaselineInterleaved();
        } else {
            // Colour conversion needs all components of a row together, and here they arrive in
            // separate scans, so the coefficients of the whole picture are kept.
            if (int r = InitScanDecoding(true); r != JPEG_OK)
                return r;
            if (int r = DecodeBaselineNonInterleaved(); r != JPEG_OK)
                return r;
            m_scansSinceWrite = true;
            // ParseSOS admits one component per scan in this branch, so a three-component picture
            // is reconstructed after its third scan.
            m_compsDone += m_ns;
            if (m_compsDone == m_numComps)
                return ReconstructPicture();
            return JPEG_OK;
        }
    case JPEG_PROGRESSIVE: {
        if (int r = InitScanDecoding(true); r != JPEG_OK)
            return r;
        // The result is held back, not returned at once, because the picture is reconstructed even
        // after a failed scan.
        int r = DecodeProgressiveScan();
        m_scansSinceWrite = true;
        // A component has several progressive scans, so its completion flags are counted afresh
        // each time instead of adding m_ns. The flags stay set once reached: a further scan after
        // completion reconstructs the picture again with its added coefficients.
        bool complete = true;
        m_compsDone = 0;
        for (int c = 0; c < m_numComps; ++c) {
            m_compsDone += m_comps[c].m_acComplete;
            complete = complete && m_comps[c].m_acComplete && m_comps[c].m_dcComplete;
        }
        if (r != JPEG_OK || complete) {
            // A damaged scan still shows what was decoded before it.
            int rr = ReconstructPicture();
            // The error of the scan takes precedence over the result of the reconstruction.
            if (r == JPEG_OK)
                r = rr;
        }
        return r;
    }
    case JPEG_LOSSLESS:
        if (int r = InitScanDecoding(false); r != JPEG_OK)
            return r;
        return DecodeLosslessScan();
    default:
        return JPEG_NOT_SUPPORTED;
    }
}

// Called at the EOI marker while data is being decoded. ReconstructPicture clears
// m_scansSinceWrite, so a picture already written after its last scan is not converted a second
// time.
int CJPEGDecoder::OnEndOfImage()
{
    // A progressive picture whose script never completed a band, or a sequential one that
    // ends before every component had its scan, is shown as it stands.
    if ((m_mode == JPEG_PROGRESSIVE || m_mode == JPEG_SEQUENTIAL) && m_scansSinceWrite)
        return ReconstructPicture();
    return JPEG_OK;
}

// Entropy decoding and the inverse DCT alternate MCU by MCU through one small buffer, and each
// finished row is then upsampled and converted. The defaults must be loaded before the table
// check.
int CJPEGDecoder::DecodeBaselineInterleaved()
{
    if (int r = BeginScan(); r != JPEG_OK)
        return r;
    if (int r = LoadDefaultTables(); r != JPEG_OK)
        return r;
    if (int r = CheckScanTables(true, true); r != JPEG_OK)
        return r;
    // Each MCU is transformed as soon as it is decoded, while its coefficients are still in
    // the first-level cache; only the colour stages work on whole MCU rows.
    int16_t* mcu = m_coeffs;
    // Six blocks per MCU make 6 * 64 * 2 = 768 bytes.
    const size_t mcuBytes = static_cast<size_t>(m_blocksPerMcu) * 64 * sizeof(int16_t);
    for (int r = 0; r < m_mcuRows; ++r) {
        for (int m = 0; m < m_mcusPerRow; ++m) {
            // The same buffer serves every MCU; clearing it keeps coefficients of the previous MCU
            // out of blocks that do not code them.
            std::memset(mcu, 0, mcuBytes);
            if (DecodeMcuBaseline(mcu) != JPEG_OK)
                return JPEG_INTERNAL_ERROR;
            if (int res = ReconstructMcu(mcu, m); res != JPEG_OK)
                return res;
        }
        // Upsampling works on the sample buffers that ReconstructMcu filled for the whole row, so
        // it cannot start earlier, and the colour step in turn reads its result.
        if (int res = UpsampleMcuRow(r); res != JPEG_OK)
            return res;
        if (int res = ConvertMcuRowColour(r); res != JPEG_OK)
            return res;
    }
    return JPEG_OK;
}

// The row stages for coefficients that are already complete, in the same order as in
// DecodeBaselineInterleaved: samples, upsampling, colour.
int CJPEGDecoder::FinishMcuRow(const int16_t* coeffs, int row)
{
    if (int r = ReconstructMcuRow(coeffs); r != JPEG_OK)
        return r;
    if (int r = UpsampleMcuRow(row); r != JPEG_OK)
        return r;
    return ConvertMcuRowColour(row);
}

// The coefficients are only read, so this can run again when a later progressive scan has refined
// them. The flag is cleared before the work, which keeps OnEndOfImage from repeating it even if a
// row fails.
int CJPEGDecoder::ReconstructPicture()
{
    m_scansSinceWrite = false;
    const int64_t perRow = McuRowCoefficients();
    for (int r = 0; r < m_mcuRows; ++r)
        if (int res = FinishMcuRow(m_coeffs + perRow * r, r); res != JPEG_OK)
            return res;
    return JPEG_OK;
}

int CJPEGDecoder::ReconstructMcuRow(const int16_t* coeffs)
{
    for (int m = 0; m < m_mcusPerRow; ++m)
        if (int r = ReconstructMcu(coeffs + static_cast<int64_t>(m) * m_blocksPerMcu * 64, m); r != JPEG_OK)
            return r;
    return JPEG_OK;
}

// Transforms the blocks of MCU m into the row buffers of their components. Blocks must lie in
// decoding order: component, then v, then h.
int CJPEGDecoder::ReconstructMcu(const int16_t* mcu, int m)
{
    const int16_t* block = mcu;
    for (int c = 0; c < m_numComps; ++c) {
        const CJPEGColorComponent& comp = m_comps[c];
        const uint16_t* q = m_qtables[comp.m_quantSel].Table();
        // A component with the largest factors is already at full size and skips the subsampled
        // buffer; the others are written there for UpsampleMcuRow.
        const bool full = comp.m_h == m_maxH && comp.m_v == m_maxV;
        const int step = full ? comp.m_fullLineWidth : comp.m_subLineWidth;
        // With 2x2 expansion the samples start one line down, using the spare lines that
        // InitScanDecoding added to this buffer.
        uint8_t* base = full ? comp.m_fullPtr
                             : comp.m_subPtr + (comp.m_hExpand == 2 && comp.m_vExpand == 2 ? step : 0);
        for (int v = 0; v < comp.m_v; ++v)
            for (int h = 0; h < comp.m_h; ++h, block += 64) {
                // For a 2x2 component, m = 3, v = 1 and h = 1 give 8 lines down and 8 * (2 * 3 +
                // 1) = 56 bytes across.
                uint8_t* dst = base + 8 * v * step + 8 * (comp.m_h * m + h);
                if (ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R(block, dst, step, q) < 0) {
                    OutputDebugTrace("Error: ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R() failed!");
                    return JPEG_INTERNAL_ERROR;
                }
            }
    }
    return JPEG_OK;
}

// A progressive scan holds either DC or AC coefficients, so a band starting at 0 must also end at
// 0. Unlike the sequential paths, no default tables are loaded: those the scan needs must already
// be valid.
int CJPEGDecoder::DecodeProgressiveScan()
{
    if (int r = BeginScan(); r != JPEG_OK)
        return r;
    if (m_ss == 0) {
        if (m_se != 0)
            return JPEG_BAD_SCAN_SEGMENT;
        return DecodeProgressiveDc();
    }
    return DecodeProgressiveAc();
}

// Decodes one DC pass into the whole-picture buffer, for one component or several interleaved
// ones.
int CJPEGDecoder::DecodeProgressiveDc()
{
    // A nonzero m_ah marks a refinement pass. It adds one raw bit per block and so needs no
    // Huffman table. With m_al = 1, a first-pass value of 5 is stored as 10, and a later
    // refinement bit of 1 makes it 11.
    const bool refine = m_ah != 0;
    if (int r = CheckScanTables(!refine, false); r != JPEG_OK)
        return r;
    IppiDecodeHuffmanState* state = m_state.Get();
    auto decode = [&](int16_t* block, CJPEGColorComponent& comp) -> int {
        if (refine) {
            if (ippiDecodeHuffman8x8_DCRefine_JPEG_1u16s_C1(m_src, m_srcLen, &m_srcPos, block, &m_marker, m_al,
                                                            state) < 0) {
                OutputDebugTrace("Error: ippiDecodeHuffman8x8_DCRefine_JPEG_1u16s_C1() failed!");
                return JPEG_INTERNAL_ERROR;
            }
        } else if (ippiDecodeHuffman8x8_DCFirst_JPEG_1u16s_C1(m_src, m_srcLen, &m_srcPos, block, &comp.m_lastDC,
                                                              &m_marker, m_al, m_dcTables[comp.m_dcSel].Spec(),
                                                              state) < 0) {
            OutputDebugTrace("Error: ippiDecodeHuffman8x8_DCFirst_JPEG_1u16s_C1() failed!");
            return JPEG_INTERNAL_ERROR;
        }
        return JPEG_OK;
    };

    int r = JPEG_OK;
    if (m_ns == 1) {
        // One component: its blocks in their own order, one block per MCU.
        CJPEGColorComponent& comp = m_comps[m_scanComps[0]];
        r = ForEachBlockNonInterleaved(m_scanComps[0],
                                       [&](int16_t* block, int, int, int, int) { return decode(block, comp); });
    } else {
        // Every loop also tests r, so an error inside ends all of them and falls through to the
        // common return. The break after a failed restart relies on this too.
        for (int i = 0; i < m_mcuRows && r == JPEG_OK; ++i)
            for (int k = 0; k < m_mcusPerRow && r == JPEG_OK; ++k) {
                if (RestartDue()) {
                    if ((r = ProcessRestart()) != JPEG_OK) {
                        OutputDebugTrace("Error: ProcessRestart() failed!");
                        break;
                    }
                }
                // The scan may carry a subset of the components, so each block is addressed
                // through BlockAt instead of by stepping through the buffer.
                for (int s = 0; s < m_ns && r == JPEG_OK; ++s) {
                    const int c = m_scanComps[s];
                    CJPEGColorComponent& comp = m_comps[c];
                    for (int v = 0; v < comp.m_v && r == JPEG_OK; ++v)
                        for (int h = 0; h < comp.m_h && r == JPEG_OK; ++h)
                            r = decode(BlockAt(i, k, c, v, h), comp);
                }
                --m_mcusLeft;
            }
    }
    // With m_al = 0 the lowest bit has been delivered, so the DC values of these components are
    // final.
    if (r == JPEG_OK && m_al == 0) {
        m_dcComplete = 1;
        for (int s = 0; s < m_ns; ++s)
            m_comps[m_scanComps[s]].m_dcComplete = 1;
    }
    return r;
}

// Decodes one AC pass for coefficients m_ss to m_se of a single component; interleaving is not
// allowed for AC scans. As with DC, a nonzero m_ah selects refinement of values that earlier scans
// left in the buffer.
int CJPEGDecoder::DecodeProgressiveAc()
{
    if (m_ns != 1 || m_se > 63 || m_se < m_ss)
        return JPEG_BAD_SCAN_SEGMENT;
    if (int r = CheckScanTables(false, true); r != JPEG_OK)
        return r;
    const int c = m_curComp;
    CJPEGColorComponent& comp = m_comps[c];
    const IppiDecodeHuffmanSpec* ac = m_acTables[comp.m_acSel].Spec();
    IppiDecodeHuffmanState* state = m_state.Get();
    const bool refine = m_ah != 0;
    int r = ForEachBlockNonInterleaved(c, [&](int16_t* block, int, int, int, int) -> int {
        if (refine) {
            if (ippiDecodeHuffman8x8_ACRefine_JPEG_1u16s_C1(m_src, m_srcLen, &m_srcPos, block, &m_marker, m_ss, m_se,
                                                            m_al, ac, state) < 0) {
                OutputDebugTrace("Error: ippiDecodeHuffman8x8_ACRefine_JPEG_1u16s_C1() failed!");
                return JPEG_INTERNAL_ERROR;
            }
        } else if (ippiDecodeHuffman8x8_ACFirst_JPEG_1u16s_C1(m_src, m_srcLen, &m_srcPos, block, &m_marker, m_ss,
                                                              m_se, m_al, ac, state) < 0) {
            OutputDebugTrace("Error: ippiDecodeHuffman8x8_ACFirst_JPEG_1u16s_C1() failed!");
            return JPEG_INTERNAL_ERROR;
        }
        return JPEG_OK;
    });
    // One band at full precision is enough to set the flag: a scan of coefficients 1 to 5 with
    // m_al = 0 does it, even if 6 to 63 are still to come.
    if (r == JPEG_OK && m_al == 0)
        comp.m_acComplete = 1;
    return r;
}

// Decodes a one-component lossless scan row by row: first the differences, then the samples
// predicted from the row above.
int CJPEGDecoder::DecodeLosslessScan()
{
    if (int r = BeginScan(); r != JPEG_OK)
        return r;
    if (int r = CheckScanTables(true, false); r != JPEG_OK)
        return r;
    // In lossless scans m_ss selects the predictor, 1 to 7, and m_al is the number of low bits
    // removed before coding, which must leave at least one bit of the precision.
    if (m_ss < 1 || m_ss > 7 || m_al >= m_precision)
        return JPEG_BAD_SCAN_SEGMENT;
    // The component's two sample buffers serve as the current and the previous row. A lone
    // component has 1x1 factors by now, so both lines are equally long and hold 16-bit samples.
    m_llCurrent = reinterpret_cast<int16_t*>(m_comps[0].m_fullPtr);
    m_llPrevious = reinterpret_cast<int16_t*>(m_comps[0].m_subPtr);
    for (int i = 0; i < m_mcuRows; ++i) {
        if (int r = DecodeMcuRowLossless(m_coeffs); r != JPEG_OK)
            return r;
        if (int r = ReconstructRowLossless(m_coeffs, i); r != JPEG_OK)
            return r;
    }
    return JPEG_OK;
}

// Reads one difference per sample, an MCU being a single sample here.
int CJPEGDecoder::DecodeMcuRowLossless(int16_t* diffs)
{
    CJPEGColorComponent& comp = m_comps[0];
    const IppiDecodeHuffmanSpec* dc = m_dcTables[comp.m_dcSel].Spec();
    IppiDecodeHuffmanState* state = m_state.Get();
    // Cleared for each row, because ReconstructRowLossless reads it to learn whether this row
    // opened with a restart.
    m_llRestartAtRow = false;
    for (int m = 0; m < m_mcusPerRow; ++m) {
        if (RestartDue()) {
            if (int r = ProcessRestart(); r != JPEG_OK) {
                OutputDebugTrace("Error: ProcessRestart() failed!");
                return r;
            }
            m_llRestartAtRow = m == 0;
        }
        if (ippiDecodeHuffmanOne_JPEG_1u16s_C1(m_src, m_srcLen, &m_srcPos, diffs + m, &m_marker, dc, state) < 0) {
            OutputDebugTrace("Error: ippiDecodeHuffmanOne_JPEG_1u16s_C1() failed!");
            return JPEG_INTERNAL_ERROR;
        }
        --m_mcusLeft;
    }
    return JPEG_OK;
}

int CJPEGDecoder::ReconstructRowLossless(const int16_t* diffs, int row)
{
    // An MCU is one sample wide, so this is the picture width. The first-row call takes the
    // precision and m_al because it has no row above: for 12 bits and m_al = 0 the standard
    // predicts the first sample as 2048.
    const int width = m_mcusPerRow;
    // A restart interval starts its prediction afresh, as the first row does.
    IppStatus st = row == 0 || m_llRestartAtRow
                       ? ippiReconstructPredFirstRow_JPEG_16s_C1(diffs, m_llCurrent, width, m_precision, m_al)
                       : ippiReconstructPredRow_JPEG_16s_C1(diffs, m_llPrevious, m_llCurrent, width, m_ss);
    if (st != ippStsNoErr)
        return JPEG_INTERNAL_ERROR;
    // The previous row's buffer now receives the output samples; the unshifted reconstruction
    // stays for predicting the next row.
    if (ippsLShiftC_16s(m_llCurrent, m_al, m_llPrevious, width) != ippStsNoErr)
        return JPEG_INTERNAL_ERROR;
    const int16_t* out = m_llPrevious;
    // A missing destination or a row below its height skips the write alone. The row has still
    // been reconstructed, since the next one is predicted from it.
    if (m_dst && row < m_dstSize.height) {
        // The narrower of picture and destination limits the copy, so neither row is overrun when
        // their widths differ.
        const int w = std::min(m_dstSize.width, m_width);
        uint8_t* dst = m_dst + static_cast<int64_t>(row) * m_dstStep;
        // More than 8 bits go out unchanged as 16-bit samples. For three channels the shift is the
        // excess over 8 bits: 12-bit samples move down by 4, so 4080 becomes 255. A single 8-bit
        // channel is saturated instead.
        if (m_dstPrecision > 8) {
            if (ippsCopy_16s(out, reinterpret_cast<int16_t*>(dst), w) != ippStsNoErr)
                return JPEG_INTERNAL_ERROR;
        } else if (m_dstChannels == 3) {
            // A 24-bit destination gets three equal bytes, the samples scaled to 8 bits.
            if (ippiGrayToBGR_16u8u_C1C3(out, std::max(0, m_precision - 8), dst, w) != ippStsNoErr)
                return JPEG_INTERNAL_ERROR;
        } else if (ippsConvert_16u8u_Sat(out, dst, w) != ippStsNoErr) {
            return JPEG_INTERNAL_ERROR;
        }
    }
    // After the swap m_llPrevious is the unshifted row that prediction needs, and the buffer with
    // the output samples is free to be overwritten by the next row.
    std::swap(m_llCurrent, m_llPrevious);
    return JPEG_OK;
}
