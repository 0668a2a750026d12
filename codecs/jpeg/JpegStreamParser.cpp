// Source reading, marker segments and the top-level marker loop of the JPEG decoders.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoderBase.h"
#include "platform/ipp/Memory.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <cstring>

using namespace jpeg;

namespace {

void LogTooSmall() { OutputDebugTrace("Error: buffer too small"); }

} // namespace

CJPEGDecoderBase::CJPEGDecoderBase() = default;

CJPEGDecoderBase::~CJPEGDecoderBase() { Clean(); }

// Releases memory, whereas Reset keeps it for the next picture. The pointer and the capacity are
// cleared together so that InitScanDecoding allocates again and a second call, from the destructor
// for instance, frees nothing twice.
void CJPEGDecoderBase::Clean()
{
    m_comment.clear();
    m_comment.shrink_to_fit();
    m_exif.clear();
    m_exif.shrink_to_fit();
    ippFree(m_coeffs);
    m_coeffs = nullptr;
    m_coeffCapacity = 0;
    for (auto& t : m_dcTables)
        t.Destroy();
    for (auto& t : m_acTables)
        t.Destroy();
    m_state.Destroy();
    m_commentSeen = m_jfifSeen = m_jfxxSeen = m_avi1Seen = m_exifSeen = m_adobeSeen = false;
}

// Resets the values that belong to one picture and leaves the buffers allocated. Clearing
// m_coeffsClearedForPicture makes the first whole-picture scan wipe the coefficients that the
// previous picture left in a reused buffer.
void CJPEGDecoderBase::ClearPictureFields()
{
    m_src = nullptr;
    m_srcLen = 0;
    m_srcPos = 0;
    m_width = m_height = m_numComps = 0;
    m_precision = 8;
    m_sampling = m_colour = m_restartInterval = m_mode = 0;
    m_frameSeen = false;
    m_commentSeen = false;
    m_commentLength = 0;
    m_jfifSeen = false;
    m_jfifMajor = m_jfifMinor = m_jfifUnits = m_jfifXDensity = m_jfifYDensity = 0;
    m_jfifThumbWidth = m_jfifThumbHeight = 0;
    m_jfxxSeen = false;
    m_jfxxCode = 0;
    m_avi1Seen = false;
    m_avi1Polarity = m_avi1Reserved = 0;
    m_avi1FieldSize = m_avi1FieldSizeLessPadding = 0;
    m_exifSeen = false;
    m_exifLength = 0;
    m_adobeSeen = false;
    m_adobeVersion = m_adobeFlags0 = m_adobeFlags1 = m_adobeTransform = 0;
    m_maxH = m_maxV = m_mcusPerRow = m_mcuRows = m_mcuWidth = m_mcuHeight = 0;
    m_paddedWidth = m_rowsInMcuRow = m_rightPadding = m_bottomPadding = 0;
    m_mcusLeft = m_nextRestart = 0;
    m_sosLength = m_curComp = m_ns = 0;
    std::memset(m_scanComps, 0, sizeof(m_scanComps));
    m_ss = m_se = m_al = m_ah = 0;
    m_dcComplete = m_compsDone = 0;
    m_marker = 0;
    m_blocksPerMcu = 1;
    m_coeffsClearedForPicture = false;
}

// Prepares for the next picture without giving up memory. Emptied Huffman tables let
// LoadDefaultTables supply the standard ones when the next picture brings none, instead of
// inheriting the tables of the last.
void CJPEGDecoderBase::Reset()
{
    ClearPictureFields();
    for (auto& c : m_comps)
        c.Clear();
    for (auto& t : m_dcTables)
        t.MarkEmpty();
    for (auto& t : m_acTables)
        t.MarkEmpty();
    // A picture must bring its own quantisation tables: those of an earlier picture are
    // not silently reused.
    for (auto& q : m_qtables)
        q.MarkUndefined();
}

