#pragma once
// The decoded picture buffer: the list of all frames the decoder owns, with the choice of
// frames to reuse and to output, and the search-and-unmark operations of reference marking.
#include <cstdint>
#include <functional>
#include <memory>

#include "umc/h264/H264DecoderFrame.h"

namespace UMC {

class H264DecoderFrameList {
public:
    H264DecoderFrameList() = default;
    H264DecoderFrameList(const H264DecoderFrameList&) = delete;
    H264DecoderFrameList& operator=(const H264DecoderFrameList&) = delete;
    virtual ~H264DecoderFrameList();

    H264DecoderFrame* head() const { return first; }
    H264DecoderFrame* tail() const { return last; }
    // Takes ownership; gives the frame the smallest free identifier 0..31 (-1 when none).
    void AddFrame(H264DecoderFrame* frame);
    void MoveFrameToEnd(H264DecoderFrame* frame);

protected:
    H264DecoderFrame* first = nullptr;
    H264DecoderFrame* last = nullptr;
};

// Called for a frame that lost a reference mark (see TaskSupplier::DeferFrameRelease).
using FrameReleaseHook = void (*)(void* owner, H264DecoderFrame* frame, H264DecoderFrame* currentFrame);

class H264DBPList : public H264DecoderFrameList {
public:
    H264DecoderFrame* SelectFrameForReuse() const;
    bool HasReusableFrame() const;
    // Output order: an earlier stretch of the stream (a larger epoch) first, then the smaller
    // order count.
    static bool GoesOutBefore(const H264DecoderFrame& a, const H264DecoderFrame& b)
    {
        return a.Epoch() > b.Epoch() || (a.Epoch() == b.Epoch() && a.OrderPoc() < b.OrderPoc());
    }
    // The picture of the stream's buffer whose turn to go out comes first (epoch, then order
    // count, then the order the pictures began in), among every picture there awaiting its turn;
    // with everywhere, also among pictures not whole yet (the end of the stream).
    H264DecoderFrame* SelectFrameForOutput(bool everywhere = false) const;
    // The first picture of the stream's buffer, in the order the pictures began, awaiting its turn.
    H264DecoderFrame* FirstFrameAwaitingOutput(bool everywhere = false) const;
    int32_t CountFrames() const;
    // What output and room are decided on, the same at every thread count: the stream's own
    // buffer, the pictures stored there (see H264DecoderFrame::isStored).
    // Real pictures whose turn to go out is not decided.
    int32_t CountAwaitingChoice() const;
    // Frames the stream itself holds: references, and pictures whose turn is not decided.
    int32_t CountStreamFrames() const;
    void CountReferenceFrames(int32_t& shortTerm, int32_t& longTerm) const;
    void UnmarkAllReferences(H264DecoderFrame* currentFrame);
    void BumpResetCounters(H264DecoderFrame* exceptFrame);
    H264DecoderFrame* FindOldestShortTermRef() const;
    H264DecoderFrame* UnmarkOldestShortTermRef();
    H264DecoderFrame* UnmarkShortTermRef(int32_t picNumX);
    H264DecoderFrame* UnmarkLongTermRef(int32_t longTermPicNum);
    H264DecoderFrame* UnmarkLongTermFrameIdx(int32_t longTermFrameIdx, H264DecoderFrame* exceptFrame);
    int32_t UnmarkLongTermRefsAbove(int32_t maxIdx, H264DecoderFrame* currentFrame);
    void MarkShortTermAsLongTerm(int32_t picNumX, int32_t longTermFrameIdx);
    H264DecoderFrame* FindShortTermRefByPicNum(int32_t picNum, int32_t* field) const;
    H264DecoderFrame* FindLongTermRefByLongTermPicNum(int32_t longTermPicNum, int32_t* field) const;
    // The decoded frame nearest to `frame` in output order, concealment's source: by default
    // among the frames not being decoded; `eligible`, when given, says instead which frames count.
    H264DecoderFrame* FindClosestFrame(const H264DecoderFrame* frame,
                                       const std::function<bool(H264DecoderFrame&)>& eligible = {}) const;

    // Where frames that lose their marks in the bulk operations are handed for a deferred release.
    void SetReleaseHook(FrameReleaseHook hook, void* owner)
    {
        releaseHook = hook;
        releaseOwner = owner;
    }

private:
    void Release(H264DecoderFrame* frame, H264DecoderFrame* currentFrame) const
    {
        if (releaseHook)
            releaseHook(releaseOwner, frame, currentFrame);
    }
    FrameReleaseHook releaseHook = nullptr;
    void* releaseOwner = nullptr;
};

} // namespace UMC
