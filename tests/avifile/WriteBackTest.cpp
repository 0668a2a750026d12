// The AVI file is written back to the disk while it grows: what is written but not known to be
// on the disk stays bounded, the file is the same as without the write-back, it is flushed
// whole before it counts as complete, and an error the disk reports on the way is not lost.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "platform/avifile/AviMuxer.h"
#include "tests/avifile/AviTestSupport.h"

namespace {

using avitest::ScratchFolder;

constexpr int32_t kWidth = 160, kHeight = 120; // rows of 480 bytes: no padding
constexpr int kSamples = 40;
constexpr int64_t kSampleBytes = int64_t(kWidth) * kHeight * 3;
constexpr int64_t kChunk = 256 << 10;

// Forwards to Linux's calls (or not) and keeps what was asked, in order; any call may be made to
// fail with a given error.
class Recorder final : public TFileWriteBack::System {
public:
    struct Call {
        char kind; // 'S'tart, se'T'tle, 'F'lush
        int64_t offset, length;
        int64_t fileSize; // when the call was made
    };
    bool forward = true;
    char failing = 0;
    int error = 0;
    std::vector<Call> calls;

    int Start(int fd, int64_t offset, int64_t length) override
    {
        return Note('S', fd, offset, length, [&] { return TFileWriteBack::Linux().Start(fd, offset, length); });
    }
    int Settle(int fd, int64_t offset, int64_t length) override
    {
        return Note('T', fd, offset, length, [&] { return TFileWriteBack::Linux().Settle(fd, offset, length); });
    }
    int Flush(int fd) override
    {
        return Note('F', fd, 0, 0, [&] { return TFileWriteBack::Linux().Flush(fd); });
    }

private:
    template <typename Call_>
    int Note(char kind, int fd, int64_t offset, int64_t length, Call_ call)
    {
        struct stat st {};
        fstat(fd, &st);
        calls.push_back({kind, offset, length, static_cast<int64_t>(st.st_size)});
        if (failing == kind)
            return error;
        return forward ? call() : 0;
    }
};

struct Outcome {
    HRESULT lastWrite = AVIERR_OK;
    HRESULT finish = AVIERR_OK;
    std::vector<uint8_t> bytes;
};

// kSamples pictures of changing content, written through the muxer as the AVI layer writes them.
Outcome WriteFile(const std::string& name, Recorder& recorder)
{
    Outcome out;
    auto muxer = TAviMuxer::Create(name, recorder, kChunk);
    EXPECT_TRUE(muxer);
    if (!muxer)
        return out;
    EXPECT_EQ(muxer->AddVideoStream({1, 25}), AVIERR_OK);
    EXPECT_EQ(muxer->SetDibFormat(kWidth, kHeight), AVIERR_OK);
    std::vector<uint8_t> picture(static_cast<size_t>(kSampleBytes));
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i < kSamples && out.lastWrite == AVIERR_OK; ++i) {
        for (size_t b = 0; b < picture.size(); ++b)
            picture[b] = static_cast<uint8_t>(b * 7 + i * 13);
        packet->data = picture.data();
        packet->size = static_cast<int>(picture.size());
        packet->flags = AV_PKT_FLAG_KEY;
        packet->pts = packet->dts = i;
        packet->duration = 1;
        out.lastWrite = muxer->WriteSample(packet);
    }
    av_packet_free(&packet);
    out.finish = muxer->Finish();
    std::ifstream in(name, std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(in), {});
    return out;
}

} // namespace

TEST(AviWriteBack, BoundedWhileGrowingFlushedWholeAtTheEndAndTheFileUnchanged)
{
    const std::string folder = ScratchFolder("write-back");
    Recorder recorder;
    const Outcome written = WriteFile(folder + "/written-back.avi", recorder);
    ASSERT_EQ(written.finish, AVIERR_OK);
    const int64_t size = static_cast<int64_t>(written.bytes.size());
    ASSERT_GT(size, kSamples * kSampleBytes);

    // Each chunk is handed to the disk in order, and the one before it is waited for: at any
    // time less than two chunks and a sample are not known to be on the disk.
    int64_t started = 0, settled = 0, starts = 0;
    for (size_t i = 0; i < recorder.calls.size(); ++i) {
        const auto& c = recorder.calls[i];
        if (c.kind == 'S') {
            EXPECT_EQ(c.offset, started) << i;
            started = c.offset + c.length;
            ++starts;
        } else if (c.kind == 'T') {
            EXPECT_EQ(c.offset, settled) << i;
            settled = c.offset + c.length;
            EXPECT_LE(settled, started) << i;
            EXPECT_LT(c.fileSize - settled, 2 * kChunk + kSampleBytes) << i;
        }
    }
    EXPECT_GE(starts, kSamples * kSampleBytes / (kChunk + kSampleBytes));
    // The flush comes once, last, with the whole file written and the bound still held.
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().kind, 'F');
    EXPECT_LT(recorder.calls.back().fileSize - settled, 2 * kChunk + kSampleBytes);
    EXPECT_EQ(recorder.calls.back().fileSize, size);
    EXPECT_EQ(std::count_if(recorder.calls.begin(), recorder.calls.end(), [](const auto& c) { return c.kind == 'F'; }),
              1);

    // The same file as written without any write-back: the muxer goes back to fill in sizes
    // in pages that have left the cache.
    Recorder none;
    none.forward = false;
    const Outcome plain = WriteFile(folder + "/plain.avi", none);
    ASSERT_EQ(plain.finish, AVIERR_OK);
    EXPECT_TRUE(written.bytes == plain.bytes);
}

TEST(AviWriteBack, ErrorsOfTheDiskFailTheFileAndFileSystemsWithoutItLeaveItToTheFlush)
{
    const std::string folder = ScratchFolder("write-back-errors");
    struct Case {
        const char* name;
        char failing;
        int error;
        bool complete;
    };
    for (const Case c : {Case{"start fails", 'S', EIO, false}, Case{"wait fails", 'T', EIO, false},
                         Case{"wait finds no space", 'T', ENOSPC, false}, Case{"flush fails", 'F', EIO, false},
                         Case{"no ranged write-back", 'S', EINVAL, true}, Case{"no ranged wait", 'T', EINVAL, true}}) {
        Recorder recorder;
        recorder.failing = c.failing;
        recorder.error = c.error;
        const Outcome out = WriteFile(folder + "/file.avi", recorder);
        EXPECT_EQ(out.finish == AVIERR_OK, c.complete) << c.name;
        if (c.failing != 'F') {
            EXPECT_EQ(out.lastWrite == AVIERR_OK, c.complete) << c.name;
        }
        // The file is flushed whenever it is otherwise whole; once the write-back is found
        // missing it is not asked again.
        const auto flushes = std::count_if(recorder.calls.begin(), recorder.calls.end(),
                                           [](const auto& call) { return call.kind == 'F'; });
        EXPECT_EQ(flushes, c.complete || c.failing == 'F' ? 1 : 0) << c.name;
        if (c.complete) {
            EXPECT_EQ(std::count_if(recorder.calls.begin(), recorder.calls.end(),
                                    [&](const auto& call) { return call.kind == c.failing; }),
                      1)
                << c.name;
        }
    }
}