// Keeps the pointer without copying, so the data must stay alive until ReadData has finished. A
// null pointer or a size of 0 or less gives an empty source, and the first marker search then
// reports a buffer that is too small.
int CJPEGDecoderBase::SetSource(const uint8_t* data, int size)
{
    m_src = data;
    m_srcLen = data && size > 0 ? size : 0;
    m_srcPos = 0;
    return JPEG_OK;
}

// Parses up to the first SOS segment and computes the geometry that scan decoding needs. Any
// output pointer may be null.
int CJPEGDecoderBase::ReadHeader(int* width, int* height, int* channels, int* colour, int* sampling, int* precision,
                                 int* scanComponents)
{
    m_coeffsClearedForPicture = false;
    int r = ParseJPEGBitStream(0);
    // In header mode an SOS or EOI marker ends the parse successfully even if no frame header came
    // before it, so that case is caught here.
    if (r == JPEG_OK && !m_frameSeen)
        r = JPEG_BAD_FRAME_SEGMENT;
    if (r != JPEG_OK) {
        OutputDebugTrace("Error: ParseJPEGBitStream() failed");
        return r;
    }
    ComputeGeometry();
    if (width)
        *width = m_width;
    if (height)
        *height = m_height;
    if (channels)
        *channels = m_numComps;
    if (colour)
        *colour = m_colour;
    if (sampling)
        *sampling = m_sampling;
    if (precision)
        *precision = m_precision;
    if (scanComponents)
        *scanComponents = m_ns;
    return JPEG_OK;
}

// Continues where ReadHeader stopped, at the first SOS marker, and relies on the frame and the
// geometry found there.
int CJPEGDecoderBase::ReadData() { return ParseJPEGBitStream(1); }

void CJPEGDecoderBase::ComputeGeometry()
{
    // A data unit is a single sample in lossless mode and an 8x8 block otherwise.
    const int s = m_mode == JPEG_LOSSLESS ? 1 : 8;
    m_mcuWidth = s * m_maxH;
    m_mcuHeight = s * m_maxV;
    // The factors are 0 until a frame header is parsed, and the divisions below need them
    // positive.
    if (m_mcuWidth <= 0 || m_mcuHeight <= 0)
        return;
    // Partial MCUs at the edges count as whole ones. 1920x1080 with 16x16 MCUs gives 120 columns,
    // 68 rows, no right padding and 68 * 16 - 1080 = 8 lines of bottom padding.
    m_mcusPerRow = (m_width + m_mcuWidth - 1) / m_mcuWidth;
    m_mcuRows = (m_height + m_mcuHeight - 1) / m_mcuHeight;
    m_paddedWidth = m_mcusPerRow * m_mcuWidth;
    m_rightPadding = m_paddedWidth - m_width;
    m_bottomPadding = m_mcuRows * m_mcuHeight - m_height;
    m_rowsInMcuRow = m_mcuHeight;
}

// Leaves value untouched at the end of the source, which is why callers set their variables to 0
// first. Segment parsers ignore the result where BeginSegment has already proved that the bytes
// exist.
int CJPEGDecoderBase::ReadByte(int& value)
{
    if (m_srcPos >= m_srcLen)
        return JPEG_BUFF_TOO_SMALL;
    value = m_src[m_srcPos++];
    return JPEG_OK;
}

// JPEG words are big-endian: bytes 01 02 give 258.
int CJPEGDecoderBase::ReadWord(int& value)
{
    int hi = 0, lo = 0;
    if (int r = ReadByte(hi); r != JPEG_OK)
        return r;
    if (int r = ReadByte(lo); r != JPEG_OK)
        return r;
    value = (hi << 8) | lo;
    return JPEG_OK;
}

