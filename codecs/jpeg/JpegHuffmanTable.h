#pragma once
// One DC or AC Huffman table of a decoder, and the entropy decoder's running state.
#include "platform/ipp/JpegHuffman.h"

#include <cstdint>

class CJPEGDecoderHuffmanTable {
public:
    CJPEGDecoderHuffmanTable();
    CJPEGDecoderHuffmanTable(const CJPEGDecoderHuffmanTable&) = delete;
    CJPEGDecoderHuffmanTable& operator=(const CJPEGDecoderHuffmanTable&) = delete;
    virtual ~CJPEGDecoderHuffmanTable();

    // Makes the specification buffer (kept when it exists): 0, -2 or -4.
    int Create();
    // Builds the table from DHT counts and values: 0 or -2.
    int Init(int id, int tableClass, const uint8_t bits[16], const uint8_t values[256]);
    // Forgets the table for the next picture but keeps the buffer.
    void MarkEmpty();
    void Destroy();

    bool IsEmpty() const { return m_empty != 0; }
    bool IsValid() const { return m_valid != 0; }
    const IppiDecodeHuffmanSpec* Spec() const { return m_spec; }
    int Id() const { return m_id; }
    int Class() const { return m_class; }
    const uint8_t* Bits() const { return m_bits; }
    const uint8_t* Values() const { return m_values; }

    // Loads table K.3/K.4 (DC) or K.5/K.6 (AC) of the standard for id 0 (luminance) or 1
    // (chrominance) when this table is empty: 0 or the Create/Init failure.
    int LoadDefault(int id, int tableClass);

private:
    IppiDecodeHuffmanSpec* m_spec = nullptr;
    uint8_t m_bits[16];
    uint8_t m_values[256];
    uint8_t m_empty = 1;
    uint8_t m_valid = 0;
    int m_id = 0;
    int m_class = 0;
};

class CJPEGDecoderHuffmanState {
public:
    CJPEGDecoderHuffmanState() = default;
    CJPEGDecoderHuffmanState(const CJPEGDecoderHuffmanState&) = delete;
    CJPEGDecoderHuffmanState& operator=(const CJPEGDecoderHuffmanState&) = delete;
    virtual ~CJPEGDecoderHuffmanState();

    int Create(); // 0, -2 or -4
    void Destroy();
    IppiDecodeHuffmanState* Get() const { return m_state; }

private:
    IppiDecodeHuffmanState* m_state = nullptr;
};
