// Scan set-up, restarts and sequential entropy decoding shared by the JPEG decoders.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoderBase.h"
#include "platform/ipp/Memory.h"
#include "platform/win32/Win32.h"

#include <climits>
#include <cstring>

using namespace jpeg;

// Runs before every scan, so what it allocates must survive from one scan of a picture to the
// next. With wholePicture the coefficient buffer spans all MCU rows, otherwise a single one.
int CJPEGDecoderBase::InitScanDecoding(bool wholePicture)
{
    if (!m_frameSeen || m_mcusPerRow <= 0 || m_mcuRows <= 0)
        return JPEG_BAD_FRAME_SEGMENT;
    // ClassifySampling merely records an unusual layout. Refusing it here, not there, lets the
    // header of such a picture still be read.
    if (m_sampling == JS_OTHER)
        return JPEG_NOT_SUPPORTED;

    // Offsets count blocks within one MCU. Factors 2x2, 1x1, 1x1 give offsets 0, 4, 5 and 6 blocks
    // per MCU; BlockAt relies on both results.
    m_blocksPerMcu = 0;
    for (int c = 0; c < m_numComps; ++c) {
        m_blockOffset[c] = m_blocksPerMcu;
        m_blocksPerMcu += m_comps[c].m_h * m_comps[c].m_v;
    }

    for (int c = 0; c < m_numComps; ++c) {
        CJPEGColorComponent& comp = m_comps[c];
        comp.m_fullRows = m_mcuHeight;
        if (m_mode == JPEG_LOSSLESS) {
            // Line widths are in bytes, and lossless rows hold 16-bit samples, hence the factor 2.
            comp.m_fullLineWidth = 2 * m_paddedWidth;
            comp.m_subRows = m_mcuHeight / comp.m_vExpand;
            comp.m_subLineWidth = comp.m_fullLineWidth / comp.m_hExpand;
        } else {
            comp.m_fullLineWidth = m_paddedWidth;
            // A component expanded by 2 both ways gets two spare lines: 16 / 2 + 2 = 10.
            // ReconstructMcu starts writing at the second line, which leaves one free above and
            // one below.
            comp.m_subRows = m_mcuHeight / comp.m_vExpand + (comp.m_hExpand == 2 && comp.m_vExpand == 2 ? 2 : 0);
            comp.m_subLineWidth = m_paddedWidth / comp.m_hExpand;
        }
        if (int r = comp.CreateFullBuffer(); r != JPEG_OK)
            return r;
        if (int r = comp.CreateSubsampledBuffer(); r != JPEG_OK)
            return r;
        comp.m_fullPtr = comp.FullBufferPtr();
        comp.m_subPtr = comp.SubsampledBufferPtr();
    }

    // Quantisation tables must come from this picture's own DQT segments.
    if (m_mode != JPEG_LOSSLESS)
        for (int i = 0; i < m_ns; ++i)
            if (!m_qtables[m_comps[m_scanComps[i]].m_quantSel].IsInitialized()) {
                OutputDebugTrace("Error: quantization table is not defined");
                return JPEG_BAD_QUANT_SEGMENT;
            }

    // A block takes 64 coefficients of 2 bytes, 128 in all; a lossless row takes one 16-bit
    // difference per sample. For 1920x1080 with 2x2 luminance, 120 * 68 MCUs of 6 blocks need
    // 6266880 bytes for the picture, or 92160 for one row. The sum is done in 64 bits because the
    // allocator takes an int.
    int64_t bytes;
    if (m_mode == JPEG_LOSSLESS)
        bytes = int64_t(m_mcusPerRow) * 2;
    else if (wholePicture)
        bytes = int64_t(m_mcusPerRow) * m_mcuRows * m_blocksPerMcu * 128;
    else
        bytes = int64_t(m_mcusPerRow) * m_blocksPerMcu * 128;
    if (bytes > INT_MAX)
        return JPEG_OUT_OF_MEMORY;
    // The buffer is replaced only when it is too small. Otherwise its contents stay, which the
    // later scans of a picture depend on to add to earlier coefficients. The capacity drops to 0
    // first, so a failed allocation leaves no stale size behind.
    if (!m_coeffs || bytes > m_coeffCapacity) {
        ippFree(m_coeffs);
        m_coeffCapacity = 0;
        m_coeffs = static_cast<int16_t*>(ippMalloc(static_cast<int>(bytes)));
        if (!m_coeffs)
            return JPEG_OUT_OF_MEMORY;
        std::memset(m_coeffs, 0, static_cast<size_t>(bytes));
        m_coeffCapacity = bytes;
        m_coeffsClearedForPicture = wholePicture;
    }
    // Scans that fill the whole picture only write the coefficients their data hold: the
    // rest must not come from the previous picture.
    if (wholePicture && !m_coeffsClearedForPicture) {
        std::memset(m_coeffs, 0, static_cast<size_t>(bytes));
        m_coeffsClearedForPicture = true;
    }
    if (int r = m_state.Create(); r != JPEG_OK)
        return r;
    return JPEG_OK;
}

// Checks the tables selected by this scan's components, before their specifications are passed to
// the entropy decoder. Callers ask for the classes their scan type reads; a DC refinement scan
// asks for neither.
int CJPEGDecoderBase::CheckScanTables(bool needDc, bool needAc)
{
    for (int i = 0; i < m_ns; ++i) {
        const CJPEGColorComponent& comp = m_comps[m_scanComps[i]];
        if ((needDc && !m_dcTables[comp.m_dcSel].IsValid()) || (needAc && !m_acTables[comp.m_acSel].IsValid())) {
            OutputDebugTrace("Error: huffman table is not defined");
            return JPEG_BAD_HUFFMAN_TABLE;
        }
    }
    return JPEG_OK;
}