int CJPEGDecoderBase::ReadDword(uint32_t& value)
{
    int hi = 0, lo = 0;
    if (int r = ReadWord(hi); r != JPEG_OK)
        return r;
    if (int r = ReadWord(lo); r != JPEG_OK)
        return r;
    // The shift is done unsigned because a high word of 0x8000 or more would reach the sign bit of
    // an int.
    value = (static_cast<uint32_t>(hi) << 16) | static_cast<uint32_t>(lo);
    return JPEG_OK;
}

// Returns the code of the next marker and leaves the position just after it. Bytes before an FF
// are skipped, repeated FF bytes are fill, and FF 00 is a stuffed data byte that restarts the
// search. The bytes 12 FF 00 FF FF D9 yield D9.
int CJPEGDecoderBase::NextMarker(int& marker)
{
    for (;;) {
        if (m_srcPos >= m_srcLen) {
            LogTooSmall();
            return JPEG_BUFF_TOO_SMALL;
        }
        int b = 0;
        do {
            if (ReadByte(b) != JPEG_OK) {
                LogTooSmall();
                return JPEG_BUFF_TOO_SMALL;
            }
        } while (b != 0xFF);
        do {
            if (ReadByte(b) != JPEG_OK) {
                LogTooSmall();
                return JPEG_BUFF_TOO_SMALL;
            }
        } while (b == 0xFF);
        if (b != 0) {
            marker = b;
            return JPEG_OK;
        }
    }
}

// Reads the length word and checks that the whole segment lies in the source. On success the
// position is at the payload, which is length - 2 bytes long because the length counts its own two
// bytes. The parsers depend on this check for their unchecked reads.
int CJPEGDecoderBase::BeginSegment(int& length)
{
    // Asks for at least one byte beyond the length word, so an empty segment at the very end of
    // the source is refused.
    if (m_srcPos + 2 >= m_srcLen) {
        LogTooSmall();
        return JPEG_BUFF_TOO_SMALL;
    }
    ReadWord(length);
    if (length < 2)
        return JPEG_BAD_SEGMENT_LENGTH;
    if (length - 2 > m_srcLen - m_srcPos) {
        // The segment would run past the end of the source.
        LogTooSmall();
        return JPEG_BUFF_TOO_SMALL;
    }
    return JPEG_OK;
}

// The marker loop behind ReadHeader (mode 0) and ReadData (mode 1). m_marker holds the marker
// being handled, or 0 when the next one has to be searched for. A scan may stop on a marker it has
// already read; that one stays in m_marker and is handled without a search.
int CJPEGDecoderBase::ParseJPEGBitStream(int mode)
{
    m_parseMode = mode;
    m_marker = 0;
    for (;;) {
        if (m_marker == 0) {
            int marker = 0;
            if (int r = NextMarker(marker); r != JPEG_OK)
                return r;
            m_marker = marker;
        }
        int r = JPEG_OK;
        const int marker = m_marker;
        switch (marker) {
        case 0xD8:
            m_marker = 0;
            break;
        // Data mode gives the decoder a last chance to output unfinished scans. In header mode the
        // check for a missing frame is left to ReadHeader.
        case 0xD9:
            m_marker = 0;
            return mode == 1 ? OnEndOfImage() : JPEG_OK;
        // Baseline and extended sequential frames share one path; ParseSOF then restricts both to
        // 8-bit samples.
        case 0xC0:
        case 0xC1:
            r = ParseSOF(JPEG_SEQUENTIAL);
            break;
        case 0xC2:
            r = ParseSOF(JPEG_PROGRESSIVE);
            break;
        case 0xC3:
            r = ParseSOF(JPEG_LOSSLESS);
            break;
        // The frame types left over are the differential and arithmetic-coded ones.
        case 0xC5: case 0xC6: case 0xC7:
        case 0xC9: case 0xCA: case 0xCB:
        case 0xCD: case 0xCE: case 0xCF:
            return JPEG_NOT_SUPPORTED;
        case 0xC4:
            r = ParseDHT();
            break;
        // A restart marker met outside a scan is consumed, since it has no length word to skip by.
        case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        case 0xD4: case 0xD5: case 0xD6: case 0xD7:
            r = ParseRST();
            break;
        case 0xDA:
            r = ParseSOS();
            if (r != JPEG_OK)
                return r;
            if (mode == 0) {
                // Moves back to the FF of the SOS marker so that ReadData parses the segment
                // again. The length covers all but the two marker bytes: for three components it
                // is 12, and the position goes back 14.
                m_srcPos -= m_sosLength + 2;
                m_marker = 0;
                return JPEG_OK;
            }
            r = DecodeScan();
            if (r != JPEG_OK)
                return r;
            continue; // the scan may have left a marker pending
        case 0xDB:
            r = ParseDQT();
            break;
        case 0xDD:
            r = ParseDRI();
            break;
        case 0xE0:
            r = ParseAPP0();
            break;
        case 0xE1:
            r = ParseAPP1();
            break;
        case 0xEE:
            r = ParseAPP14();
            break;
        case 0xFE:
            r = ParseCOM();
            break;
        default:
            r = SkipMarker();
            break;
        }
        if (r != JPEG_OK)
            return r;
        // A marker equal to the one just handled counts as consumed. A different one was left
        // pending and is taken up by the next turn.
        if (m_marker == marker)
            m_marker = 0;
    }
}

