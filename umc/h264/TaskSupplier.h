#pragma once
// The H.264 decoder's manager: NAL intake and header handling, the slice pool, the decoded
// picture buffer with frame preparation, reference marking and picture order counts, the
// segment decoders and the task broker that schedules their work, and output.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "umc/core/BaseCodec.h"
#include "umc/core/MemoryAllocator.h"
#include "umc/core/PictureMemory.h"
#include "umc/core/VideoData.h"
#include "umc/core/VideoDecoder.h"
#include "umc/h264/H264DecoderFrameList.h"
#include "umc/h264/H264HeadersStore.h"
#include "umc/h264/H264NalSplitter.h"
#include "umc/h264/H264Skipping.h"
#include "umc/h264/H264Slice.h"
#include "umc/h264/H264VideoDecoderParams.h"
#include "umc/h264/TaskBroker.h"

namespace UMC {

class H264SegmentDecoderMultiThreaded;

// What of a sequence decides the shape of its frames; equal for two sequences whose pictures
// may share frames and predict from each other.
struct PictureGeometry {
    bool known = false;
    uint32_t widthMbs = 0, heightMbs = 0;
    int32_t chromaFormat = 0, depthLuma = 0, depthChroma = 0, frameMbsOnly = 0, mbaff = 0;
    PictureGeometry() = default;
    explicit PictureGeometry(const H264SeqParamSet* sps)
    {
        if (!sps)
            return;
        known = true;
        widthMbs = sps->frame_width_in_mbs;
        heightMbs = sps->frame_height_in_mbs;
        chromaFormat = sps->chroma_format_idc;
        depthLuma = sps->bit_depth_luma;
        depthChroma = sps->bit_depth_chroma;
        frameMbsOnly = sps->frame_mbs_only_flag;
        mbaff = sps->mb_adaptive_frame_field_flag;
    }
    bool operator==(const PictureGeometry&) const = default;
};

// The most decoding threads the decoder uses.
constexpr int32_t kMaxDecodingThreads = 8;

// Pictures queued beyond the stream's reordering before the first goes out, with `threads`
// decoding threads: the pictures the threads decode side by side.
inline int32_t PipelineDepth(int32_t threads) { return threads; }

// Frames the level allows in the picture buffer, at least what the stream says it needs.
int32_t CalculateDPBSize(const H264SeqParamSet& sps);

// Gives an array in a picture block back (bytes and large: as NewPictureBlock was given and set).
struct PictureBlockDeleter {
    size_t bytes = 0;
    bool large = false;
    void operator()(int32_t* p) const { DeletePictureBlock(reinterpret_cast<uint8_t*>(p), bytes, large); }
};

class TaskSupplier {
public:
    TaskSupplier(VideoData* lastFrame, BaseCodec** postProcessing);
    TaskSupplier(const TaskSupplier&) = delete;
    TaskSupplier& operator=(const TaskSupplier&) = delete;
    virtual ~TaskSupplier();

    void SetMemoryAllocator(MemoryAllocator* memoryAllocator) { allocator = memoryAllocator; }
    Status Init(BaseCodecParams* params);
    Status SetParams(BaseCodecParams* params);
    void Close();
    void Reset();
    // After an exception: drops the pictures under construction, keeps headers and counts.
    void AfterErrorRestore();
    Status GetInfo(VideoDecoderParams* params);
    Status GetUserData(MediaData* data);

    // Takes NAL units from input, decodes what is complete and may output one picture.
    Status AddSource(MediaData* input, MediaData* output);
    // One picture for output, if one is due (with force: the next in output order, whatever
    // the counts); true when one was taken.
    bool GetFrame(MediaData* output, bool force);

    H264DecoderFrame* GetDecodeQueue() const { return decodeQueue; }
    H264DBPList* GetDPB() const { return dpb.get(); }
    int32_t GetThreadCount() const { return threadCount; }
    H264Skipping& Skipping() { return skipping; }

private:
    enum class Intake { Taken, NotTaken, KeepUnit };

