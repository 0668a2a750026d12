#pragma once
// One quantisation table: the DQT values and the dequantisation table built from them,
// both 32-byte aligned inside the object's own storage.
#include <cstdint>

class CJPEGDecoderQuantTable {
public:
    CJPEGDecoderQuantTable();
    CJPEGDecoderQuantTable(const CJPEGDecoderQuantTable&) = delete;
    CJPEGDecoderQuantTable& operator=(const CJPEGDecoderQuantTable&) = delete;
    virtual ~CJPEGDecoderQuantTable();

    // 64 values in DQT (zig-zag) order: 0 or -2.
    int Init(int idByte, const uint8_t values[64]);
    // The same for 16-bit DQT values: the dequantisation table keeps them whole, the 8-bit
    // table their low bytes.
    int Init(int idByte, const uint16_t values[64]);
    // Forgets the table for the next picture (the memory stays).
    void MarkUndefined() { m_initialized = 0; }

    bool IsInitialized() const { return m_initialized != 0; }
    const uint8_t* Raw() const { return m_raw; }
    const uint16_t* Table() const { return m_table; } // row-major, for the inverse DCT
    int Id() const { return m_id; }
    const uint8_t* Storage() const { return m_storage; }

private:
    uint8_t m_storage[256];
    uint8_t* m_raw;
    uint16_t* m_table;
    int m_initialized = 0;
    int m_id = 0;
    int m_precision = 0;
};
