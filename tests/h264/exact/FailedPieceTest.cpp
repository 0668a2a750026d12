// A damaged stream whose slices fail at their first macroblock while several threads decode: the
// failed piece leaves an empty piece in the coefficient ring, and its reconstruction task (of no
// macroblock) may still be waiting or running when the slice's concealment finishes. The picture
// must not count as finished before that task is booked, or its frame is reused under the task.
// The window is a matter of timing, so the stream is decoded many times, fed as a recording feeds
// it, with a decoder made at a smaller size than the stream's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/h264/H264Units.h"
#include "tests/support/TestFiles.h"
#include "umc/h264/H264VideoDecoder.h"

TEST(H264Damaged, AFailedFirstPieceIsReconstructedBeforeItsPictureCountsAsFinished)
{
    const std::vector<uint8_t> stream =
        lumo_test::ReadFile((std::filesystem::path(LUMO_SOURCE_DIR) / "tests/h264/exact/data/first_piece_fails_threads.bin").string());
    ASSERT_GT(stream.size(), 1u);
    // Before the fix about one decode in three hundred used a released slice (a crash here).
    for (int run = 0; run < 600; ++run) {
        UMC::H264VideoDecoder decoder;
        UMC::VideoDecoderParams params;
        params.numThreads = 4;
        params.flags = UMC::FLAG_VDEC_REORDER;
        params.streamInfo.width = 64;
        params.streamInfo.height = 48;
        fuzz_support::FeedPlan plan;
        plan.initialData = false;
        plan.stopOnlyOnError = true;
        // The first byte chose the fuzz target's way of feeding; the stream follows it.
        fuzz_support::DecodeAll(decoder, params, stream.data() + 1, stream.size() - 1, plan, fuzz_support::H264Units);
    }
}
