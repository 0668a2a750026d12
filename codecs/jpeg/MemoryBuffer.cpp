/*
 * Owns one ippMalloc block; replacing it and destroying the object both go through Release.
 */
#include "codecs/jpeg/MemoryBuffer.h"

#include "codecs/jpeg/JpegCodes.h"
#include "platform/ipp/Memory.h"

CMemoryBuffer::~CMemoryBuffer() { Release(); }

int CMemoryBuffer::Allocate(int size)
{
    if (m_data && size == m_size)
        return jpeg::JPEG_OK;
    // Pointers from an earlier Data() dangle after this, even if allocation fails.
    Release();
    m_data = static_cast<unsigned char*>(ippMalloc(size));
    if (!m_data)
        return jpeg::JPEG_OUT_OF_MEMORY;
    m_size = size;
    return jpeg::JPEG_OK;
}

void CMemoryBuffer::Release()
{
    ippFree(m_data);
    // Keeps a second Release, such as the destructor's, from freeing the block twice.
    m_data = nullptr;
    m_size = 0;
}
