#pragma once
// The segment decoder: the per-thread worker of the H.264 decoder and the context record of the
// whole macroblock layer. It takes tasks (a run of macroblocks of one slice and what to do with
// them) from the task broker, loads the task's slice, picture and parameter sets into flat fields,
// runs the task through the macroblock-layer instance chosen for the picture, conceals what was
// not decoded, and hands the task back.
#include <cstdint>
#include <memory>
#include <vector>

#include "umc/core/Status.h"
#include "umc/h264/H264Slice.h"
#include "umc/h264/H264Task.h"
#include "umc/h264/H264Thread.h"
#include "umc/h264/mb/MacroblockRecords.h"

namespace UMC {

class TaskBroker;
class H264Slice;
struct H264SliceHeader;
struct H264SeqParamSet;
struct H264PicParamSet;
class H264Bitstream;
class H264DecoderFrame;
class H264DecoderFrameInfo;
struct H264Task;
class SegmentDecoderHPBase;
struct EdgeFilterContext;

class H264SegmentDecoder : public H264Thread {
public:
    explicit H264SegmentDecoder(TaskBroker* broker);
    ~H264SegmentDecoder() override;
    H264SegmentDecoder(const H264SegmentDecoder&) = delete;
    H264SegmentDecoder& operator=(const H264SegmentDecoder&) = delete;

    Status RunTasks() override = 0;
    virtual Status Init(int32_t threadNumber);
    virtual Status DecodeAndReconstructSegment(int32_t firstMB, int32_t* mbCount) = 0;
    // Deblocks macroblocks [firstMB, firstMB + count) of the current slice.
    virtual void DeblockSegment(int32_t firstMB, int32_t count);
    Status DeblockTask(int32_t firstMB, int32_t* mbCount);
    void Release();

    // Deblocks macroblocks of the whole picture, each under its own slice's header.
    void DeblockPictureRange(int32_t firstMB, int32_t count);

    // CAVLC syntax readers (shared by every instance of the macroblock layer).
    void ReadMBQPDeltaCAVLC();
    void ReadMBFieldDecodingFlagCAVLC();
    void InferMBFieldDecodingFlag();
    // Sets mb_field_decoding_flag of the current macroblock and its pair (MBAFF).
    void SetPairFieldFlag(uint32_t field);
    int32_t ReadMBSkipRunCAVLC();
    void ReadIMBTypeCAVLC();
    void ReadIntraPredModes4x4CAVLC(int32_t* modes, bool constrainedIntraPred);
    void ReadIntraPredModes8x8CAVLC(int32_t* modes, bool constrainedIntraPred);
    // The same with another reader of one mode given its prediction (CABAC).
    using IntraModeReader = int32_t (*)(H264SegmentDecoder& sd, int32_t predicted);
    void ReadIntraPredModes4x4(int32_t* modes, bool constrainedIntraPred, IntraModeReader read);
    void ReadIntraPredModes8x8(int32_t* modes, bool constrainedIntraPred, IntraModeReader read);
    int32_t ReadCodedBlockPatternCAVLC(int32_t chromaFormat);
    uint32_t ReadUE();
    int32_t ReadSE();
    void ApplyIntraMbType(uint32_t code);

