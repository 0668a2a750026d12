// The sample ring: lock/unlock sequences as a table of steps, with wrap-around and end of
// stream, checked against the expected status and sample contents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "umc/mpeg2/SampleBuffer.h"

using namespace UMC;

namespace {

enum class Op { LockIn, UnlockIn, UnlockInEos, LockOut, UnlockOutAll, UnlockOutPart, Reset };

// One call on the ring and what it must return. Sizes that an operation does not use are 0 or -1
// in the tables.
struct Step {
    Op op;
    int size;          // bytes written (UnlockIn*) or consumed (UnlockOutPart)
    Status expected;
    int expectedSize;  // LockIn: offered room (-1 any); LockOut: sample size (-1 any)
};

struct Case {
    const char* name;
    int inputSize, sampleCount, outputSize;
    std::vector<Step> steps;
};

class SampleBufferSequence : public ::testing::TestWithParam<Case> {};

// Plays the steps against one ring and, beside it, a plain queue of the numbers stamped into
// accepted samples. The in and out objects live through the whole run, so an unlock works on what
// the latest lock of that side returned.
TEST_P(SampleBufferSequence, Runs)
{
    const Case& c = GetParam();
    SampleBuffer buffer;
    MediaBufferParams params;
    params.inputSize = c.inputSize;
    params.sampleCount = c.sampleCount;
    params.outputSize = c.outputSize;
    // Without a working ring none of the steps would mean anything, so the run stops here.
    ASSERT_EQ(buffer.Init(&params), UMC_OK);
    MediaData in, out;
    int written = 0;   // a running number stamped into every sample
    std::vector<int> queue;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        // Adds the case name and step index to each failure below, since all steps share the same
        // few checks.
        SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(i));
        switch (s.op) {
        case Op::LockIn: {
            EXPECT_EQ(buffer.LockInput(&in), s.expected);
            if (s.expected == UMC_OK && s.expectedSize >= 0) {
                EXPECT_EQ(static_cast<int>(in.GetBufferSize()), s.expectedSize);
            }
            break;
        }
        case Op::UnlockIn:
        case Op::UnlockInEos: {
            // Fills the sample with the low byte of its number. The size check keeps the fill
            // inside the offered room when a step commits more than that.
            if (s.size > 0 && in.GetBuffer() && static_cast<int>(in.GetBufferSize()) >= s.size)
                std::memset(in.GetBuffer(), written & 0xFF, static_cast<size_t>(s.size));
            in.SetDataSize(static_cast<uint32_t>(s.size));
            in.SetTime(written, written + 1);
            // The second argument marks this sample as the last one of the stream.
            const Status st = buffer.UnlockInput(&in, s.op == Op::UnlockInEos ? 1 : 0);
            EXPECT_EQ(st, s.expected);
            // A refused commit must leave nothing to read, so it stays out of the queue. The
            // number still goes up, which keeps a later sample distinguishable from the refused
            // one.
            if (st == UMC_OK)
                queue.push_back(written);
            ++written;
            break;
        }
        case Op::LockOut: {
            EXPECT_EQ(buffer.LockOutput(&out), s.expected);
            if (s.expected == UMC_OK) {
                // A sample handed out while the model is empty is an error, and front() below
                // would be undefined.
                ASSERT_FALSE(queue.empty());
                if (s.expectedSize >= 0) {
                    EXPECT_EQ(static_cast<int>(out.GetDataSize()), s.expectedSize);
                }
                // A zero-size sample is valid but has no byte to look at.
                if (out.GetDataSize() > 0) {
                    EXPECT_EQ(out.GetData()[0], queue.front() & 0xFF);
                }
            }
            break;
        }
        case Op::UnlockOutAll:
            // No data left means the whole sample was used, so the ring may release it and the
            // model drops its front entry.
            out.SetDataSize(0);
            EXPECT_EQ(buffer.UnlockOutput(&out), s.expected);
            if (s.expected == UMC_OK && !queue.empty())
                queue.erase(queue.begin());
            break;
        case Op::UnlockOutPart:
            // The data size tells the ring how much is left: 30 bytes used of 100 leaves 70, which
            // the next LockOutput must offer. The queue stays as it is because the same sample
            // comes back.
            out.SetDataSize(out.GetBufferSize() - static_cast<uint32_t>(s.size));
            EXPECT_EQ(buffer.UnlockOutput(&out), s.expected);
            break;
        case Op::Reset:
            EXPECT_EQ(buffer.Reset(), UMC_OK);
            // The ring forgets its samples on Reset, so the model has to as well.
            queue.clear();
            break;
        }
    }
}

