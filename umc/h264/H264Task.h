#pragma once
// The record passed between the task broker and a segment decoder.
#include <atomic>
#include <cstdint>

#include "umc/h264/RowProgress.h"

namespace UMC {

class H264Slice;
class H264DecoderFrameInfo;

enum H264TaskId : int32_t {
    TASK_PROCESS = 0,           // whole slice: decode and reconstruct (deblock inside when allowed)
    TASK_DEC = 1,
    TASK_REC = 2,
    TASK_DEB_SLICE = 3,         // deblock one slice
    TASK_DEB = 4,
    TASK_DEB_FRAME = 6,         // deblock the whole picture, or one row of it (rowProgress)
    TASK_DEC_REC = 8,
    TASK_CONCEAL = 9,           // restore the macroblocks a cut piece left, or held (several threads)
};

// Rows of macroblocks in one decoding or reconstruction piece of several threads: fewer, larger
// tasks cost less booking and waking than one per row.
constexpr int32_t kPieceRows = 2;

// Pictures whose slices hold fewer macroblocks than this on average are decoded whole slice by
// whole slice: frame pictures runs of slices side by side, then deblocked at once; field pictures
// and MBAFF frames one slice after another, each decoded, reconstructed and deblocked in one task.
constexpr int32_t kMinPieceSliceMbs = 8;

struct H264Task {
    void* coeffs = nullptr;
    int32_t coeffsUsed = 0;
    H264Slice* slice = nullptr;
    H264DecoderFrameInfo* picture = nullptr;
    int32_t consumer = 0;
    int32_t firstMb = 0;
    int32_t mbEnd = 0;          // lowered by the consumer to the first macroblock not decoded
    int32_t mbCount = 0;        // asked for; the consumer stores what it processed
    int32_t taskId = TASK_PROCESS;
    int32_t reach = 0;          // of a decode piece's motion vectors below its rows, in samples
    // A piece over a run of small slices, each whole (several threads): the slices
    // [groupStart, groupEnd) of the picture's macroblock order; the task's own slice is the first.
    // Every other slice carries its part (groupFirstMb, groupMbCount, groupCoeffs).
    int32_t groupStart = 0;
    int32_t groupEnd = 0;
    uint8_t done = 0;
    uint8_t error = 0;
    uint8_t clearRecords = 0;   // the picture's first task: its frame's records are cleared first
    // Slices side by side: the task clears the records of its own macroblocks [firstMb, clearEnd)
    // first (0: none), so that no task waits for one to clear the whole frame.
    int32_t clearEnd = 0;
    // A picture of slices side by side is deblocked row by row, rows beside each other: the
    // macroblocks of each row done so far, by row (TASK_DEB_FRAME over one row; null: the task
    // deblocks its range alone).
    RowProgressCounter* rowProgress = nullptr;
    // A row of a picture deblocked while its slices still arrive: its slices are found by number
    // among the first slicesKnown of its list (the list grows meanwhile; see
    // H264DecoderFrameInfo::receiving).
    int32_t slicesKnown = 0;
    // A whole slice of a picture opened early, cut by a fault: its macroblocks [mbEnd, heldEnd)
    // before the fault are left as decoded until every slice of the picture is known (0: none).
    int32_t heldEnd = 0;
};

} // namespace UMC
