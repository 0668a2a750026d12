// The decoded picture buffer's walks: reuse and output choice, counts, marking.
#include "umc/h264/H264DecoderFrameList.h"

#include <climits>
#include <cstdlib>

namespace UMC {

// Frames are linked through their own prev and next fields, and the list owns them: the destructor
// deletes each frame still linked, reading next before the delete. AddFrame appends and
// MoveFrameToEnd relinks at the tail, so list order settles ties in the walks. The selection and
// search methods return a frame or null and change nothing, while the marking methods alter the
// per-field reference flags of the frames they match. The bulk unmarking methods also pass frames
// to the release hook; the single ones return the unmarked frame to the caller instead.
H264DecoderFrameList::~H264DecoderFrameList()
{
    H264DecoderFrame* f = first;
    while (f) {
        H264DecoderFrame* next = f->next;
        delete f;
        f = next;
    }
    first = last = nullptr;
}

void H264DecoderFrameList::AddFrame(H264DecoderFrame* frame)
{
    if (!frame)
        return;
    uint32_t used = 0;
    // The mask of identifiers in use is rebuilt from the list on each call. Frames holding -1 are
    // passed over, which also keeps the shift within 0..31.
    for (H264DecoderFrame* f = first; f; f = f->next)
        if (f->frameId >= 0 && f->frameId < 32)
            used |= 1u << f->frameId;
    // With all 32 identifiers taken the frame keeps -1 but is still linked and owned. With 0, 1
    // and 3 in use the mask is 1011 in binary and the new frame gets 2.
    frame->frameId = -1;
    for (int id = 0; id < 32; ++id)
        if (!(used & (1u << id))) {
            frame->frameId = id;
            break;
        }
    frame->prev = last;
    frame->next = nullptr;
    if (last)
        last->next = frame;
    else
        first = frame;
    last = frame;
}

void H264DecoderFrameList::MoveFrameToEnd(H264DecoderFrame* frame)
{
    // An empty list, a single frame and a frame already at the tail need no move. Past this test
    // the frame has a successor, so frame->next can be followed without a check. The frame must
    // belong to this list.
    if (!frame || first == last || frame == last)
        return;
    if (frame->prev)
        frame->prev->next = frame->next;
    else
        first = frame->next;
    frame->next->prev = frame->prev;
    frame->prev = last;
    frame->next = nullptr;
    last->next = frame;
    last = frame;
}

// Picks the disposable frame that comes first in output order: the largest epoch, then the
// smallest order count. Among (epoch 0, count 4), (1, 20) and (1, 8) it returns the last one.
H264DecoderFrame* H264DBPList::SelectFrameForReuse() const
{
    H264DecoderFrame* best = nullptr;
    int32_t bestEpoch = 0, bestPoc = INT_MAX;
    for (H264DecoderFrame* f = first; f; f = f->next) {
        if (!f->IsDisposable())
            continue;
        if (f->Epoch() > bestEpoch || (f->OrderPoc() < bestPoc && f->Epoch() == bestEpoch)) {
            best = f;
            bestEpoch = f->Epoch();
            bestPoc = f->OrderPoc();
        }
    }
    return best;
}

bool H264DBPList::HasReusableFrame() const
{
    for (H264DecoderFrame* f = first; f; f = f->next)
        if (f->IsDisposable())
            return true;
    return false;
}

H264DecoderFrame* H264DBPList::SelectFrameForOutput(bool everywhere) const
{
    // Every candidate is looked at: which picture goes out never depends on how many frames
    // the buffer holds beside the stream's own. On equal epoch and count the first to begin wins
    // (frames move to the list's end as their pictures begin), unless it is a placeholder.
    H264DecoderFrame* best = nullptr;
    for (H264DecoderFrame* f = first; f; f = f->next) {
        if (!f->IsAwaitingChoice() || !(f->isStored || everywhere))
            continue;
        // GoesOutBefore is strict, so on a tie the earlier frame in the list stays. The second
        // part can be reached only if f does not go before best; adding that best does not go
        // before f leaves an exact tie, where a real picture replaces a placeholder.
        if (!best || GoesOutBefore(*f, *best) ||
            (!best->isRealPicture && f->isRealPicture && !GoesOutBefore(*best, *f)))
            best = f;
    }
    return best;
}

// Returns the first match in list order, without comparing epochs or order counts, so the result
// can differ from SelectFrameForOutput.
H264DecoderFrame* H264DBPList::FirstFrameAwaitingOutput(bool everywhere) const
{
    for (H264DecoderFrame* f = first; f; f = f->next)
        if (f->IsAwaitingChoice() && (f->isStored || everywhere))
            return f;
    return nullptr;
}

int32_t H264DBPList::CountFrames() const
{
    int32_t n = 0;
    for (H264DecoderFrame* f = first; f; f = f->next)
        ++n;
    return n;
}

// Placeholders are left out here, while CountStreamFrames includes them, because they take room in
// the buffer without being pictures to show.
int32_t H264DBPList::CountAwaitingChoice() const
{
    int32_t n = 0;
    for (H264DecoderFrame* f = first; f; f = f->next)
        if (f->isStored && f->isRealPicture && f->IsAwaitingChoice())
            ++n;
    return n;
}

// A frame that is both a reference and awaiting its turn counts once.
int32_t H264DBPList::CountStreamFrames() const
{
    int32_t n = 0;
    for (H264DecoderFrame* f = first; f; f = f->next)
        if (f->isStored && (f->IsReferenced() || f->IsAwaitingChoice()))
            ++n;
    return n;
}

void H264DBPList::CountReferenceFrames(int32_t& shortTerm, int32_t& longTerm) const
{
    shortTerm = longTerm = 0;
    for (H264DecoderFrame* f = first; f; f = f->next) {
        // Each frame adds to at most one counter, and the short-term test comes first.
        if (f->IsShortTerm())
            ++shortTerm;
        else if (f->IsLongTerm())
            ++longTerm;
    }
}

void H264DBPList::UnmarkAllReferences(H264DecoderFrame* currentFrame)
{
    // The hook runs in a pass of its own, before this method clears a single mark, so it is called
    // while the marks of the whole list are still as they were.
    for (H264DecoderFrame* f = first; f; f = f->next)
        if (f->IsReferenced())
            Release(f, currentFrame);
    for (H264DecoderFrame* f = first; f; f = f->next) {
        f->isShortTermRef[0] = f->isShortTermRef[1] = 0;
        f->isLongTermRef[0] = f->isLongTermRef[1] = 0;
    }
}

// Both fields' counters move together. A null exceptFrame raises the counters of the whole list.
void H264DBPList::BumpResetCounters(H264DecoderFrame* exceptFrame)
{
    for (H264DecoderFrame* f = first; f; f = f->next)
        if (f != exceptFrame) {
            ++f->resetCount[0];
            ++f->resetCount[1];
        }
}

H264DecoderFrame* H264DBPList::FindOldestShortTermRef() const
{
    H264DecoderFrame* oldest = nullptr;
    int32_t smallest = 268435455;
    // The wrapped frame number may be negative, so with -3, 2 and 5 the frame at -3 is the oldest.
    // Equal values keep the frame nearer the head.
    for (H264DecoderFrame* f = first; f; f = f->next)
        if (f->IsShortTerm() && f->frameNumWrap < smallest) {
            oldest = f;
            smallest = f->frameNumWrap;
        }
    return oldest;
}

// Clears both fields at once. Null means there was no short-term reference to drop.
H264DecoderFrame* H264DBPList::UnmarkOldestShortTermRef()
{
    H264DecoderFrame* f = FindOldestShortTermRef();
    if (f)
        f->isShortTermRef[0] = f->isShortTermRef[1] = 0;
    return f;
}

H264DecoderFrame* H264DBPList::UnmarkShortTermRef(int32_t picNumX)
{
    for (H264DecoderFrame* f = first; f; f = f->next) {
        // A frame referenced as a whole is matched by its frame number and loses both marks.
        // Otherwise each field is matched by its own number and loses its own mark, so the other
        // field can stay a reference.
        if (f->structureForRef >= 2) {
            if (f->IsShortTerm() && f->FramePicNum() == picNumX) {
                f->isShortTermRef[0] = f->isShortTermRef[1] = 0;
                return f;
            }
            continue;
        }
        bool hit = false;
        for (int i = 0; i < 2; ++i)
            if (f->isShortTermRef[i] && f->picNum[i] == picNumX) {
                f->isShortTermRef[i] = 0;
                hit = true;
            }
        if (hit)
            return f;
    }
    return nullptr;
}

// Follows the same frame and field split as UnmarkShortTermRef, but on long-term marks and
// numbers.
H264DecoderFrame* H264DBPList::UnmarkLongTermRef(int32_t ltPicNum)
{
    for (H264DecoderFrame* f = first; f; f = f->next) {
        if (f->structureForRef >= 2) {
            if (f->IsLongTerm() && f->FrameLongTermPicNum() == ltPicNum) {
                f->isLongTermRef[0] = f->isLongTermRef[1] = 0;
                return f;
            }
            continue;
        }
        bool hit = false;
        for (int i = 0; i < 2; ++i)
            if (f->isLongTermRef[i] && f->longTermPicNum[i] == ltPicNum) {
                f->isLongTermRef[i] = 0;
                hit = true;
            }
        if (hit)
            return f;
    }
    return nullptr;
}

H264DecoderFrame* H264DBPList::UnmarkLongTermFrameIdx(int32_t idx, H264DecoderFrame* exceptFrame)
{
    for (H264DecoderFrame* f = first; f; f = f->next) {
        if (f->longTermFrameIdx != idx)
            continue;
        // The index belongs to the frame, not to a field, so in field mode one marked field is
        // enough for the frame to hold it.
        const bool longTerm = f->structureForRef >= 2 ? f->IsLongTerm() : (f->isLongTermRef[0] || f->isLongTermRef[1]);
        if (!longTerm)
            continue;
        // When the holder is exceptFrame, its marks stay and the search ends with null, the same
        // answer as when the index is free.
        if (f == exceptFrame)
            return nullptr;
        f->isLongTermRef[0] = f->isLongTermRef[1] = 0;
        return f;
    }
    return nullptr;
}

int32_t H264DBPList::UnmarkLongTermRefsAbove(int32_t maxIdx, H264DecoderFrame* currentFrame)
{
    // Every picture with a long-term mark in either field and an index above the limit
    // loses its marks, fields included.
    for (H264DecoderFrame* f = first; f; f = f->next) {
        // The limit itself is kept: with maxIdx 1, indices 0 and 1 stay and 2 and up go. A limit
        // of -1 drops index 0 too.
        if (!f->IsLongTerm() || f->longTermFrameIdx <= maxIdx)
            continue;
        // The hook is called before the marks go, as in UnmarkAllReferences.
        Release(f, currentFrame);
        f->isLongTermRef[0] = f->isLongTermRef[1] = 0;
    }
    return 0;
}

// Nothing here checks whether another frame already holds idx; UnmarkLongTermFrameIdx is the
// method that frees it. If no picture matches, nothing changes.
void H264DBPList::MarkShortTermAsLongTerm(int32_t picNumX, int32_t idx)
{
    for (H264DecoderFrame* f = first; f; f = f->next) {
        if (f->structureForRef >= 2) {
            if (f->IsShortTerm() && f->FramePicNum() == picNumX) {
                f->isShortTermRef[0] = f->isShortTermRef[1] = 0;
                f->longTermFrameIdx = idx;
                f->isLongTermRef[0] = f->isLongTermRef[1] = 1;
                f->DeriveLongTermPicNums(2);
                return;
            }
            continue;
        }
        // Just the matching field turns long-term. The other field keeps its short-term mark until
        // a command names it.
        for (int i = 0; i < 2; ++i)
            if (f->isShortTermRef[i] && f->picNum[i] == picNumX) {
                f->isShortTermRef[i] = 0;
                f->isLongTermRef[i] = 1;
                f->longTermFrameIdx = idx;
                f->DeriveLongTermPicNums(f->bottomFieldFlag[i]);
                return;
            }
    }
}

// Writes *field only when a single field matched; for a whole frame or no match it stays as the
// caller set it. A whole frame needs both of its fields marked.
H264DecoderFrame* H264DBPList::FindShortTermRefByPicNum(int32_t num, int32_t* field) const
{
    for (H264DecoderFrame* f = first; f; f = f->next) {
        if (f->structureForRef < 2) {
            for (int i = 0; i < 2; ++i)
                if (f->isShortTermRef[i] && f->picNum[i] == num) {
                    if (field)
                        *field = i;
                    return f;
                }
        } else if (f->isShortTermRef[0] && f->isShortTermRef[1] && f->FramePicNum() == num) {
            return f;
        }
    }
    return nullptr;
}

// The long-term twin of FindShortTermRefByPicNum, with the same handling of field.
H264DecoderFrame* H264DBPList::FindLongTermRefByLongTermPicNum(int32_t num, int32_t* field) const
{
    for (H264DecoderFrame* f = first; f; f = f->next) {
        if (f->structureForRef < 2) {
            for (int i = 0; i < 2; ++i)
                if (f->isLongTermRef[i] && f->longTermPicNum[i] == num) {
                    if (field)
                        *field = i;
                    return f;
                }
        } else if (f->isLongTermRef[0] && f->isLongTermRef[1] && f->FrameLongTermPicNum() == num) {
            return f;
        }
    }
    return nullptr;
}

H264DecoderFrame* H264DBPList::FindClosestFrame(const H264DecoderFrame* frame,
                                                const std::function<bool(H264DecoderFrame&)>& eligible) const
{
    if (!frame)
        return nullptr;
    const int32_t targetPoc = frame->OrderPoc();
    const int32_t targetEpoch = frame->Epoch();
    H264DecoderFrame* best = nullptr;
    for (H264DecoderFrame* f = first; f; f = f->next) {
        // A given eligible replaces the useCount test but not the others: a candidate must still
        // have storage and the same chroma format and luma size as the target.
        if (f->isSkipped || f == frame || (eligible ? !eligible(*f) : f->useCount >= 2) ||
            f->chromaFormat != frame->chromaFormat ||
            f->lumaSize.width != frame->lumaSize.width || f->lumaSize.height != frame->lumaSize.height ||
            !f->storage)
            continue;
        // The smallest epoch wins before order counts are looked at, so a frame from a later
        // stretch of the stream replaces one from an earlier stretch.
        if (!best || f->Epoch() < best->Epoch()) {
            best = f;
            continue;
        }
        if (f->Epoch() != best->Epoch())
            continue;
        // Within the target's epoch the smallest distance wins: for target 10, candidates 4, 12
        // and 16 give 12. In another epoch distances mean nothing, so the largest order count is
        // taken.
        if (f->Epoch() == targetEpoch) {
            if (std::abs(f->OrderPoc() - targetPoc) < std::abs(best->OrderPoc() - targetPoc))
                best = f;
        } else if (f->OrderPoc() > best->OrderPoc()) {
            best = f;
        }
    }
    return best;
}

} // namespace UMC