    Status DecodeHeaders(const uint32_t* words, int32_t size);
    void DecodeSEI(const uint32_t* words, int32_t size);
    // The unit in nalUnit, stamped with the time of the input it came in.
    Intake AddSlice();
    // The picture the slice belongs to: joined to the one being taken in, or beginning the next.
    // KeepUnit: no frame is free for a new picture; the slice is still the caller's.
    Intake PlaceSlice(H264Slice* slice);
    // The field of the frame that slices join: the second once it has begun. A picture taken
    // in while the threads decode it is always a frame or a first field.
    static int32_t FieldTakingSlices(const H264DecoderFrame* frame);
    // The first slice of the picture (frame or field) being taken in; null when none.
    const H264Slice* FirstSliceOfCurrentPicture() const;
    // A slice that would begin a new picture in the middle of the one being taken in, at a
    // macroblock other than 0, is held until the next slice tells: most often its header is
    // damaged (a new picture begins at its top unless its first slices were lost or are sent
    // later). Held, it begins the next picture when the next slice is of its picture; otherwise
    // it is dropped.
    bool BeginsPictureMidway(const H264Slice* slice) const;
    Intake ResolveHeldSlice(const H264Slice* next);
    // A slice that would begin a new picture after a frame_num gap but names a picture already
    // whole in the stream's buffer is a repeat (or came late): refused at every thread count.
    bool RepeatsStoredPicture(const H264Slice* slice) const;
    void DropHeldSlice();
    void CompleteCurrentPicture(bool endOfStream);
    Status RunDecoding(MediaData* output, MediaData* input, bool force);
    Status RunDecodingOnWorkers(MediaData* output, MediaData* input, bool force);
    void RetireFinishedFrames();
    // Worker threads (several threads only): queue what is ready and let them run; stop them
    // (they finish their tasks and wait for the next start).
    void StartWorkers();
    void StopWorkers();
    // One task on the caller's thread when one is free, else a wait for the next finished picture.
    void HelpOrWaitForProgress();
    // Waits until the oldest frame of the decode queue is decoded and retires it; false when there
    // is none or it cannot be waited for (its pictures are not all queued).
    bool WaitForOldestFrame();
    // The oldest queued picture decoded (on any thread count) and retired; false when none was.
    bool FinishOldestQueuedPicture();
    // Several threads: before a slice is taken in, waits for the oldest pictures while the
    // queued ones hold more slices than two pictures' worth of macroblocks.
    void LimitSlicesInFlight();
    // Waits until every queued picture is decoded, and retires what is done.
    void WaitForQueuedPictures();
    // Frames.
    // Whether a new picture can have a frame: a free one, or room for one more. The one room
    // rule: the stream's buffer, the picture being taken in, the chosen pictures not given out
    // yet and the frames the threads hold (extraFrames). Room decides only when a picture waits
    // for a frame, never which picture goes out or whether one is dropped.
    bool CanTakeNewFrame() const;
    // A frame for the picture the slice begins, frames for a frame_num gap before it first;
    // queued pictures are finished while none is free. Null: none free now.
    H264DecoderFrame* FrameForNewPicture(const H264Slice* slice);
    H264DecoderFrame* GetFreeFrame();
    Status InitFrame(H264DecoderFrame* frame, const H264Slice* slice);
    H264DecoderFrame* AllocateNewFrame(const H264Slice* slice);
    void AddSliceToFrame(H264DecoderFrame* frame, H264Slice* slice);
    void CompleteMissingField(H264DecoderFrame* frame);
    Status ProcessFrameNumGap(const H264Slice* slice, int32_t field);
    void AddMissingReference(const H264Slice* slice);
    void CompleteFrame(H264DecoderFrame* frame, int32_t field);
    // The reference lists of a slice of the picture being received, the slice before it given.
    void BuildSliceLists(H264DecoderFrame* frame, H264Slice* slice, const H264Slice* previous);
    // The frame concealment copies from when a slice has no usable reference: chosen as the
    // picture is taken in, and kept.
    void ChooseClosestFrame(H264DecoderFrame* frame);
    // A picture of tiny slices goes to the threads while its slices still arrive, once its first
    // kOpenAfterSlices slices show it (see H264DecoderFrameInfo::receiving): OpenPictureEarly
    // hands it out, AppendToOpenPicture takes in each later slice (false: the slice does not
    // fit, it is refused), CloseOpenPicture takes in its end.
    static constexpr size_t kOpenAfterSlices = 16;
    void OpenPictureEarly(H264DecoderFrame* frame);
    bool AppendToOpenPicture(H264DecoderFrame* frame, H264Slice* slice);
    void CloseOpenPicture(H264DecoderFrame* frame, int32_t field);
    // The slices taken in since the last hand-over join the picture, under the broker's lock
    // once a row of them is there rather than once each; all of them, or all but the last.
    void PublishSlices(H264DecoderFrame* frame, bool all);
    // A slice that starts before the last slice handed out is kept (false: refused, another
    // starts there) and handed out after the others as the picture ends (see
    // H264DecoderFrameInfo::AddLateSlice).
    bool TakeLateSlice(H264DecoderFrame* frame, H264Slice* slice);
    void PublishLateSlices(H264DecoderFrame* frame);
    // Drops the slices not handed out, late ones included.
    void DropUnpublishedSlices();
    std::vector<H264Slice*> unpublishedSlices;
    std::vector<H264Slice*> lateSlices; // in macroblock order

