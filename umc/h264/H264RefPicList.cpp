// Reference picture lists of a slice: picture numbers, the initial lists of P and B frames and
// fields, the alternation of field parities, the modification commands and the completion of
// missing entries. Every write stays inside the 34 slots of a list.
#include <algorithm>
#include <array>

#include "umc/h264/H264DecoderFrameList.h"
#include "umc/h264/H264Slice.h"

namespace UMC {

namespace {

constexpr int kSlots = 34;
// Two below the slot count, so index 32 can still be written: the modification commands push the
// last active entry there.
constexpr int kMaxEntries = 32;

// Bit 0 is the first stored field, bit 1 the second. Frame pictures ask for 3, both fields marked;
// field pictures accept any nonzero mask.
int ShortMask(const H264DecoderFrame* f) { return f->isShortTermRef[0] + 2 * f->isShortTermRef[1]; }
int LongMask(const H264DecoderFrame* f) { return f->isLongTermRef[0] + 2 * f->isLongTermRef[1]; }

// Finds which stored field has the parity (0 top, 1 bottom); in a pair that began with its bottom
// field, parity 0 gives index 1. Returns -1 for a negative parity or no match, so check the result
// before indexing with it.
int FieldIndex(const H264DecoderFrame* f, int parity)
{
    if (parity < 0)
        return -1;
    if (f->bottomFieldFlag[0] == parity)
        return 0;
    return f->bottomFieldFlag[1] == parity ? 1 : -1;
}

// With structureForRef at 2 or more the frame counts as a whole: parity is ignored and both fields
// must be marked. Below that only the field of this parity decides.
bool IsShortTerm(const H264DecoderFrame* f, int parity)
{
    if (f->structureForRef >= 2)
        return f->isShortTermRef[0] && f->isShortTermRef[1];
    const int i = FieldIndex(f, parity);
    return i >= 0 && f->isShortTermRef[i];
}

bool IsLongTerm(const H264DecoderFrame* f, int parity)
{
    if (f->structureForRef >= 2)
        return f->isLongTermRef[0] && f->isLongTermRef[1];
    const int i = FieldIndex(f, parity);
    return i >= 0 && f->isLongTermRef[i];
}

// A partial list filled by the insertion rule: entries from the position on move one slot back;
// a full list (32 entries) takes the frame in place and ends the scan.
struct PartialList {
    std::array<H264DecoderFrame*, kSlots> entries{};
    int count = 0;
    bool full = false;

