/*
 * Resets one component's fields and sizes its two sample buffers as rows times line width, so the
 * row counts and line widths have to be set after Clear and before the Create calls.
 */
#include "codecs/jpeg/JpegColorComponent.h"

void CJPEGColorComponent::Clear()
{
    m_id = m_index = m_h = m_v = m_hExpand = m_vExpand = m_blocksPerMcu = 0;
    m_quantSel = m_dcSel = m_acSel = m_acComplete = m_dcComplete = 0;
    m_fullRows = m_fullLineWidth = m_fullSize = 0;
    m_subRows = m_subLineWidth = m_subSize = 0;
    m_lastDC = 0;
    m_fullPtr = nullptr;
    m_subPtr = nullptr;
}

int CJPEGColorComponent::CreateFullBuffer()
{
    m_fullSize = m_fullRows * m_fullLineWidth;
    return m_fullBuffer.Allocate(m_fullSize);
}

int CJPEGColorComponent::CreateSubsampledBuffer()
{
    m_subSize = m_subRows * m_subLineWidth;
    return m_subBuffer.Allocate(m_subSize);
}
