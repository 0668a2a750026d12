#pragma once
// What the full-size and the scaled JPEG decoders share: the source reader, the marker
// segment parsers, the top-level marker loop, the per-picture tables and components,
// scan set-up, restart handling and the entropy decoding of sequential scans.
#include "codecs/jpeg/JpegColorComponent.h"
#include "codecs/jpeg/JpegHuffmanTable.h"
#include "codecs/jpeg/JpegQuantTable.h"
#include "platform/win32/Win32.h"

#include <cstdint>
#include <vector>

class CJPEGDecoderBase {
public:
    CJPEGDecoderBase();
    CJPEGDecoderBase(const CJPEGDecoderBase&) = delete;
    CJPEGDecoderBase& operator=(const CJPEGDecoderBase&) = delete;
    virtual ~CJPEGDecoderBase();

    // Prepares for the next picture; allocated memory is kept.
    virtual void Reset();
    int SetSource(const uint8_t* data, int size);
    // Parses up to the first SOS. Outputs: width, height, component count, colour code,
    // sampling code, sample precision, component count of the first scan.
    virtual int ReadHeader(int* width, int* height, int* channels, int* colour, int* sampling, int* precision,
                           int* scanComponents);
    // Decodes every scan up to EOI.
    int ReadData();

    // Read-only views used by tests and callers.
    int CodingMode() const { return m_mode; }
    int RestartInterval() const { return m_restartInterval; }
    bool HasComment() const { return m_commentSeen; }
    const char* Comment() const { return m_comment.empty() ? "" : reinterpret_cast<const char*>(m_comment.data()); }
    bool HasJfif() const { return m_jfifSeen; }
    bool HasAdobe() const { return m_adobeSeen; }
    int AdobeTransform() const { return m_adobeTransform; }
    bool HasAvi1() const { return m_avi1Seen; }
    int Avi1Polarity() const { return m_avi1Polarity; }
    uint32_t Avi1FieldSize() const { return m_avi1FieldSize; }
    uint32_t Avi1FieldSizeLessPadding() const { return m_avi1FieldSizeLessPadding; }
    bool HasExif() const { return m_exifSeen; }
    int ExifLength() const { return m_exifLength; }
    int Position() const { return m_srcPos; }

protected:
    static constexpr int kMaxComponents = 4;

    // Reading the source.
    int ReadByte(int& value);
    int ReadWord(int& value);
    int ReadDword(uint32_t& value);
    int NextMarker(int& marker);
    // Reads a segment length and checks that the segment lies inside the source.
    int BeginSegment(int& length);

    int ParseJPEGBitStream(int mode);
    int SkipMarker();
    int ParseDQT();
    int ParseDHT();
    int ParseSOF(int mode);
    int ParseDRI();
    int ParseSOS();
    int ParseRST();
    int ParseAPP0();
    int ParseAPP1();
    int ParseAPP14();
    int ParseCOM();
    virtual int ClassifySampling();
    void ComputeGeometry();

    // One scan in data mode; the result ends the marker loop when non-zero.
    virtual int DecodeScan() = 0;
    // Lets the decoders act on EOI (e.g. an unfinished progressive picture).
    virtual int OnEndOfImage() { return 0; }

    // Scan set-up shared by both decoders: sampling check, buffers, coefficient buffer,
    // tables. wholePicture: the coefficient buffer holds every MCU row.
    int InitScanDecoding(bool wholePicture);
    int CheckScanTables(bool needDc, bool needAc);
    int ProcessRestart();
    // Entropy decoding of one MCU row of an interleaved sequential scan.
    int DecodeMcuRowBaseline(int16_t* row);
    // One MCU of a sequential interleaved scan into mcu (m_blocksPerMcu blocks, cleared by
    // the caller), after a restart when one is due.
    int DecodeMcuBaseline(int16_t* mcu);
    // Start of block (v, h) of component comp in MCU (mcuRow, mcuCol) of the whole-picture layout.
    int16_t* BlockAt(int mcuRow, int mcuCol, int comp, int v, int h) const;
    // Huffman state reset and pending marker cleared at the start of a scan: 0 or -2.
    int BeginScan();
    // Loads the standard tables into DC/AC 0 and 1 where this picture defined none.
    int LoadDefaultTables();
    // Sequential scan of one component: every block in the non-interleaved order, then
    // AfterBlock on it.
    int DecodeBaselineNonInterleaved();
    virtual int AfterBlock(int16_t* block, int comp, int mcuRow, int mcuCol, int v, int h) { return 0; }