int CJPEGDecoderBase::SkipMarker()
{
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    m_srcPos += len - 2;
    m_marker = 0;
    return JPEG_OK;
}

// One segment may define several tables, each a selector byte followed by 64 values. Two 8-bit
// tables make a length of 2 + 2 * 65 = 132.
int CJPEGDecoderBase::ParseDQT()
{
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    int n = len - 2;
    while (n > 0) {
        int pqtq = 0;
        ReadByte(pqtq);
        // The high four bits tell 8-bit from 16-bit values, the low four bits name one of the four
        // tables.
        const int pq = pqtq >> 4;
        const int tq = pqtq & 15;
        if (tq > 3)
            return JPEG_BAD_QUANT_SEGMENT;
        // A table takes 65 bytes, or 129 with 16-bit values; checking this against the rest of the
        // segment covers the reads below.
        const int need = 65 + (pq ? 64 : 0);
        if (n < need)
            return JPEG_BAD_SEGMENT_LENGTH;
        // 16-bit values (coarse tables of extended pictures) are kept whole.
        uint8_t values8[64];
        uint16_t values16[64];
        for (int i = 0; i < 64; ++i) {
            int v = 0;
            if (pq)
                ReadWord(v);
            else
                ReadByte(v);
            values8[i] = static_cast<uint8_t>(v & 0xFF);
            values16[i] = static_cast<uint16_t>(v);
        }
        const int r = pq ? m_qtables[tq].Init(pqtq, values16) : m_qtables[tq].Init(pqtq, values8);
        if (r != JPEG_OK)
            return r;
        n -= need;
    }
    if (n != 0)
        return JPEG_BAD_SEGMENT_LENGTH;
    m_marker = 0;
    return JPEG_OK;
}