    // Neighbours of the current macroblock (frame, field and, structurally, MBAFF pictures).
    // Inline for frame and field pictures of one slice group (where a slice's macroblocks are
    // consecutive, so membership is an address comparison); pairs and slice groups out of line.
    [[gnu::always_inline]] void UpdateNeighbourMBs()
    {
        if (IsMBAFF || SliceGroups > 1) {
            UpdateNeighbourPairsOrGroups();
            return;
        }
        H264NeighbourMBs& n = MBNeighbourhood.mbs;
        const int32_t cur = CurrentMBAddr;
        const int32_t x = MBX;
        const int32_t w = WidthMBs;
        const int32_t f = FirstMBInSlice;
        const bool up = MBY > 0;
        auto inSlice = [f](int32_t a) { return a >= f ? a : -1; };
        n.mbAddrA = x > 0 ? inSlice(cur - 1) : -1;
        n.mbAddrB = up ? inSlice(cur - w) : -1;
        n.mbAddrC = (up && x + 1 < w) ? inSlice(cur - w + 1) : -1;
        n.mbAddrD = (up && x > 0) ? inSlice(cur - w - 1) : -1;
    }
    void UpdateNeighbourPairsOrGroups();
    // Inline for frame and field pictures (called with a constant chroma format, it folds to
    // stores of the four neighbours' addresses; the fixed block numbers are written once per
    // task); MBAFF out of line.
    void DeriveNeighbourBlockLocations(int32_t chromaFormat)
    {
        if (IsMBAFF) {
            DeriveNeighbourBlockLocationsMbaff(chromaFormat);
            return;
        }
        // The facing edge blocks of the four neighbours. Chroma blocks of a plane: wide x rows
        // 4x4 blocks in raster order from base.
        const H264NeighbourMBs& n = MBNeighbourhood.mbs;
        H264NeighbourBlockLocations& b = MBNeighbourhood.blocks;
        const bool chroma = chromaFormat >= 1 && chromaFormat <= 3;
        const int32_t wide = chromaFormat == 3 ? 4 : 2;
        const int32_t rows = chromaFormat == 1 ? 2 : 4;
        if (b.blockNumbersSet != static_cast<uint32_t>(chromaFormat) + 1) {
            for (int32_t r = 0; r < 4; ++r)
                b.lumaLeft[r].block = 4 * r + 3;
            b.lumaAbove.block = 12;
            b.lumaAboveRight.block = 12;
            b.lumaAboveLeft.block = 15;
            if (chroma) {
                for (int32_t p = 0; p < 2; ++p) {
                    const int32_t base = 16 + wide * rows * p;
                    for (int32_t r = 0; r < 4; ++r)
                        b.chromaLeft[p][r] = r < rows ? H264BlockLocation{-1, base + r * wide + wide - 1}
                                                      : H264BlockLocation{-1, 0};
                    b.chromaAbove[p].block = base + (rows - 1) * wide;
                }
            }
            b.blockNumbersSet = static_cast<uint32_t>(chromaFormat) + 1;
        }
        for (int32_t r = 0; r < 4; ++r)
            b.lumaLeft[r].mbAddr = n.mbAddrA;
        b.lumaAbove.mbAddr = n.mbAddrB;
        b.lumaAboveRight.mbAddr = n.mbAddrC;
        b.lumaAboveLeft.mbAddr = n.mbAddrD;
        if (chroma) {
            for (int32_t p = 0; p < 2; ++p) {
                for (int32_t r = 0; r < rows; ++r)
                    b.chromaLeft[p][r].mbAddr = n.mbAddrA;
                b.chromaAbove[p].mbAddr = n.mbAddrB;
            }
        }
    }
    void DeriveNeighbourBlockLocationsMbaff(int32_t chromaFormat);
    void ComputeIntraNeighbourAvailability();
    void SplitIntraAvailabilityMBAFF(uint8_t& upper, uint8_t& lower, int32_t& selector) const;
    // The luma 4x4 block holding the sample at block column bx, row by (-1: the column left of /
    // the row above the macroblock, 4: the column right of it) relative to the current macroblock,
    // in frame, field and MBAFF pictures: mbAddr -1 when unavailable, block in raster order.
    H264BlockLocation LumaNeighbourBlock(int32_t bx, int32_t by) const
    {
        const H264NeighbourMBs& n = MBNeighbourhood.mbs;
        if (bx >= 0 && bx < 4 && by >= 0)
            return {CurrentMBAddr, 4 * by + bx};
        if (by >= 0 && bx >= 4)
            return {-1, 0}; // the macroblock to the right is not decoded yet
        if (IsMBAFF)
            return PairNeighbourBlock(bx, by);
        if (by >= 0)
            return {n.mbAddrA, 4 * by + 3};
        if (bx < 0)
            return {n.mbAddrD, 15};
        return bx < 4 ? H264BlockLocation{n.mbAddrB, 12 + bx} : H264BlockLocation{n.mbAddrC, 12};
    }
    // The same outside the macroblock in an MBAFF frame, through the neighbouring pairs.
    H264BlockLocation PairNeighbourBlock(int32_t bx, int32_t by) const;
    // Whether a macroblock of an MBAFF frame is a field macroblock (never in other pictures).
    bool IsFieldMacroblock(int32_t mbAddr) const
    {
        return IsMBAFF && (GlobalInfo[mbAddr].mbFlags & MBFLAG_FIELD) != 0;
    }
    // The luma 4x4 block left of the macroblock holding sample row yN (0..15) of the column left of
    // it: beside MBAFF pairs of the other kind the row decides the macroblock and block.
    H264BlockLocation LumaLeftBlockAtRow(int32_t yN) const;

