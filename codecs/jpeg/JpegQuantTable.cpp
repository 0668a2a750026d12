/*
 * Turns the 64 values of one DQT table into the dequantisation table the inverse DCT reads, and
 * keeps an 8-bit copy beside it. Either Init sets the initialised flag only after the IPP
 * conversion has succeeded.
 */
#include "codecs/jpeg/JpegQuantTable.h"

#include "codecs/jpeg/JpegCodes.h"
#include "platform/ipp/JpegIdct.h"
#include "platform/ipp/Memory.h"
#include "platform/win32/Win32.h"

// Aligning moves a pointer up by at most 31 bytes. The 64 raw bytes therefore end by offset 95,
// and the 128-byte table starts by 126 and ends by 254, within the 256 bytes of storage.
CJPEGDecoderQuantTable::CJPEGDecoderQuantTable()
    : m_raw(static_cast<uint8_t*>(ippAlignPtr(m_storage, 32))),
      m_table(static_cast<uint16_t*>(ippAlignPtr(m_storage + 95, 32)))
{
}

CJPEGDecoderQuantTable::~CJPEGDecoderQuantTable() { m_initialized = 0; }

int CJPEGDecoderQuantTable::Init(int idByte, const uint8_t values[64])
{
    m_id = idByte & 15;
    m_precision = 0;
    ippsCopy_8u(values, m_raw, 64);
    if (ippiQuantInvTableInit_JPEG_8u16u(m_raw, m_table) != ippStsNoErr) {
        OutputDebugTrace("IPP Error: ippiQuantInvTableInit_JPEG_8u16u() failed - ");
        return jpeg::JPEG_INTERNAL_ERROR;
    }
    m_initialized = 1;
    return jpeg::JPEG_OK;
}

int CJPEGDecoderQuantTable::Init(int idByte, const uint16_t values[64])
{
    m_id = idByte & 15;
    m_precision = 0;
    for (int i = 0; i < 64; ++i)
        m_raw[i] = static_cast<uint8_t>(values[i] & 0xFF);
    if (ippiQuantInvTableInit_JPEG_16u(values, m_table) != ippStsNoErr) {
        OutputDebugTrace("IPP Error: ippiQuantInvTableInit_JPEG_8u16u() failed - ");
        return jpeg::JPEG_INTERNAL_ERROR;
    }
    m_initialized = 1;
    return jpeg::JPEG_OK;
}