    // Inserts at the first position where stop(entry) holds (the end when none).
    template <class Stop>
    void Insert(H264DecoderFrame* frame, Stop stop)
    {
        int pos = 0;
        while (pos < count && !stop(entries[pos]))
            ++pos;
        if (count >= kMaxEntries) {
            if (pos < count)
                entries[pos] = frame;
            full = true;
            return;
        }
        // Runs from the back so that no entry is overwritten before it has moved: with count 3 and
        // pos 1, entry 2 goes to 3, then 1 to 2.
        for (int i = count; i > pos; --i)
            entries[i] = entries[i - 1];
        entries[pos] = frame;
        ++count;
    }
};

int MinPicNum(const H264DecoderFrame* f) { return std::min(f->picNum[0], f->picNum[1]); }
int MinLongTermPicNum(const H264DecoderFrame* f) { return std::min(f->longTermPicNum[0], f->longTermPicNum[1]); }
int MinPoc(const H264DecoderFrame* f) { return std::min(f->poc[0], f->poc[1]); }

// The smallest value of a per-field array among the fields with a mark.
int MinOverMarked(const int32_t values[2], const uint8_t marks[2])
{
    if (marks[0] && marks[1])
        return std::min(values[0], values[1]);
    return marks[0] ? values[0] : values[1];
}

H264DecoderFrame* LastNonNull(H264DecoderFrame* const* entries, int count)
{
    for (int i = std::min(count, kSlots) - 1; i >= 0; --i)
        if (entries[i])
            return entries[i];
    return nullptr;
}

void CopyInto(H264DecoderFrame** slots, const PartialList& part, int at)
{
    for (int i = 0; i < part.count && at + i < kMaxEntries; ++i)
        slots[at + i] = part.entries[i];
}

} // namespace

namespace {

// Insertion sort over the chain: short-term frames by falling number, then long-term ones by
// rising number. A short-term frame stops at the first entry without a short-term mark, and a
// long-term one passes all short-term entries, which keeps the parts apart. Frames met as
// short-term 5, 3, 7 and long-term 1, 0 end as 7, 5, 3, 0, 1.
void BuildInitialListP(bool isField, H264DecoderFrame* chain, H264DecoderFrame** list0)
{
    PartialList list;
    for (H264DecoderFrame* f = chain; f && !list.full; f = f->next) {
        if (!isField) {
            if (ShortMask(f) == 3) {
                const int k = MinPicNum(f);
                list.Insert(f, [k](H264DecoderFrame* e) { return ShortMask(e) == 0 || MinPicNum(e) <= k; });
            } else if (LongMask(f) == 3) {
                const int l = MinLongTermPicNum(f);
                list.Insert(f, [l](H264DecoderFrame* e) {
                    return ShortMask(e) == 0 && (LongMask(e) == 0 || MinLongTermPicNum(e) >= l);
                });
            }
        } else {
            // One marked field is enough here. Frames are ordered by frameNumWrap, and
            // BuildFieldList picks the parities afterwards.
            if (ShortMask(f) != 0) {
                const int k = f->frameNumWrap;
                list.Insert(f, [k](H264DecoderFrame* e) { return ShortMask(e) == 0 || e->frameNumWrap <= k; });
            } else if (LongMask(f) != 0) {
                const int l = MinOverMarked(f->longTermPicNum, f->isLongTermRef);
                list.Insert(f, [l](H264DecoderFrame* e) {
                    return ShortMask(e) == 0 &&
                           (LongMask(e) == 0 || MinOverMarked(e->longTermPicNum, e->isLongTermRef) >= l);
                });
            }
        }
    }
    CopyInto(list0, list, 0);
}

struct BParts {
    int before = 0, after = 0, longTerm = 0;
};

// Sorts the chain into short-term frames before the current picture (falling order count), those
// after it (rising count) and long-term frames (rising number). List 0 takes the parts in that
// order, list 1 swaps the first two. With current count 8 and references at 0, 4, 12 and 16, list
// 0 is 4, 0, 12, 16 and list 1 is 12, 16, 4, 0.
BParts BuildInitialListsB(bool isField, int currentPoc, H264DecoderFrame* chain, H264DecoderFrame** list0,
                          H264DecoderFrame** list1, const H264DecoderFrame* current)
{
    PartialList before, after, longTerm;
    // In fields an entry counts with the order of its reference fields; the first field of the
    // current pair counts with the pair's order (both fields' counts are known by now).
    auto key = [isField, current](H264DecoderFrame* e) {
        return isField && e != current ? MinOverMarked(e->poc, e->isShortTermRef) : MinPoc(e);
    };
    for (H264DecoderFrame* f = chain; f; f = f->next) {
        const bool shortTerm = isField ? ShortMask(f) != 0 : ShortMask(f) == 3;
        if (shortTerm) {
            const int k = key(f);
            // Equality matters for a second field: its own pair's key is the smaller of both
            // counts, so it cannot exceed currentPoc and the first field lands in the earlier
            // part.
            const bool earlier = isField ? k <= currentPoc : k < currentPoc;
            if (earlier)
                before.Insert(f, [&](H264DecoderFrame* e) { return key(e) <= k; });
            else
                after.Insert(f, [&](H264DecoderFrame* e) { return key(e) >= k; });
        } else if (isField ? (ShortMask(f) == 0 && LongMask(f) != 0) : LongMask(f) == 3) {
            const int l = isField ? MinOverMarked(f->longTermPicNum, f->isLongTermRef) : MinLongTermPicNum(f);
            longTerm.Insert(f, [&](H264DecoderFrame* e) {
                return (isField ? MinOverMarked(e->longTermPicNum, e->isLongTermRef) : MinLongTermPicNum(e)) >= l;
            });
        }
    }
    const int total = before.count + after.count + longTerm.count;
    if (total < kMaxEntries) {
        CopyInto(list0, before, 0);
        CopyInto(list0, after, before.count);
        CopyInto(list0, longTerm, before.count + after.count);
        CopyInto(list1, after, 0);
        CopyInto(list1, before, after.count);
        CopyInto(list1, longTerm, after.count + before.count);
        // With one part empty both lists have the same order, so list 1 exchanges its first two
        // entries: references 0 and 4 before the current frame give 4, 0 and 0, 4. Field lists are
        // compared later, after their split.
        if (!isField && (before.count == 0 || after.count == 0) && total > 1) {
            list1[0] = list0[1];
            list1[1] = list0[0];
        }
    } else {
        CopyInto(list0, before, 0);
        CopyInto(list1, after, 0);
    }
    return {before.count, after.count, longTerm.count};
}

// Turns a list of frames into a list of fields, same parity first, alternating.
int BuildFieldList(H264DecoderFrame** frames, int8_t* flags, int bottom)
{
    int nS = 0;
    // The cap of 16 frames bounds the output to 32 fields, and the alternation relies on it: its
    // cursors step past a marked field only while n is below 32.
    while (nS < 16 && nS < kMaxEntries && frames[nS] && ShortMask(frames[nS]) != 0)
        ++nS;
    int nL = 0;
    while (nS + nL < 16 && frames[nS + nL] && LongMask(frames[nS + nL]) != 0)
        ++nL;
    struct Field {
        H264DecoderFrame* frame;
        int parity;
    };
    std::array<Field, kMaxEntries> fields{};
    int n = 0;
    // Two cursors walk the same frames, a for the current parity and b for the other, skipping
    // unmarked fields; when one runs out, the other supplies the rest. For a top field and frames
    // A (both fields), B (bottom only) and C (both), the result is A top, A bottom, C top, B
    // bottom, C bottom.
    auto alternate = [&](int from, int to, bool (*marked)(const H264DecoderFrame*, int)) {
        const int p = bottom, q = 1 - bottom;
        int a = from, b = from;
        while (a < to || b < to) {
            while (a < to && !marked(frames[a], p))
                ++a;
            if (a < to && n < kMaxEntries) {
                fields[n++] = {frames[a], p};
                ++a;
            }
            while (b < to && !marked(frames[b], q))
                ++b;
            if (b < to && n < kMaxEntries) {
                fields[n++] = {frames[b], q};
                ++b;
            }
        }
    };
    alternate(0, nS, &IsShortTerm);
    alternate(nS, nS + nL, &IsLongTerm);
    for (int i = 0; i < n; ++i) {
        frames[i] = fields[i].frame;
        flags[i] = static_cast<int8_t>((flags[i] & ~0x0F) | (fields[i].parity & 7) |
                                       (IsShortTerm(fields[i].frame, fields[i].parity) ? REF_FLAG_SHORT_TERM : 0));
    }
    for (int i = n; i < kMaxEntries; ++i) {
        frames[i] = nullptr;
        flags[i] = static_cast<int8_t>(flags[i] & ~0x0F);
    }
    return n;
}

} // namespace

// Takes over lists, weights and scale factors when both slices share frame and parameter sets and
// agree in type, field, frame_num and active counts. On false this slice is unchanged and its
// lists still have to be built.
bool H264Slice::ReuseListsOf(const H264Slice* previous)
{
    const H264Slice* p = previous;
    if (!p || p == this || !p->listsReusable || p->frame != frame || !frame || p->pps != pps || p->sps != sps ||
        IsAuxiliary() || p->header.MbaffFrameFlag != header.MbaffFrameFlag)
        return false;
    const H264SliceHeader& h = p->header;
    if (h.slice_type != header.slice_type || h.field_pic_flag != header.field_pic_flag ||
        h.bottom_field_flag != header.bottom_field_flag || h.frame_num != header.frame_num ||
        h.num_ref_idx_l0_active != header.num_ref_idx_l0_active ||
        h.num_ref_idx_l1_active != header.num_ref_idx_l1_active)
        return false;
    const H264SliceTables& mine = Tables();
    const H264SliceTables& theirs = p->Tables();
    // Lists with modification commands are shared only when both slices refer to the same tables
    // object; separate tables are not compared command by command.
    const bool unmodified = mine.refListModification[0].count == 0 && mine.refListModification[1].count == 0 &&
                            theirs.refListModification[0].count == 0 && theirs.refListModification[1].count == 0;
    if (!unmodified && &mine != &theirs)
        return false;
    if (!frame->ShareRefPicListOfPrevious(sliceNumber, p->sliceNumber))
        return false;
    listRecord = frame->GetRefPicList(sliceNumber, 0);
    // Sharing the pointer is enough, because ComputeScaleFactors makes a new record instead of
    // writing into an old one.
    ImplicitWeights = p->ImplicitWeights;
    std::copy(std::begin(p->DirectScaleFactors), std::end(p->DirectScaleFactors), std::begin(DirectScaleFactors));
    ImplicitWeightsMbaff = p->ImplicitWeightsMbaff;
    DirectScaleFactorsMbaff = p->DirectScaleFactorsMbaff;
    listsReusable = true;
    return true;
}

// Intra slices return early with a null first entry in both lists; a P or B slice fails when the
// buffer holds no reference. listsReusable is cleared first and set only at the end, so a slice
// that failed or returned early does not lend its lists.
Status H264Slice::UpdateReferenceList(H264DBPList* dpb)
{
    listsReusable = false;
    listRecord = nullptr;
    if (!frame || !sps || !dpb)
        return UMC_ERR_INVALID_STREAM;
    // The lists are built in a cleared record; whatever the outcome, the frame keeps them.
    struct Keep {
        H264Slice* slice;
        // Runs on each return below, so listRecord is set for ReferencesDamaged after an early
        // exit too.
        ~Keep()
        {
            slice->frame->CommitRefPicList(slice->sliceNumber);
            slice->listRecord = slice->frame->GetRefPicList(slice->sliceNumber, 0);
        }
    } keep{this};
    H264DecoderFrame* chain = dpb->head();
    H264DecoderFrame::H264DecoderRefPicList* record = frame->StartRefPicList();
    H264DecoderFrame** lists[2] = {record->refPicList[0], record->refPicList[1]};
    int8_t* flags[2] = {record->flags[0], record->flags[1]};
    const bool isField = header.field_pic_flag != 0;
    const int32_t maxFrameNum = 1 << sps->log2_max_frame_num;
    // Each frame_num covers two field numbers, one per parity: with log2_max_frame_num 4 the range
    // is 16 for frames and 32 for fields.
    const int32_t maxPicNum = isField ? 2 * maxFrameNum : maxFrameNum;
    const int32_t structure = isField ? header.bottom_field_flag : (header.MbaffFrameFlag ? 3 : 2);
    // The whole chain is renumbered for this slice before sorting, because each insertion compares
    // a frame with entries already placed.
    for (H264DecoderFrame* f = chain; f; f = f->next) {
        f->DerivePicNums(static_cast<int32_t>(header.frame_num), maxFrameNum, structure);
        f->DeriveLongTermPicNums(structure);
    }
    lists[0][0] = lists[1][0] = nullptr;
    if (header.slice_type == INTRASLICE || header.slice_type == S_INTRASLICE)
        return UMC_OK;
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < kSlots; ++i) {
            lists[l][i] = nullptr;
            flags[l][i] = static_cast<int8_t>(flags[l][i] & ~0x0F);
        }
    int32_t shortTerm = 0, longTerm = 0;
    dpb->CountReferenceFrames(shortTerm, longTerm);
    if (!shortTerm && !longTerm)
        return UMC_ERR_INVALID_STREAM;