// One segment may hold several tables, each with a selector byte, 16 counts and as many values as
// the counts add up to. A table of 12 values takes 17 + 12 = 29 bytes, so a segment with it alone
// has length 31.
int CJPEGDecoderBase::ParseDHT()
{
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    int n = len - 2;
    // A table needs at least 17 bytes; a remainder of 1 to 16 ends the loop and is refused below
    // as a bad length.
    while (n > 16) {
        int tcth = 0;
        ReadByte(tcth);
        uint8_t bits[16];
        int sum = 0;
        for (int i = 0; i < 16; ++i) {
            int b = 0;
            ReadByte(b);
            bits[i] = static_cast<uint8_t>(b);
            sum += b;
        }
        n -= 17;
        // The first limit keeps the values within their array, the second keeps the reads within
        // the segment.
        if (sum > 256 || sum > n)
            return JPEG_BAD_HUFFMAN_TABLE;
        uint8_t values[256] = {};
        for (int i = 0; i < sum; ++i) {
            int v = 0;
            ReadByte(v);
            values[i] = static_cast<uint8_t>(v);
        }
        n -= sum;
        const int tc = tcth >> 4;
        const int th = tcth & 15;
        if (th > 3)
            return JPEG_BAD_HUFFMAN_TABLE;
        CJPEGDecoderHuffmanTable& table = tc == 0 ? m_dcTables[th] : m_acTables[th];
        // Create is needed for a table that is still empty; redefining a filled one goes straight
        // to Init, which replaces its contents.
        if (table.IsEmpty() && table.Create() != JPEG_OK) {
            OutputDebugTrace(tc == 0 ? "    Can't create DC huffman table" : "    Can't create AC huffman table");
            return JPEG_INTERNAL_ERROR;
        }
        if (table.Init(th, tc, bits, values) != JPEG_OK) {
            OutputDebugTrace(tc == 0 ? "    Can't build DC huffman table" : "    Can't build AC huffman table");
            return JPEG_INTERNAL_ERROR;
        }
    }
    if (n != 0)
        return JPEG_BAD_SEGMENT_LENGTH;
    m_marker = 0;
    return JPEG_OK;
}

// Reads and checks the frame header, then derives the sampling layout and the expansion factors.
// The mode and m_frameSeen are set last, after every check has passed.
int CJPEGDecoderBase::ParseSOF(int mode)
{
    // The buffers of the scans are sized from the first frame header; a second one while
    // decoding would invalidate them.
    if (m_parseMode == 1 && m_frameSeen)
        return JPEG_BAD_FRAME_SEGMENT;
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    int p = 0, y = 0, x = 0, nf = 0;
    ReadByte(p);
    if (mode == JPEG_LOSSLESS) {
        // Lossless frames may have 2 to 16 bits per sample; the other modes are limited to 8.
        if (p < 2 || p > 16)
            return JPEG_BAD_FRAME_SEGMENT;
    } else if (p != 8) {
        return JPEG_NOT_SUPPORTED;
    }
    ReadWord(y);
    ReadWord(x);
    ReadByte(nf);
    // Two components have no colour meaning here and zero sizes (a later DNL) are not handled.
    if (nf < 1 || nf > 4 || nf == 2 || x == 0 || y == 0)
        return JPEG_BAD_FRAME_SEGMENT;
    // Length word, precision, height, width and count take 8 bytes, and each component adds 3, so
    // three components need a length of 17.
    if (len - 8 != 3 * nf)
        return JPEG_BAD_SEGMENT_LENGTH;
    if (mode == JPEG_LOSSLESS && nf != 1)
        return JPEG_NOT_SUPPORTED;
    for (int i = 0; i < nf; ++i) {
        CJPEGColorComponent& c = m_comps[i];
        int id = 0, hv = 0, tq = 0;
        ReadByte(id);
        ReadByte(hv);
        ReadByte(tq);
        const int h = hv >> 4, v = hv & 15;
        if (h < 1 || v < 1 || h > 4 || v > 4 || tq > 3)
            return JPEG_BAD_FRAME_SEGMENT;
        c.m_id = id;
        c.m_index = i;
        c.m_h = h;
        c.m_v = v;
        c.m_quantSel = tq;
        c.m_blocksPerMcu = h * v;
        c.m_acComplete = 0;
        c.m_dcComplete = 0;
    }
    m_precision = p;
    m_height = y;
    m_width = x;
    m_numComps = nf;
    // Has to come before the maxima are taken, because it may change the factors of a lone
    // component from 2x2 to 1x1.
    if (int r = ClassifySampling(); r != JPEG_OK)
        return r;
    m_maxH = m_maxV = 0;
    for (int i = 0; i < nf; ++i) {
        m_maxH = std::max(m_maxH, m_comps[i].m_h);
        m_maxV = std::max(m_maxV, m_comps[i].m_v);
    }
    // How far each component must be stretched to full size: beside a 2x2 luminance component, 1x1
    // chrominance gets 2 and 2, while the luminance itself gets 1 and 1.
    for (int i = 0; i < nf; ++i) {
        m_comps[i].m_hExpand = m_maxH / m_comps[i].m_h;
        m_comps[i].m_vExpand = m_maxV / m_comps[i].m_v;
    }
    m_mode = mode;
    m_frameSeen = true;
    m_marker = 0;
    return JPEG_OK;
}