    // Motion vector prediction (list 0) for a partition at (x, y), w x h 4x4 blocks of the current
    // macroblock, whose first 4x4 block in decoding order is firstBlock; shape: 0 any, 1/2 upper/lower
    // 16x8, 3/4 left/right 8x16.
    MotionVector PredictMotionVector(int32_t list, int32_t x, int32_t y, int32_t w, int32_t refIdx, int32_t shape) const;
    // Spatial direct prediction of the macroblock from its neighbours A, B and C (read once per
    // list): per list the smallest index they use (-1: none) and the vector predicted for it;
    // false (both references 0, zero vectors) when no neighbour uses either list.
    bool PredictSpatialDirect(int8_t (&ref)[2], MotionVector (&mv)[2]) const;
    // The vector of a P_Skip macroblock.
    MotionVector PredictSkipMotionVector() const;

    // ---- task state (per task unless noted) ----
    H264DecoderFrame** RefPicLists[2] = {nullptr, nullptr};
    int8_t* RefPicListFlags[2] = {nullptr, nullptr};
    bool ConstrainedIntraPred = false;
    bool Direct8x8Inference = false;
    uint8_t IsMBAFF = 0;
    int32_t LumaPitch = 0;   // samples, doubled for a field picture
    int32_t ChromaPitch = 0; // samples, doubled for a field picture
    uint8_t* PlaneY = nullptr;
    uint8_t* PlaneU = nullptr;
    uint8_t* PlaneV = nullptr;
    int32_t SkipRunLeft = 0;  // continued across the decode tasks of a slice
    int32_t CurrentQP = 0;    // continued across the decode tasks of a slice
    bool DirectSpatialMvPred = false;
    int32_t MaxVerticalMV[2] = {0, 0};
    uint32_t Intra16x16Params = 0; // prediction mode in bits 0-1
    H264Bitstream* Bitstream = nullptr;
    int32_t WidthMBs = 0;
    int32_t HeightMBs = 0; // frame height (a field has half of it)

    // The frame's per-macroblock arrays.
    MotionVector* MotionVectors[2] = {nullptr, nullptr};
    int8_t* RefIdx[2] = {nullptr, nullptr};
    GlobalMbInfo* GlobalInfo = nullptr;
    int32_t RecordPlane = 0; // the colour plane whose records the slice uses (separately coded planes)
    // The picture's local arrays (the slice's local descriptor).
    MotionVector* MVDs[2] = {nullptr, nullptr};
    uint8_t* CoeffCounts = nullptr;
    H264MacroblockLocalInfo* LocalInfo = nullptr;
    int32_t* NextMBMap = nullptr;