    const bool isB = header.slice_type == BPREDSLICE;
    // The cap keeps index numActive inside the slots; the null end mark and the shifting commands
    // both write there.
    const int numActive[2] = {static_cast<int>(std::min<uint32_t>(header.num_ref_idx_l0_active, kMaxEntries)),
                              static_cast<int>(std::min<uint32_t>(header.num_ref_idx_l1_active, kMaxEntries))};
    int counts[2] = {0, 0};
    if (isB) {
        const int fi = FieldIndex(frame, header.bottom_field_flag);
        const int currentPoc = isField ? frame->poc[fi >= 0 ? fi : 0] : std::min(frame->poc[0], frame->poc[1]);
        // The lists are built over the primary frames: an alpha picture's own frame there is its
        // primary frame.
        const H264DecoderFrame* own = IsAuxiliary() && frame->primaryFrame ? frame->primaryFrame : frame;
        const BParts parts = BuildInitialListsB(isField, currentPoc, chain, lists[0], lists[1], own);
        counts[0] = parts.before;
        counts[1] = parts.after;
    } else {
        BuildInitialListP(isField, chain, lists[0]);
    }
    // Picked while entries are still whole frames in initial order. If it is null, missing entries
    // stay null as well.
    H264DecoderFrame* substitute[2] = {LastNonNull(lists[0], numActive[0]),
                                       isB ? LastNonNull(lists[1], numActive[1]) : nullptr};
    if (isField) {
        counts[0] = BuildFieldList(lists[0], flags[0], header.bottom_field_flag);
        if (isB)
            counts[1] = BuildFieldList(lists[1], flags[1], header.bottom_field_flag);
        // The field counterpart of the swap in BuildInitialListsB. Flags move with the frames
        // because they carry the parity.
        if (isB && counts[0] == counts[1] && counts[0] > 1) {
            bool same = true;
            for (int i = 0; i < counts[0] && same; ++i)
                same = lists[0][i] == lists[1][i] &&
                       GetRefFieldParity(flags[0], i) == GetRefFieldParity(flags[1], i);
            if (same) {
                std::swap(lists[1][0], lists[1][1]);
                std::swap(flags[1][0], flags[1][1]);
            }
        }
    }
    const int listCount = isB ? 2 : 1;
    for (int l = 0; l < listCount; ++l) {
        lists[l][numActive[l]] = nullptr;
        if (Tables().refListModification[l].count)
            ApplyListModification(l, lists[l], flags[l], dpb, numActive[l], maxPicNum);
    }
    if (IsAuxiliary()) {
        // An alpha picture predicts from the alpha pictures of the primary pictures its primary
        // picture would use (they share numbers, marks and counts); where there is none the entry
        // is missing.
        for (int l = 0; l < listCount; ++l) {
            for (int i = 0; i < numActive[l]; ++i)
                lists[l][i] = DecodedAuxFrameOf(lists[l][i]);
            substitute[l] = DecodedAuxFrameOf(substitute[l]);
        }
    }
    for (int l = 0; l < listCount; ++l) {
        int toggle = 1;
        for (int i = 0; i < numActive[l]; ++i) {
            // A stand-in, or a reference that is no real picture (a frame inferred for a gap in
            // frame_num), marks the picture only when a macroblock predicts from it: a whole
            // stream may name more entries than it has references, or list inferred frames,
            // as long as it does not use them.
            if (!lists[l][i]) {
                lists[l][i] = substitute[l];
                toggle ^= 1;
                flags[l][i] =
                    static_cast<int8_t>((flags[l][i] & ~0x1F) | toggle | REF_FLAG_SHORT_TERM | REF_FLAG_STAND_IN);
            } else {
                const int parity = GetRefFieldParity(flags[l], i);
                flags[l][i] = static_cast<int8_t>((flags[l][i] & ~(REF_FLAG_SHORT_TERM | REF_FLAG_STAND_IN)) |
                                                  (IsShortTerm(lists[l][i], parity) ? REF_FLAG_SHORT_TERM : 0));
            }
        }
    }
    if (isB && lists[1][0])
        ComputeScaleFactors(numActive[0], numActive[1], flags[1], flags[0], lists[1], lists[0]);
    listsReusable = !IsAuxiliary();
    return UMC_OK;
}