// Names the layout after the factors of the first component, provided the others fit: components 1
// and 2 must be 1x1, and a fourth must match the first. Other layouts become JS_OTHER with a
// success code, and InitScanDecoding refuses them later.
int CJPEGDecoderBase::ClassifySampling()
{
    auto is = [&](int i, int h, int v) { return m_comps[i].m_h == h && m_comps[i].m_v == v; };
    auto code = [&]() {
        if (is(0, 1, 1))
            return JS_444;
        if (is(0, 2, 1))
            return JS_422;
        if (is(0, 1, 2))
            return JS_244;
        if (is(0, 2, 2))
            return JS_411;
        return JS_OTHER;
    };
    if (m_numComps == 1) {
        if (is(0, 1, 1)) {
            m_sampling = JS_444;
        } else if (is(0, 2, 2)) {
            // The scan of a lone component holds one block per MCU whatever its factors say. Left
            // at 2x2, each MCU would be read as four blocks and the geometry would come out wrong.
            m_comps[0].m_h = m_comps[0].m_v = 1;
            m_comps[0].m_blocksPerMcu = 1;
            m_sampling = JS_444;
        } else {
            return JPEG_BAD_SAMPLING;
        }
    } else if (m_numComps == 3) {
        m_sampling = is(1, 1, 1) && is(2, 1, 1) ? code() : JS_OTHER;
    } else if (m_numComps == 4) {
        bool ok = is(1, 1, 1) && is(2, 1, 1) && is(3, m_comps[0].m_h, m_comps[0].m_v);
        m_sampling = ok ? code() : JS_OTHER;
    }
    return JPEG_OK;
}

// The interval counts MCUs and holds for the scans that follow, until another DRI segment changes
// it.
int CJPEGDecoderBase::ParseDRI()
{
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    if (len != 4)
        return JPEG_BAD_SEGMENT_LENGTH;
    ReadWord(m_restartInterval);
    m_mcusLeft = m_restartInterval;
    m_marker = 0;
    return JPEG_OK;
}

