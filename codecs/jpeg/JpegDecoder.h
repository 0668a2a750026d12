#pragma once
// Full-size JPEG decoder: sequential, progressive and lossless pictures into a caller's
// pixel buffer, converted to the requested colour layout.
#include "codecs/jpeg/JpegDecoderBase.h"
#include "platform/ipp/Core.h"

class CJPEGDecoder : public CJPEGDecoderBase {
public:
    CJPEGDecoder() = default;
    ~CJPEGDecoder() override = default;

    void Reset() override;
    // Width and height are the picture's own; rows are written up to both. Nothing is checked
    // here: the conversion is chosen when the rows are written.
    int SetDestination(uint8_t* dst, int lineStep, IppiSize size, int channels, int colour, int sampling,
                       int precision);

protected:
    int DecodeScan() override;
    int OnEndOfImage() override;

private:
    int DecodeBaselineInterleaved();
    int DecodeProgressiveScan();
    int DecodeProgressiveDc();
    int DecodeProgressiveAc();
    int DecodeLosslessScan();
    int DecodeMcuRowLossless(int16_t* diffs);
    int ReconstructRowLossless(const int16_t* diffs, int row);
    int ReconstructMcuRow(const int16_t* coeffs);
    int ReconstructMcu(const int16_t* mcu, int mcuCol);
    int ReconstructPicture();
    int FinishMcuRow(const int16_t* coeffs, int row);
    int UpsampleMcuRow(int row);
    int ConvertMcuRowColour(int row);

    uint8_t* m_dst = nullptr;
    int m_dstStep = 0;
    IppiSize m_dstSize = {0, 0};
    int m_dstChannels = 0;
    int m_dstColour = 0;
    int m_dstSampling = 0;
    int m_dstPrecision = 8;

    bool m_scansSinceWrite = false; // coefficients decoded that are not yet in the destination
    int16_t* m_llCurrent = nullptr; // lossless: row being reconstructed
    int16_t* m_llPrevious = nullptr; // lossless: previous row
    bool m_llRestartAtRow = false;   // lossless: the row began a restart interval
};
