#pragma once
// One frame component: its sampling, table selectors, DC predictor and the two one-MCU-row
// sample buffers (full resolution, and the component's own resolution).
#include "codecs/jpeg/MemoryBuffer.h"

#include <cstdint>

class CJPEGColorComponent {
public:
    CJPEGColorComponent() = default;
    CJPEGColorComponent(const CJPEGColorComponent&) = delete;
    CJPEGColorComponent& operator=(const CJPEGColorComponent&) = delete;
    virtual ~CJPEGColorComponent() = default;

    // Every field to 0; the buffers and their memory stay.
    void Clear();
    int CreateFullBuffer();       // 0 or -4
    int CreateSubsampledBuffer(); // 0 or -4
    uint8_t* FullBufferPtr() const { return m_fullBuffer.Data(); }
    uint8_t* SubsampledBufferPtr() const { return m_subBuffer.Data(); }

    int m_id = 0;
    int m_index = 0;
    int m_h = 0;
    int m_v = 0;
    int m_hExpand = 0;
    int m_vExpand = 0;
    int m_blocksPerMcu = 0;
    int m_quantSel = 0;
    int m_dcSel = 0;
    int m_acSel = 0;
    int m_acComplete = 0;
    int m_dcComplete = 0;

    int m_fullRows = 0;
    int m_fullLineWidth = 0;
    int m_fullSize = 0;
    int m_subRows = 0;
    int m_subLineWidth = 0;
    int m_subSize = 0;

    int16_t m_lastDC = 0;

    uint8_t* m_fullPtr = nullptr;
    uint8_t* m_subPtr = nullptr;

private:
    CMemoryBuffer m_fullBuffer;
    CMemoryBuffer m_subBuffer;
};