// Binds the scan's components to their Huffman tables and resets the state kept per scan. The
// first SOS segment is parsed twice, once by ReadHeader and again by ReadData, so this has to give
// the same result both times.
int CJPEGDecoderBase::ParseSOS()
{
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    m_sosLength = len;
    int ns = 0;
    ReadByte(ns);
    if (ns < 1 || ns > 4 || (m_frameSeen && ns > m_numComps))
        return JPEG_BAD_SCAN_SEGMENT;
    // Sequential and lossless scans must hold one component or all of them, which DecodeScan takes
    // for granted when it picks a path.
    if ((m_mode == JPEG_SEQUENTIAL || m_mode == JPEG_LOSSLESS) && ns > 1 && ns < m_numComps)
        return JPEG_NOT_SUPPORTED;
    // Length word, count and the three closing bytes make 6, and each component adds 2: three
    // components need 12.
    if (len != 2 * ns + 6)
        return JPEG_BAD_SEGMENT_LENGTH;
    for (int i = 0; i < ns; ++i) {
        int cs = 0, tdta = 0;
        ReadByte(cs);
        ReadByte(tdta);
        const int td = tdta >> 4, ta = tdta & 15;
        if (td > 3 || ta > 3)
            return JPEG_BAD_SCAN_SEGMENT;
        // Component ids are free numbers chosen by the encoder, so they are looked up among those
        // of the frame header and replaced by an index.
        int idx = -1;
        for (int c = 0; c < m_numComps; ++c)
            if (m_comps[c].m_id == cs) {
                idx = c;
                break;
            }
        if (idx < 0)
            return JPEG_BAD_COMPONENT_ID;
        CJPEGColorComponent& comp = m_comps[idx];
        comp.m_lastDC = 0;
        comp.m_index = idx;
        comp.m_dcSel = td;
        comp.m_acSel = ta;
        // Ends up as the last component listed, so it is meaningful for scans with a single
        // component.
        m_curComp = idx;
        m_scanComps[i] = idx;
    }
    m_ns = ns;
    ReadByte(m_ss);
    ReadByte(m_se);
    int ahal = 0;
    ReadByte(ahal);
    // The high four bits are 0 in the first pass over a band and nonzero in a refinement; the low
    // four bits give the number of low bits still held back.
    m_ah = ahal >> 4;
    m_al = ahal & 15;

    // An Adobe segment seen before the scan states the colour transform. Without one, three
    // components are taken as YCbCr and four are left unknown.
    if (m_adobeSeen) {
        switch (m_adobeTransform) {
        case 1: m_colour = JC_YCBCR; break;
        case 2: m_colour = JC_YCCK; break;
        case 0:
            m_colour = m_numComps == 1 ? JC_GRAY : m_numComps == 3 ? JC_RGB : m_numComps == 4 ? JC_CMYK : JC_UNKNOWN;
            break;
        default: m_colour = JC_UNKNOWN; break;
        }
    } else {
        m_colour = m_numComps == 1 ? JC_GRAY : m_numComps == 3 ? JC_YCBCR : JC_UNKNOWN;
    }
    // Each scan starts a full interval and expects its restart markers to count from RST0 again.
    m_mcusLeft = m_restartInterval;
    m_nextRestart = 0;
    m_marker = 0;
    return JPEG_OK;
}

// Consumes the restart marker at the end of an interval, whether the entropy decoder has already
// met it or it has to be searched for. It fails only if the source ends first.
int CJPEGDecoderBase::ParseRST()
{
    // A pending FF is a fill byte taken for the marker code. Stepping back one byte lets
    // NextMarker read it as the start of the marker.
    if (m_marker == 0xFF) {
        --m_srcPos;
        m_marker = 0;
    }
    if (m_marker == 0) {
        int marker = 0;
        if (NextMarker(marker) != JPEG_OK) {
            OutputDebugTrace("Error: NextMarker() failed");
            return JPEG_INTERNAL_ERROR;
        }
        m_marker = marker;
    }
    // Any other marker (EOI of a cut-short scan, say) stays pending for the marker loop.
    if (m_marker < 0xD0 || m_marker > 0xD7)
        return JPEG_OK;
    // A marker out of sequence is logged and accepted. The count moves on from the expected
    // number, not the received one, and wraps from 7 to 0.
    if (m_marker != 0xD0 + m_nextRestart) {
        OutputDebugTrace("  - got marker   - ");
        OutputDebugTrace("  - but expected - ");
    }
    m_marker = 0;
    m_nextRestart = (m_nextRestart + 1) & 7;
    return JPEG_OK;
}

namespace {

bool Matches(const uint8_t* p, const char* sig, int n) { return std::memcmp(p, sig, static_cast<size_t>(n)) == 0; }

} // namespace