// The decoder's parameters: a ring of 20 x (1024 + 168) = 23,840 bytes.
constexpr int kFreshRoom = 23840 - 168;

std::vector<Step> FillAndWrap()
{
    // Samples of 1000 bytes take 1024 + 128 (descriptor) = 1152 bytes each: 20 fit, then
    // the tail is too small and the ring is full; releasing two lets writing wrap to the start.
    std::vector<Step> s;
    for (int i = 0; i < 20; ++i) {
        s.push_back({Op::LockIn, 0, UMC_OK, -1});
        s.push_back({Op::UnlockIn, 1000, UMC_OK, -1});
    }
    // Twenty samples use 20 * 1152 = 23040 of the 23840 bytes. The 800 left at the end are too few
    // for another one.
    s.push_back({Op::LockIn, 0, UMC_ERR_NOT_ENOUGH_BUFFER, -1});
    s.push_back({Op::LockOut, 0, UMC_OK, 1000});
    s.push_back({Op::UnlockOutAll, 0, UMC_OK, -1});
    // One released sample frees 1152 bytes at the start, below 1024 + 296 = 1320. The second
    // release brings this to 2304, and locking is expected to work from there.
    s.push_back({Op::LockIn, 0, UMC_ERR_NOT_ENOUGH_BUFFER, -1}); // 1152 + tail < 1024 + 296
    s.push_back({Op::LockOut, 0, UMC_OK, 1000});
    s.push_back({Op::UnlockOutAll, 0, UMC_OK, -1});
    s.push_back({Op::LockIn, 0, UMC_OK, -1});                     // tail given away, start reused
    s.push_back({Op::UnlockIn, 1000, UMC_OK, -1});
    // 20 samples less the two released plus the one written after the wrap leaves 19. The stamp
    // check proves that the wrapped one comes out last.
    for (int i = 0; i < 19; ++i) {
        s.push_back({Op::LockOut, 0, UMC_OK, 1000});
        s.push_back({Op::UnlockOutAll, 0, UMC_OK, -1});
    }
    // An empty ring reports missing data, not the end, because no sample was committed with the
    // end flag.
    s.push_back({Op::LockOut, 0, UMC_ERR_NOT_ENOUGH_DATA, -1});
    return s;
}