// Each command puts one picture at the next index, shifts the rest back and removes the picture's
// old entry. With A, B, C, D active and a first command naming C, the shift gives C, A, B, C, D
// over five slots and the compaction leaves C, A, B, D.
void H264Slice::ApplyListModification(int list, H264DecoderFrame** frames, int8_t* flags, H264DBPList* dpb,
                                      int numActive, int32_t maxPicNum)
{
    const bool isField = header.field_pic_flag != 0;
    const int fi = FieldIndex(frame, header.bottom_field_flag);
    const int32_t currPicNum = isField ? frame->picNum[fi >= 0 ? fi : 0] : std::min(frame->picNum[0], frame->picNum[1]);
    // Each short-term command is relative to the number the one before it named, starting at the
    // current picture; long-term commands leave the prediction alone.
    int32_t picNumPred = currPicNum;
    const RefListModificationCommands& mod = Tables().refListModification[list];
    const uint32_t count = std::min<uint32_t>(mod.count, static_cast<uint32_t>(numActive));
    for (uint32_t i = 0; i < count; ++i) {
        const int idc = mod.reordering_of_pic_nums_idc[i];
        const int32_t value = static_cast<int32_t>(mod.value[i]);
        H264DecoderFrame* found = nullptr;
        int32_t field = 0;
        int32_t picNum = 0;
        if (idc < 2) {
            int32_t noWrap;
            if (idc == 0) {
                noWrap = picNumPred - value;
                if (noWrap < 0)
                    noWrap += maxPicNum;
            } else {
                noWrap = picNumPred + value;
                if (noWrap >= maxPicNum)
                    noWrap -= maxPicNum;
            }
            // The prediction keeps the wrapped value, while the search uses one not above the
            // current number. With maxPicNum 16, current 3 and difference 5, 3 - 5 = -2 wraps to
            // 14; that is above 3, so the search looks for -2.
            picNumPred = noWrap;
            picNum = noWrap > currPicNum ? noWrap - maxPicNum : noWrap;
            found = dpb->FindShortTermRefByPicNum(picNum, &field);
        } else {
            picNum = value;
            found = dpb->FindLongTermRefByLongTermPicNum(value, &field);
        }
        for (int c = numActive; c > static_cast<int>(i); --c) {
            frames[c] = frames[c - 1];
            flags[c] = flags[c - 1];
        }
        frames[i] = found;
        const int parity = (found && isField) ? found->bottomFieldFlag[field] : 0;
        flags[i] = static_cast<int8_t>((flags[i] & ~0x0F) | (parity & 7) | (idc < 2 ? REF_FLAG_SHORT_TERM : 0));
        int n = static_cast<int>(i) + 1;
        // Entries are matched by number and parity, not by pointer, since both fields of one frame
        // can be separate entries. n never passes c, so compacting in place is possible.
        for (int c = static_cast<int>(i) + 1; c <= numActive; ++c) {
            H264DecoderFrame* f = frames[c];
            const int p = GetRefFieldParity(flags, c);
            const int k = f ? FieldIndex(f, p) : -1;
            // Slots without a picture stay where the standard keeps them ("no reference picture").
            bool drop;
            if (!f)
                drop = false;
            else if (idc < 2)
                drop = IsShortTerm(f, p) && (isField ? (k >= 0 && f->picNum[k] == picNum) : MinPicNum(f) == picNum);
            else
                drop = IsLongTerm(f, p) &&
                       (isField ? (k >= 0 && f->longTermPicNum[k] == picNum) : MinLongTermPicNum(f) == picNum);
            if (drop)
                continue;
            frames[n] = f;
            flags[n] = flags[c];
            ++n;
        }
    }
}

bool H264Slice::ReferencesDamaged() const
{
    const H264DecoderFrame::H264DecoderRefPicList* record = listRecord;
    if (!record || header.slice_type == INTRASLICE || header.slice_type == S_INTRASLICE)
        return false;
    const int listCount = header.slice_type == BPREDSLICE ? 2 : 1;
    const uint32_t active[2] = {header.num_ref_idx_l0_active, header.num_ref_idx_l1_active};
    for (int l = 0; l < listCount; ++l)
        for (uint32_t i = 0; i < std::min<uint32_t>(active[l], kMaxEntries); ++i)
            if (const H264DecoderFrame* ref = record->refPicList[l][i]; ref && ref != frame && ref->damaged)
                return true;
    return false;
}

} // namespace UMC