// Recognises three payloads by their signatures, each tested against what is left of the segment.
// n tracks the unread bytes, and the final step skips them, a JFIF thumbnail for example.
int CJPEGDecoderBase::ParseAPP0()
{
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    int n = len - 2;
    // The 5 signature bytes and 9 bytes of fields make the 14 required here and subtracted below.
    if (n >= 14 && Matches(m_src + m_srcPos, "JFIF\0", 5)) {
        m_srcPos += 5;
        ReadByte(m_jfifMajor);
        ReadByte(m_jfifMinor);
        ReadByte(m_jfifUnits);
        ReadWord(m_jfifXDensity);
        ReadWord(m_jfifYDensity);
        ReadByte(m_jfifThumbWidth);
        ReadByte(m_jfifThumbHeight);
        n -= 14;
        m_jfifSeen = true;
    }
    if (n >= 6 && Matches(m_src + m_srcPos, "JFXX\0", 5)) {
        m_srcPos += 5;
        ReadByte(m_jfxxCode);
        n -= 6;
        m_jfxxSeen = true;
    }
    if (n >= 14 && Matches(m_src + m_srcPos, "AVI1", 4)) {
        m_srcPos += 4;
        ReadByte(m_avi1Polarity);
        n -= 5;
        m_avi1Seen = true;
        // After the signature and the polarity, 9 bytes are left when the payload was exactly 14
        // long: one reserved byte and two 32-bit sizes. For longer payloads the sizes keep their
        // cleared values.
        if (n == 9) {
            ReadByte(m_avi1Reserved);
            ReadDword(m_avi1FieldSize);
            ReadDword(m_avi1FieldSizeLessPadding);
            n -= 9;
        }
    }
    m_srcPos += n;
    m_marker = 0;
    return JPEG_OK;
}

// Keeps a copy of the Exif data without its 6-byte header. Segments with another signature are
// skipped.
int CJPEGDecoderBase::ParseAPP1()
{
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    int n = len - 2;
    if (n >= 6 && Matches(m_src + m_srcPos, "Exif\0", 5)) {
        m_exifSeen = true;
        // Counts the 6 header bytes too, so m_exif holds m_exifLength - 6 valid bytes: a payload
        // of 100 leaves 94. The vector grows but does not shrink here, so its size is no guide to
        // the length.
        m_exifLength = n;
        m_srcPos += 6;
        n -= 6;
        if (static_cast<int>(m_exif.size()) < n)
            m_exif.resize(static_cast<size_t>(n));
        if (n > 0)
            std::memcpy(m_exif.data(), m_src + m_srcPos, static_cast<size_t>(n));
    }
    m_srcPos += n;
    m_marker = 0;
    return JPEG_OK;
}

int CJPEGDecoderBase::ParseAPP14()
{
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    int n = len - 2;
    // Signature, three words and the transform byte add up to 12. ParseSOS uses the transform to
    // choose the colour space.
    if (n >= 12 && Matches(m_src + m_srcPos, "Adobe", 5)) {
        m_srcPos += 5;
        ReadWord(m_adobeVersion);
        ReadWord(m_adobeFlags0);
        ReadWord(m_adobeFlags1);
        ReadByte(m_adobeTransform);
        n -= 12;
        m_adobeSeen = true;
    }
    m_srcPos += n;
    m_marker = 0;
    return JPEG_OK;
}

// Stores the comment with a terminating zero. A later COM segment overwrites an earlier one. The
// buffer is not shrunk for a shorter text, so m_commentLength, not the vector's size, gives the
// length.
int CJPEGDecoderBase::ParseCOM()
{
    int len = 0;
    if (int r = BeginSegment(len); r != JPEG_OK)
        return r;
    const int n = len - 2;
    m_commentSeen = true;
    m_commentLength = n;
    if (static_cast<int>(m_comment.size()) < n + 1)
        m_comment.resize(static_cast<size_t>(n) + 1);
    if (n > 0)
        std::memcpy(m_comment.data(), m_src + m_srcPos, static_cast<size_t>(n));
    // Also covers an empty comment, for which the buffer was still given one byte.
    m_comment[static_cast<size_t>(n)] = 0;
    m_srcPos += n;
    m_marker = 0;
    return JPEG_OK;
}
