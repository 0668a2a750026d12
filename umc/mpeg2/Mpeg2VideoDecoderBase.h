#pragma once
// The MPEG-1/MPEG-2 video decoder proper: sequence, GOP and picture state, the code
// tables, a frame store of three slots, per-thread slice contexts and slice threads, and
// the user-data sample buffer. The slice, macroblock, block and motion layers are plain
// functions over this object and one slice context.
#include <cstdint>
#include <vector>

#include "platform/ipp/ColorMatrix.h"
#include "umc/core/OsLayer.h"
#include "umc/core/VideoDecoder.h"
#include "umc/mpeg2/Mpeg2Types.h"

namespace UMC {

class SampleBuffer;

// Picture header and picture coding extension values; cleared by every picture header.
struct MPEG2PictureState {
    int picture_coding_type = 0;
    int isDPicture = 0;
    int full_pel_forward_vector = 0;
    int full_pel_backward_vector = 0;
    int f_code[4] = {};
    int rSize[4] = {};
    int mvLow[4] = {};
    int mvHigh[4] = {};
    int mvRange[4] = {};
    int picture_structure = 0;
    int intra_dc_precision = 0;
    int top_field_first = 0;
    int frame_pred_frame_dct = 0;
    int concealment_motion_vectors = 0;
    int q_scale_type = 0;
    int repeat_first_field = 0;
    int progressive_frame = 0;
    int temporal_reference = 0;
    int dcResetValue = 0;
    int intra_vlc_format = 0;
    int alternate_scan = 0;
    int dcShift = 0;
    int maxSliceRow = 0;
};

enum : int { MPEG1_VIDEO = 17, MPEG2_VIDEO = 18 };
enum : int { I_PICTURE = 1, P_PICTURE = 2, B_PICTURE = 3 };
enum : int { TOP_FIELD = 1, BOTTOM_FIELD = 2, FRAME_PICTURE = 3 };

// Largest picture accepted from a sequence header (width and height each).
constexpr int kMpeg2MaxDimension = 4096;

class MPEG2VideoDecoderBase : public VideoDecoder {
public:
    MPEG2VideoDecoderBase();
    ~MPEG2VideoDecoderBase() override;

    Status Init(BaseCodecParams* params) override;
    Status GetFrame(MediaData* in, MediaData* out) override;
    Status GetInfo(BaseCodecParams* params) override;
    Status Close() override;
    Status Reset() override;
    Status SetParams(BaseCodecParams* params) override;
    Status ResetSkipping() override;
    Status SkipFrames(int count) override;
    int GetSkippedFrameCount() override { return skippedFrameCount; }
    Status GetLastFrame(VideoData* out, BaseCodec* postProcessing = nullptr) override;
    Status GetUserData(MediaData* out) override;
    virtual Status ReservedOperation(int) { return UMC_OK; }

    // ---- state shared by the layers (read by the slice threads while a picture decodes) ----
    bool skipBPictures = false;
    bool skipPPictures = false;
    double playbackRate = 1.0;
    SampleBuffer* sampleBuffer = nullptr;
    MediaData userDataSample;
    int mbWidth = 0, mbHeight = 0, mbCount = 0;
    int profile = 4, level = 8;
    int sequenceExtensionId = 0, scalable_mode = 0;
    // The sequence display extension's matrix (unspecified when the sequence has none); MPEG-2
    // samples are always of limited range.
    IppYCbCrSignal colourSignal;
    int progressive_sequence = 0, frame_rate_extension_d = 0, frame_rate_extension_n = 0;
    double framePeriod = 0.0;
    double nextTime = 0.0;
    int picturesSinceGop = 0;
    int referenceReady = 0;
    int intraSeen = 0;
    int skippedFrameCount = 0;
    int skipToggle = 0;
    int bPictureRun = 0;
    int pendingSkips = 0;
    int sequenceHeaderSeen = 0;
    int closed_gop = 0, broken_link = 0, gopTimeSeconds = 0, gopTimePictures = 0;
    int decodedPictureCount = 0;
    MPEG2PictureState pic;

    MPEG2VlcTable mbAddressIncrementTable;
    MPEG2VlcTable mbTypeTable[3];
    MPEG2VlcTable codedBlockPatternTable;
    MPEG2VlcTable motionCodeTable;

    MPEG2FrameSlot frames[3];
    uint8_t* frameMemory = nullptr;
    MemID frameMemoryId = 0;
    int lumaPitch = 0, chromaPitch = 0, chromaPitchCr = 0, lumaPlaneSize = 0, chromaPlaneSize = 0;
    int olderRefIndex = 0, currentFrameIndex = 0, newerRefIndex = 1, outputFrameIndex = -1;
    int refSkipMapIndex = 0, bSkipMapIndex = 1, spareSkipMapIndex = 2, previousSkipMapIndex = 0,
        currentSkipMapIndex = 0;
    // Whether each skip map was last written by a field picture: a map written under the
    // other picture structure covers other areas at the same index and is not compared.
    int skipMapOfFields[3] = {0, 0, 0};
    int secondField = 0;
    int allocatedWidth = 0, allocatedHeight = 0, allocatedFormat = -1;
    // The geometry the planes are laid out for now (at most the allocated one).
    int layoutWidth = 0, layoutHeight = 0, layoutFormat = -1;

    std::vector<MPEG2SliceContext> sliceContexts;
    int decoderFlags = 0;
    int framesPending = 0;
    int threadCount = 1;
    int threadsMade = 1;
    std::vector<OsEvent> stopEvents, doneEvents, startEvents;
    std::vector<OsThread> threads;
    struct ThreadArgument {
        int index = 0;
        MPEG2VideoDecoderBase* decoder = nullptr;
        int result = 0;
    };
    std::vector<ThreadArgument> threadArguments;
    int blockOffsets[30] = {};
    // Threads that decoded the last picture's slices (diagnostics).
    int lastThreadsUsed = 0;

    // Sizes of the stream description seen by the layers.
    const VideoStreamInfo& Stream() const { return streamInfo; }
    VideoStreamInfo& StreamMutable() { return streamInfo; }

    // ---- picture level ----
    Status DecodeFrame(VideoData* out, double inputTime);
    bool SkipPicture();
    double ComputeTimes(double inputTime);
    // The output time of the held reference picture given out without new input.
    double HeldPictureTime();
    Status OutputFrame(int slot, VideoData* out, double time);

    // ---- frame store and threads ----
    Status AllocateFrames();
    Status LockFrames();
    void UnlockFrames();
    Status CreateSliceThreads(int n);
    void DestroySliceThreads();
    static uint32_t SliceThreadProc(void* argument);

private:
    // The input copied with zero padding, so that the bit reader may look past its end.
    std::vector<uint8_t> inputCopy;
    void PointReader(const uint8_t* data, uint32_t size);
    bool InitVlcTables();
    void FreeVlcTables();
    void ResetFrameIndices();
};

} // namespace UMC