// Each row runs on a newly initialised ring. In too_large_commit the 3376 bytes are below the
// offered 3408, yet the commit must fail and queue nothing. In end_of_stream_drains_then_ends the
// ring offers its full room again once the end was reported. In end_of_stream_second_lock_empties
// a second LockOutput without an unlock reports the end although 20 bytes were still queued, and
// after Reset the ring is merely empty.
const Case kCases[] = {
    {"fresh_ring_room", 1024, 20, 1024, {{Op::LockIn, 0, UMC_OK, kFreshRoom}}},
    {"empty_output", 1024, 20, 1024, {{Op::LockOut, 0, UMC_ERR_NOT_ENOUGH_DATA, -1},
                                      {Op::UnlockOutAll, 0, UMC_ERR_FAILED, -1}}},
    {"zero_size_sample_takes_128_bytes", 1024, 20, 1024,
     {{Op::LockIn, 0, UMC_OK, -1}, {Op::UnlockIn, 0, UMC_OK, -1}, {Op::LockIn, 0, UMC_OK, kFreshRoom - 128},
      {Op::LockOut, 0, UMC_OK, 0}, {Op::UnlockOutAll, 0, UMC_OK, -1},
      {Op::LockOut, 0, UMC_ERR_NOT_ENOUGH_DATA, -1}}},
    {"fifo_order_and_partial_release", 1024, 20, 1024,
     {{Op::LockIn, 0, UMC_OK, -1}, {Op::UnlockIn, 100, UMC_OK, -1},
      {Op::LockIn, 0, UMC_OK, -1}, {Op::UnlockIn, 50, UMC_OK, -1},
      {Op::LockOut, 0, UMC_OK, 100}, {Op::UnlockOutPart, 30, UMC_OK, -1},
      {Op::LockOut, 0, UMC_OK, 70}, {Op::UnlockOutPart, 0, UMC_OK, -1},  // nothing consumed, nothing released
      {Op::LockOut, 0, UMC_OK, 70},
      {Op::UnlockOutAll, 0, UMC_OK, -1},
      {Op::LockOut, 0, UMC_OK, 50}, {Op::UnlockOutAll, 0, UMC_OK, -1},
      {Op::LockOut, 0, UMC_ERR_NOT_ENOUGH_DATA, -1}}},
    {"too_large_commit", 1024, 3, 1024,
     {{Op::LockIn, 0, UMC_OK, 3 * 1192 - 168}, {Op::UnlockIn, 3 * 1192 - 200, UMC_ERR_FAILED, -1},
      {Op::LockOut, 0, UMC_ERR_NOT_ENOUGH_DATA, -1}}},
    {"end_of_stream_drains_then_ends", 1024, 20, 1024,
     {{Op::LockIn, 0, UMC_OK, -1}, {Op::UnlockIn, 10, UMC_OK, -1},
      {Op::LockIn, 0, UMC_OK, -1}, {Op::UnlockInEos, 20, UMC_OK, -1},
      {Op::LockOut, 0, UMC_OK, 10}, {Op::UnlockOutAll, 0, UMC_OK, -1},
      {Op::LockOut, 0, UMC_OK, 20}, {Op::UnlockOutAll, 0, UMC_OK, -1},
      {Op::LockOut, 0, UMC_ERR_END_OF_STREAM, -1}, {Op::LockIn, 0, UMC_OK, kFreshRoom}}},
    {"end_of_stream_second_lock_empties", 1024, 20, 1024,
     {{Op::LockIn, 0, UMC_OK, -1}, {Op::UnlockIn, 10, UMC_OK, -1},
      {Op::LockIn, 0, UMC_OK, -1}, {Op::UnlockInEos, 20, UMC_OK, -1},
      {Op::LockOut, 0, UMC_OK, 10}, {Op::LockOut, 0, UMC_ERR_END_OF_STREAM, -1},
      {Op::Reset, 0, UMC_OK, -1}, {Op::LockOut, 0, UMC_ERR_NOT_ENOUGH_DATA, -1}}},
    {"fill_and_wrap", 1024, 20, 1024, FillAndWrap()},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SampleBufferSequence, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SampleBuffer, RefusalsBeforeInitAndBadParameters)
{
    SampleBuffer buffer;
    MediaData d;
    EXPECT_EQ(buffer.LockInput(&d), UMC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(buffer.LockOutput(&d), UMC_ERR_NOT_INITIALIZED);
    // The null check comes before the check for Init, so this buffer reports the pointer and not
    // its missing setup.
    EXPECT_EQ(buffer.LockInput(nullptr), UMC_ERR_NULL_PTR);
    MediaBufferParams p;
    // Parameters left at their defaults do not describe a usable ring and must be refused.
    EXPECT_EQ(buffer.Init(&p), UMC_ERR_INIT);
    MediaReceiverParams wrong;
    // The base parameter type lacks the ring's sizes. Init reports it as a null pointer, the same
    // status as for a missing argument to LockInput.
    EXPECT_EQ(buffer.Init(&wrong), UMC_ERR_NULL_PTR);
    EXPECT_TRUE(buffer.TryCastByName(&MediaReceiver::GetClassName));
}

}  // namespace