    // Visits the blocks of component c in non-interleaved order, restarts included;
    // f(block, mcuRow, mcuCol, v, h) returns 0 or a result that ends the walk.
    template <typename F>
    int ForEachBlockNonInterleaved(int c, F&& f);

    int64_t McuRowCoefficients() const { return int64_t(m_mcusPerRow) * m_blocksPerMcu * 64; }

    // Source.
    const uint8_t* m_src = nullptr;
    int m_srcLen = 0;
    int m_srcPos = 0;

    // Picture header.
    int m_width = 0;
    int m_height = 0;
    int m_numComps = 0;
    int m_precision = 8;
    int m_sampling = 0;
    int m_colour = 0;
    int m_restartInterval = 0;
    int m_mode = 0;
    bool m_frameSeen = false;
    int m_parseMode = 0; // 0 header, 1 data

    // Application segments and comment.
    bool m_commentSeen = false;
    int m_commentLength = 0;
    std::vector<uint8_t> m_comment;
    bool m_jfifSeen = false;
    int m_jfifMajor = 0, m_jfifMinor = 0, m_jfifUnits = 0, m_jfifXDensity = 0, m_jfifYDensity = 0;
    int m_jfifThumbWidth = 0, m_jfifThumbHeight = 0;
    bool m_jfxxSeen = false;
    int m_jfxxCode = 0;
    bool m_avi1Seen = false;
    int m_avi1Polarity = 0, m_avi1Reserved = 0;
    uint32_t m_avi1FieldSize = 0, m_avi1FieldSizeLessPadding = 0;
    bool m_exifSeen = false;
    int m_exifLength = 0;
    std::vector<uint8_t> m_exif;
    bool m_adobeSeen = false;
    int m_adobeVersion = 0, m_adobeFlags0 = 0, m_adobeFlags1 = 0, m_adobeTransform = 0;

    // MCU geometry.
    int m_maxH = 0, m_maxV = 0;
    int m_mcusPerRow = 0, m_mcuRows = 0;
    int m_mcuWidth = 0, m_mcuHeight = 0;
    int m_paddedWidth = 0;
    int m_rowsInMcuRow = 0;
    int m_rightPadding = 0, m_bottomPadding = 0;

    // Restart state.
    int m_mcusLeft = 0;
    int m_nextRestart = 0;

    // Scan header.
    int m_sosLength = 0;
    int m_curComp = 0;
    int m_ns = 0;
    int m_scanComps[kMaxComponents] = {};
    int m_ss = 0, m_se = 0, m_al = 0, m_ah = 0;

    // Progressive bookkeeping and coefficients.
    int m_dcComplete = 0;
    int m_compsDone = 0;
    int m_marker = 0;
    int16_t* m_coeffs = nullptr;
    int64_t m_coeffCapacity = 0; // bytes
    bool m_coeffsClearedForPicture = false;
    int m_blocksPerMcu = 1;
    int m_blockOffset[kMaxComponents] = {}; // first block of each component inside an MCU

    CJPEGColorComponent m_comps[kMaxComponents];
    CJPEGDecoderQuantTable m_qtables[kMaxComponents];
    CJPEGDecoderHuffmanTable m_dcTables[kMaxComponents];
    CJPEGDecoderHuffmanTable m_acTables[kMaxComponents];
    CJPEGDecoderHuffmanState m_state;

    bool RestartDue() const { return m_restartInterval != 0 && m_mcusLeft == 0; }

private:
    void Clean();
    void ClearPictureFields();
};

template <typename F>
int CJPEGDecoderBase::ForEachBlockNonInterleaved(int c, F&& f)
{
    const CJPEGColorComponent& comp = m_comps[c];
    for (int i = 0; i < m_mcuRows; ++i)
        for (int v = 0; v < comp.m_v && 8 * v + 8 * comp.m_v * i < m_height; ++v)
            for (int k = 0; k < m_mcusPerRow; ++k)
                for (int h = 0; h < comp.m_h && 8 * h + 8 * comp.m_h * k < m_width; ++h) {
                    if (RestartDue()) {
                        if (int r = ProcessRestart(); r != 0) {
                            OutputDebugTrace("Error: ProcessRestart() failed!");
                            return r;
                        }
                    }
                    if (int r = f(BlockAt(i, k, c, v, h), i, k, v, h); r != 0)
                        return r;
                    --m_mcusLeft;
                }
    return 0;
}