    // Auxiliary (alpha) pictures: each is decoded into the auxiliary frame of its primary frame.
    // A slice that belongs to no primary picture being received is refused (false).
    bool AddAuxiliarySlice(H264Slice* slice);
    // Hands the alpha picture of the primary frame's field to decoding with its primary picture;
    // an alpha field that never came is grey.
    void CompleteAuxPicture(H264DecoderFrame* primary, int32_t field);
    // Every auxiliary frame takes its primary frame's marks and counts.
    void SyncAuxFrames();
    // The primary frame is retired or taken for a new picture: its alpha picture's working
    // storage goes back.
    void ReleaseAuxWorkspace(H264DecoderFrame* primary);
    // Gives the frame a free workspace (its index in frame->resourceIndex), sized for mbs.
    void TakeWorkspace(H264DecoderFrame* frame, int32_t mbs);
    // Gives the frame's workspace back, if it holds one.
    void ReleaseWorkspace(H264DecoderFrame* frame);
    // The next-macroblock links of a slice-group picture, in its frame's own descriptor.
    void BuildSliceGroupMap(H264DecoderFrame* frame, int32_t field);
    // Output. Which picture goes out next is decided in one place, ChooseOutput, on the stream's
    // own buffer alone, as the standard's buffer bumps: when a picture is stored there whole
    // (StoreFrame: a frame, a field pair, a lone field, a placeholder), the pictures before an IDR
    // picture or a restart of the counts go first; while the buffer has no frame free for the new
    // picture (after its own marking) the picture first in order goes, or the new one itself
    // when it is no reference and comes before every picture waiting; once it is stored, no more
    // pictures wait than the stream reorders. At the end of the stream (null) every picture left
    // goes. Never on how far the threads are or on the frames they add: the chosen pictures wait
    // in outputQueue, and GiveOut gives the first of them out once it is decoded.
    void ChooseOutput(H264DecoderFrame* stored);
    void StoreFrame(H264DecoderFrame* frame);
    void Choose(H264DecoderFrame* frame);
    // The frames in the buffer come before every picture from `frame` on: at an IDR picture, a
    // picture that restarts the counts (MMCO 5), or one ordered before a picture already chosen
    // (the counts went on from an IDR picture the stream lost).
    void StartEpoch(H264DecoderFrame* frame);
    // Frames the stream's own buffer holds.
    int32_t StreamCapacity() const;
    // Gives out the first chosen picture, decoding it (one thread) or waiting for its decoding
    // (several) if it is still queued; unless forced, several threads first let the queue reach
    // their depth. False when none goes.
    bool GiveOut(MediaData* output, bool force);
    void StampTime(H264DecoderFrame* frame, MediaData* output);
    void FillOutputPicture(H264DecoderFrame* frame);
    // A frame that lost its marks (a placeholder too) is reused only once the pictures that may
    // read it are decoded: it holds a use count until current (when in work, else chain) is done.
    void DeferFrameRelease(H264DecoderFrame* frame, H264DecoderFrame* current, NotifiersChain* chain, bool force);
    static void ReleaseHook(void* self, H264DecoderFrame* frame, H264DecoderFrame* current);
    void SetPlaceholderCounts(H264DecoderFrame* frame, const H264Slice* slice, bool field);

    // Reference marking and picture order counts.
    void DecodePictureOrderCount(const H264Slice* slice, uint32_t frameNum);
    void InitFrameCounter(H264DecoderFrame* frame, const H264Slice* slice);
    void ApplyRefPicMarking(H264DecoderFrame* frame, int32_t field);
    Status UpdateRefPicMarking(H264DecoderFrame* frame, H264Slice* slice, int32_t field);
    void SlideWindow(const H264Slice* slice, bool forGap);
    // No more reference frames than the sequence allows, the picture's own included.
    void BoundReferences(H264DecoderFrame* frame, const H264Slice* slice);

    static bool IsPictureTheSame(const H264Slice* first, const H264Slice* slice);
    // The headers that name a picture (frame_num, parity, reference, counts, IDR) agree.
    static bool SamePictureHeaders(const H264Slice* first, const H264Slice* slice);
    static bool IsSecondField(const H264DecoderFrame* frame, const H264Slice* first, const H264Slice* slice);
    void ClearStreamState(bool keepCounts);

