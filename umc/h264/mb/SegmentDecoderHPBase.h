#pragma once
// Interface of the macroblock-layer instances and their selection. The layer is one body of
// class templates (SegmentDecoderHP.h) compiled for two sample families (8-bit samples with
// 16-bit coefficients; 16-bit samples with 32-bit coefficients) and 16 parameter sets each:
// chroma format C 0..3, field picture F, High profile M; key k = C + 4M + 8F.
#include <cstdint>

#include "umc/core/Status.h"

namespace UMC {

class H264SegmentDecoderMultiThreaded;
class H264DecoderFrame;

class SegmentDecoderHPBase {
public:
    virtual ~SegmentDecoderHPBase() = default;
    // Loops over macroblocks [first, end) of the current slice. Result 0, -895 when the slice
    // data ended on the way, -879 when this instance cannot decode the slice yet.
    virtual Status DecodeSegmentCAVLC(uint32_t first, uint32_t end, H264SegmentDecoderMultiThreaded* sd) = 0;
    virtual Status DecodeAndReconstructSegmentCAVLC(int32_t first, int32_t end, H264SegmentDecoderMultiThreaded* sd) = 0;
    virtual Status DecodeSegmentCABAC(uint32_t first, uint32_t end, H264SegmentDecoderMultiThreaded* sd) = 0;
    virtual Status DecodeAndReconstructSegmentCABAC(int32_t first, int32_t end, H264SegmentDecoderMultiThreaded* sd) = 0;
    virtual Status ReconstructSegment(uint32_t first, uint32_t end, H264SegmentDecoderMultiThreaded* sd) = 0;
    virtual Status ReconstructSegmentByMBMap(int32_t first, int32_t end, H264SegmentDecoderMultiThreaded* sd) = 0;
    // Restores macroblocks [start - 1, end) of the slice's picture from reference, or mid-grey.
    virtual void RestoreErrorRect(int32_t start, int32_t end, H264DecoderFrame* reference,
                                  H264SegmentDecoderMultiThreaded* sd) = 0;
    // Restores exactly macroblocks [start, end) in raster order, whatever the slice groups: the
    // undecoded macroblocks of a slice-group picture are found one run at a time. Separately coded
    // colour planes: plane (0..2) alone, or the slice's plane when plane is negative.
    virtual void RestoreMacroblockRange(int32_t start, int32_t end, H264DecoderFrame* reference,
                                        H264SegmentDecoderMultiThreaded* sd, int32_t plane = -1) = 0;
};

// The instance for a picture; never null for bit depths 8..16 and chroma formats 0..3.
SegmentDecoderHPBase* GetSegmentDecoderHP(int32_t bitDepthLuma, int32_t bitDepthChroma, bool isField,
                                          int32_t chromaFormat, bool isHigh);
// The 16-bit family's selector; null when neither bit depth exceeds 8.
SegmentDecoderHPBase* GetSegmentDecoderHP_16u(int32_t bitDepthLuma, int32_t bitDepthChroma, bool isField,
                                              int32_t chromaFormat, bool isHigh);
// Builds all 32 instances (idempotent).
void CreateAllSegmentDecoderHP();

// Deblocking tables of the process (idempotent).
void InitDeblockingTables();

} // namespace UMC