// Fills the empty tables among ids 0 and 1 with the standard ones, so pictures without DHT
// segments, as in Motion JPEG, can be decoded. It has to run before CheckScanTables, which would
// refuse the missing tables.
int CJPEGDecoderBase::LoadDefaultTables()
{
    for (int id = 0; id < 2; ++id) {
        if (int r = m_dcTables[id].LoadDefault(id, 0); r != JPEG_OK)
            return r;
        if (int r = m_acTables[id].LoadDefault(id, 1); r != JPEG_OK)
            return r;
    }
    return JPEG_OK;
}

// The Huffman state carries unread bits from block to block, so each scan has to start with a
// fresh one.
int CJPEGDecoderBase::BeginScan()
{
    if (ippiDecodeHuffmanStateInit_JPEG_8u(m_state.Get()) != ippStsNoErr) {
        OutputDebugTrace("Error: ippiDecodeHuffmanStateInit_JPEG_8u() failed");
        return JPEG_INTERNAL_ERROR;
    }
    m_marker = 0;
    return JPEG_OK;
}

// Intervals are coded independently of each other: leftover bits are dropped and the DC predictors
// return to 0. If ParseRST finds no further marker this is logged but not returned, and the next
// block decode settles whether the scan can go on.
int CJPEGDecoderBase::ProcessRestart()
{
    if (ippiDecodeHuffmanStateInit_JPEG_8u(m_state.Get()) != ippStsNoErr) {
        OutputDebugTrace("Error: ippiDecodeHuffmanStateInit_JPEG_8u() failed");
        return JPEG_INTERNAL_ERROR;
    }
    for (auto& c : m_comps)
        c.m_lastDC = 0;
    if (ParseRST() != JPEG_OK)
        OutputDebugTrace("Error: ParseRST() failed");
    m_mcusLeft = m_restartInterval;
    return JPEG_OK;
}

// Valid for the whole-picture buffer. With 10 MCUs per row and factors 2x2, 1x1, 1x1, MCU row 1,
// column 2, component 0, v 1, h 0 is block (10 + 2) * 6 + 0 + 2 = 74, which starts at coefficient
// 4736.
int16_t* CJPEGDecoderBase::BlockAt(int mcuRow, int mcuCol, int comp, int v, int h) const
{
    const int64_t block = (int64_t(mcuRow) * m_mcusPerRow + mcuCol) * m_blocksPerMcu + m_blockOffset[comp] +
                          v * m_comps[comp].m_h + h;
    return m_coeffs + block * 64;
}

// Walks all components in frame order, so it suits scans that carry the complete set. The restart
// test stands before the MCU, which means no marker is sought after the last one.
int CJPEGDecoderBase::DecodeMcuBaseline(int16_t* mcu)
{
    if (RestartDue()) {
        if (int r = ProcessRestart(); r != JPEG_OK) {
            OutputDebugTrace("Error: ProcessRestart() failed!");
            return r;
        }
    }
    IppiDecodeHuffmanState* state = m_state.Get();
    int16_t* block = mcu;
    for (int c = 0; c < m_numComps; ++c) {
        CJPEGColorComponent& comp = m_comps[c];
        const IppiDecodeHuffmanSpec* dc = m_dcTables[comp.m_dcSel].Spec();
        const IppiDecodeHuffmanSpec* ac = m_acTables[comp.m_acSel].Spec();
        for (int n = comp.m_h * comp.m_v; n > 0; --n, block += 64) {
            if (ippiDecodeHuffman8x8_JPEG_1u16s_C1(m_src, m_srcLen, &m_srcPos, block, &comp.m_lastDC, &m_marker, dc,
                                                   ac, state) < 0) {
                OutputDebugTrace("Error: ippiDecodeHuffman8x8_JPEG_1u16s_C1() failed!");
                return JPEG_INTERNAL_ERROR;
            }
        }
    }
    --m_mcusLeft;
    return JPEG_OK;
}

int CJPEGDecoderBase::DecodeMcuRowBaseline(int16_t* row)
{
    for (int m = 0; m < m_mcusPerRow; ++m)
        if (int r = DecodeMcuBaseline(row + static_cast<int64_t>(m) * m_blocksPerMcu * 64); r != JPEG_OK)
            return r;
    return JPEG_OK;
}

// For scans of a single component, whose index ParseSOS left in m_curComp. Each decoded block goes
// to AfterBlock, where the scaled decoder reconstructs it at once; the full-size decoder
// reconstructs after the last component's scan instead.
int CJPEGDecoderBase::DecodeBaselineNonInterleaved()
{
    if (int r = BeginScan(); r != JPEG_OK)
        return r;
    if (int r = LoadDefaultTables(); r != JPEG_OK)
        return r;
    if (int r = CheckScanTables(true, true); r != JPEG_OK)
        return r;
    const int c = m_curComp;
    CJPEGColorComponent& comp = m_comps[c];
    const IppiDecodeHuffmanSpec* dc = m_dcTables[comp.m_dcSel].Spec();
    const IppiDecodeHuffmanSpec* ac = m_acTables[comp.m_acSel].Spec();
    IppiDecodeHuffmanState* state = m_state.Get();
    return ForEachBlockNonInterleaved(c, [&](int16_t* block, int i, int k, int v, int h) {
        if (ippiDecodeHuffman8x8_JPEG_1u16s_C1(m_src, m_srcLen, &m_srcPos, block, &comp.m_lastDC, &m_marker, dc, ac,
                                               state) < 0) {
            OutputDebugTrace("Error: ippiDecodeHuffman8x8_JPEG_1u16s_C1() failed!");
            return static_cast<int>(JPEG_INTERNAL_ERROR);
        }
        return AfterBlock(block, c, i, k, v, h);
    });
}