    H264SlicePool slicePool;
    // Slices of retired pictures on their way back to the pool (kept for its room).
    std::vector<H264Slice*> finishedSlices;
    // The slice tables parsed last: the next slice with the same ones shares them.
    SliceTablesCache sliceTables;
    std::vector<std::unique_ptr<H264SegmentDecoderMultiThreaded>> segmentDecoders;
    int32_t threadCount = 0;
    std::unique_ptr<NALUnitSplitter> splitter;
    H264NalUnit nalUnit;
    bool nalHeld = false;
    // The time of the input nalUnit came in: a unit kept over to a later call (or to the end of
    // the stream) still belongs to its own input's picture.
    double nalTime = -1.0;
    H264Slice* heldSlice = nullptr; // see BeginsPictureMidway
    int32_t maxLongTermFrameIdx = -1;
    int32_t fieldIndex = 0;
    H264HeadersStore headers;
    double lastTime = 0.0;
    double frameDuration = 1.0 / 30.0;
    H264DecoderFrame* decodeQueue = nullptr;
    std::unique_ptr<H264DBPList> dpb;
    H264DecoderFrame* currentFrame = nullptr;
    H264DecoderFrame* lastOutputFrame = nullptr;
    // The order count of the last picture chosen for output since the counts last started.
    std::optional<int32_t> chosenPoc;
    // Working storage of a picture being decoded. Only pictures in flight hold one: it is taken
    // when the picture is queued and given back once the picture is decoded and deblocked, so the
    // storage (and the memory it touches) follows the threads' depth, not the buffer's size.
    struct PictureWorkspace {
        H264DecoderLocalMacroblockDescriptor descriptor;
        // 16 per macroblock, zeros at first; a picture block (a large one shares huge pages).
        std::unique_ptr<int32_t[], PictureBlockDeleter> intraPredModes;
        size_t intraPredModeCount = 0;
        bool inUse = false;
        // The slice decodes into this workspace.
        void Give(H264Slice* slice)
        {
            slice->mbDescriptor = &descriptor;
            slice->intraPredModes = intraPredModes.get();
        }
    };
    std::vector<std::unique_ptr<PictureWorkspace>> workspaces;
    MemoryAllocator* allocator = nullptr;
    std::vector<uint8_t> sliceGroupScratch; // slice group of each macroblock, reused per picture
    struct PocState {
        int32_t prevRefFrameNum = 0;
        int32_t prevFrameNum = 0;
        int32_t currentPoc = 0;
        int32_t prevPocMsb = 0;
        int32_t prevPocLsb = 0;
        int32_t frameNumOffset = 0;
        int32_t topPoc = 0;
        int32_t bottomPoc = 0;
    } poc;
    bool spsSeen = false;
    bool ppsSeen = false;
    int32_t activeSpsId = -1;
    int32_t activePpsId = -1;
    bool waitForRandomAccess = true;
    // A picture went out for an input since the stream (re)started: from then on every input
    // must give one, as the program books one picture per record.
    bool outputUnderWay = false;
    int32_t dpbSize = 1;
    // The buffer size of the sequence before the one in force, until an IDR picture's marking
    // has released its references: the new sequence's first picture gets a frame whatever the
    // old one still holds (0: none carried).
    int32_t carriedDpbSize = 0;
    // Of the last slice taken in: a slice of another geometry that is no IDR picture's has lost
    // its sequence's start.
    PictureGeometry lastGeometry;
    // Pictures chosen for output and pictures begun in this call (see PlaceSlice).
    int32_t chosenThisCall = 0;
    int32_t picturesBegunThisCall = 0;
    std::deque<H264DecoderFrame*> outputQueue;
    // Out of the normal rate (another speed asked for): each picture goes out in decoding order
    // as soon as it is whole.
    bool decodeOrderOutput = false;
    int32_t reorderDepth = -1; // num_reorder_frames of the stream's bitstream restrictions; -1 none
    int32_t extraFrames = 1;
    int32_t rateMode = 1;
    std::unique_ptr<TaskBroker> broker;
    bool workersRunning = false;
    bool pictureQueued = false; // a picture is ready for the threads since they were last started
    VideoData* lastFrame;
    BaseCodec** postProcessing;
    NotifiersChain pendingNotifiers;
    int32_t frameCounter = 0;
    H264SEIPayLoad heldUserData;
    H264Skipping skipping;
};

} // namespace UMC
