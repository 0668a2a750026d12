#pragma once
// Sequential JPEG decoder that reconstructs each block directly at 1/1, 1/2, 1/4 or 1/8 of
// its size into one plane per component; the caller converts the planes.
#include "codecs/jpeg/JpegDecoderBase.h"

class CJPEGDecoderScaled : public CJPEGDecoderBase {
public:
    CJPEGDecoderScaled() = default;
    ~CJPEGDecoderScaled() override = default;

    void Reset() override;
    int ReadHeader(int* width, int* height, int* channels, int* colour, int* sampling, int* precision,
                   int* scanComponents) override;
    // Plane c needs (8/scale) * V_c rows per MCU row and (8/scale) * H_c bytes per MCU column.
    int SetDestination(uint8_t* const planes[3], const int steps[3], int scale);

protected:
    int ClassifySampling() override;
    int DecodeScan() override;
    int AfterBlock(int16_t* block, int comp, int mcuRow, int mcuCol, int v, int h) override;

private:
    int DecodeInterleavedScaled();
    int ReconstructMcuRowScaled(int16_t* coeffs, int row);
    int ReconstructBlock(int16_t* block, int comp, int mcuRow, int mcuCol, int v, int h);

    uint8_t* m_planes[3] = {nullptr, nullptr, nullptr};
    int m_steps[3] = {0, 0, 0};
    int m_scale = 1;
};