    int32_t CurrentMBAddr = 0;
    int32_t PairMBAddr = 0;
    uint8_t* CoeffWritePtr = nullptr;
    uint8_t* CoeffReadPtr = nullptr;
    int32_t BitDepthLuma = 8;
    int32_t BitDepthChroma = 8;
    int32_t MBX = 0;
    int32_t MBY = 0;
    MotionVector* CurMV[2] = {nullptr, nullptr};
    MotionVector* CurMVD[2] = {nullptr, nullptr};
    int8_t* CurRefIdx[2] = {nullptr, nullptr};
    uint8_t* CurCoeffCounts = nullptr;
    H264MBNeighbourhood MBNeighbourhood{};
    GlobalMbInfo* CurMBInfo = nullptr;
    GlobalMbInfo* PairMBInfo = nullptr;
    H264MacroblockLocalInfo* CurLocalInfo = nullptr;
    H264MacroblockLocalInfo* PairLocalInfo = nullptr;
    int32_t LastQPDelta = 0;  // continued across the decode tasks of a slice
    bool CheckNeighbourSlices = false;
    uint32_t IsBottomField = 0;
    uint32_t PairBottomSkipFlag = 0;
    const H264PicParamSet* PPS = nullptr;
    const H264SeqParamSet* SPS = nullptr;
    H264DecoderFrame* Frame = nullptr;
    int32_t* IntraPredModes = nullptr;
    const int8_t* PredWeightTable[2] = {nullptr, nullptr};
    bool DeblockPerMBSlice = false;
    // A picture deblocked row by row: the macroblocks done of each row (null: no rows beside).
    RowProgressCounter* DeblockRowProgress = nullptr;
    // Those rows are rows of macroblock pairs (an MBAFF frame): progress counts pairs.
    bool DeblockRowPairs = false;
    // The row of such a picture that macroblock mb (counted from the picture's first) lies in.
    int32_t DeblockRowOf(int32_t mb) const { return mb / (WidthMBs * (DeblockRowPairs ? 2 : 1)); }
    // The first macroblock of the picture in the frame's records: a bottom field's follow the top
    // field's.
    int32_t FieldStart() const { return IsBottomField ? WidthMBs * HeightMBs / 2 : 0; }
    // A picture deblocked while its slices still arrive: slice number n is SlicesByNumber[n - 1]
    // for n up to SlicesByNumberCount (null: the frame's lists of slices serve).
    H264Slice* const* SlicesByNumber = nullptr;
    int32_t SlicesByNumberCount = 0;
    // The picture a row or whole-picture deblocking task filters (null: the task's slice tells):
    // the slices are looked up in its list only. The other field of its frame may still be taking
    // in slices, its list growing under the task.
    const H264DecoderFrameInfo* DeblockPicture = nullptr;
    // The slice numbered number of the picture being deblocked (null: none).
    const H264Slice* SliceByNumber(int32_t number) const;
    uint32_t ThreadNumber = 0;
    H264Slice* Slice = nullptr;
    const H264SliceHeader* SliceHeader = nullptr;
    // Slice facts the macroblock layer reads per macroblock.
    int32_t FirstMBInSlice = 0;
    uint16_t SliceNumber = 0;
    int32_t SliceGroups = 1;
    int32_t SliceType = 2;
    // The last decoding segment reached its end before the slice's data ended.
    bool DataUnfinished = false;
    // The picture is damaged where nothing failed (data left at a slice's end, a prediction
    // from a stand-in): it is marked, nothing is concealed.
    void NoteDamagedData();

    alignas(16) uint8_t PredictionWorkArea[1568];
    uint8_t* PredictionWorkPtr = nullptr;

protected:
    // Coefficient work buffer for decode-and-reconstruct tasks.
    static constexpr size_t kCoeffWorkBufferSize = 3328;
    std::unique_ptr<uint8_t[]> CoeffWorkBuffer;
    uint32_t CoeffWorkBufferCount = 0;
    TaskBroker* Broker = nullptr;

    // Deblocking (Deblocking.cpp).
    // picture: the context PrepareEdgeFilter made for the macroblock's slice.
    void DeblockMacroblock(int32_t mbIndex, const H264SliceHeader* header, int32_t sliceType,
                           const EdgeFilterContext& picture);
    // The context of the macroblock ctx.mbIndex (PrepareEdgeFilter, then PlaceEdgeFilter).
    bool SetupEdgeFilterContext(EdgeFilterContext& ctx, const H264SliceHeader* header);
    // What the macroblocks of a slice share: planes of the picture (or field), steps, thresholds.
    bool PrepareEdgeFilter(EdgeFilterContext& ctx, const H264SliceHeader* header);
    // Moves a prepared context to macroblock ctx.mbIndex of a frame or field picture: samples,
    // edges, neighbours.
    void PlaceEdgeFilter(EdgeFilterContext& ctx, const H264SliceHeader* header) const;
    void FilterLumaEdges(int32_t dir, EdgeFilterContext& ctx);
    void FilterChromaEdges(int32_t dir, EdgeFilterContext& ctx);
    const H264Slice* FindSliceOfMb(int32_t mbIndex) const;
    // The part of the context common to all pictures (depths, format, offsets, cleared strengths)
    // and the planes' first samples; false when the picture has no planes or records to filter.
    bool LoadEdgeFilterPlanes(EdgeFilterContext& ctx, const H264SliceHeader* header, uint8_t* planes[3]) const;
    // MBAFF frames (DeblockingMbaff.cpp).
    bool SetupEdgeFilterContextMbaff(EdgeFilterContext& ctx, const H264SliceHeader* header);
    void FilterLumaMixedLeftEdge(EdgeFilterContext& ctx);
    void FilterChromaMixedLeftEdge(EdgeFilterContext& ctx);
    void FilterMixedTopEdge(EdgeFilterContext& ctx, bool luma);
    // Boundary strengths (DeblockingStrengths.cpp, DeblockingStrengthsMbaff.cpp).
    void SetIntraStrengths(EdgeFilterContext& ctx) const;
    void SetInterStrengths(EdgeFilterContext& ctx) const;
    void ComputeStrengths(int32_t dir, EdgeFilterContext& ctx) const;
    // The strengths of one direction's edges; codedQ: the macroblock's coded blocks in raster order.
    template <int Dir>
    void EdgeStrengths(EdgeFilterContext& ctx, uint32_t codedQ) const;
    // The reference list records of an edge's two macroblocks (DeblockingStrengths.cpp).
    class MbListRecords;
    // bS (0 or 1) of an uncoded inter edge from the pictures and vectors of block bq of the current
    // macroblock and block bp of macroblock mbP (one of the two of lists).
    uint8_t MotionStrength(const EdgeFilterContext& ctx, int32_t mbP, int bp, int bq, const MbListRecords& lists) const;
    void SetIntraStrengthsMbaff(EdgeFilterContext& ctx) const;
    void SetInterStrengthsMbaff(EdgeFilterContext& ctx) const;
    void SetMixedTopStrengths(EdgeFilterContext& ctx, int32_t above, uint8_t* bs) const;
    void SetMixedLeftStrengths(EdgeFilterContext& ctx) const;
};

class H264SegmentDecoderMultiThreaded : public H264SegmentDecoder {
public:
    explicit H264SegmentDecoderMultiThreaded(TaskBroker* broker);
    ~H264SegmentDecoderMultiThreaded() override;

    Status RunTasks() override;
    // One task, if the broker has one free now, on the caller's thread: false when it has none.
    bool RunOneTask();
    Status Init(int32_t threadNumber) override;
    Status DecodeAndReconstructSegment(int32_t firstMB, int32_t* mbCount) override;
    SegmentDecoderHPBase* SelectMacroblockDecoder();
    void BeginTask(H264Task& task);
    // What the task achieved, for the broker to book: coefficient bytes, motion vector reach.
    void EndTask(H264Task& task);
    // Runs the task (each slice of a piece over several) and books it; true when the broker
    // handed this thread its next task in `task`.
    bool RunTask(H264Task& task);
    // Runs one slice's part of a task, without booking it.
    void RunPart(H264Task& task);
    H264Task NewTask() const;

    Status DecodeSegmentTask(int32_t firstMB, int32_t* mbCount);
    Status ReconstructSegmentTask(int32_t firstMB, int32_t* mbCount);
    Status DecodeAndReconstructSegmentTask(int32_t firstMB, int32_t* mbCount);

    // Restores macroblocks [start, end) of the slice's picture from a reference or grey: start is
    // where the slice ended (H264Slice::EndAfterFailure when its data failed). The picture is
    // marked as damaged unless markDamaged is false (whether it is, is judged later).
    void ConcealErroneousMacroblocks(int32_t start, int32_t end, H264Slice* slice, bool markDamaged = true);
    // Restores every macroblock of the picture that no slice decoded (pictures with several
    // slice groups, once all their slices are done) and marks the picture as damaged.
    void ConcealUndecodedMacroblocks(H264DecoderFrameInfo* picture);
    // The slice's parameter sets describe the picture its frame was allocated for (size, chroma
    // format, sample width); a slice that does not fit is never decoded into the frame.
    static bool SliceFitsFrame(const H264Slice* slice);

    uint8_t* PieceCoeffBuffer = nullptr;
    SegmentDecoderHPBase* MBLayer = nullptr;

private:
    H264DecoderFrame* ConcealmentReference(H264Slice* slice) const;
    // Concealed macroblocks [start, end) of the slice's picture count as coded without
    // coefficients at the slice's QP: the deblocking of their neighbours' edges must not read what
    // the workspace's earlier picture left there, which depends on the threads' timing.
    static void ClearConcealedLocalInfo(const H264Slice* slice, int32_t start, int32_t end);
    static SegmentDecoderHPBase* ConcealmentLayer(const H264Slice* slice);
    Status RunTaskFunction(H264Task& task, int32_t first);
    // How far below its own row (in sample rows) the inter macroblocks [first, first + count) of
    // the picture may read their references.
    int32_t LowestReferenceRowReach(int32_t first, int32_t count) const;
    void LoadSlice(H264Slice* slice);
    uint8_t* AlignedWorkBuffer();
    std::vector<H264Task> groupParts; // the parts of a piece over several slices
    alignas(64) uint8_t contextTable[1024] = {}; // CABAC states of the slice being decoded
    H264UnitCopy unitCopy;                       // the small unit of the slice being decoded
};

} // namespace UMC
