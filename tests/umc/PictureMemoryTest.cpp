// A decoder made after another has gone (one per conversion run, another at each change of
// format) finds the pictures' memory still mapped: the kernel need not fault in and zero every
// page of its frames once more.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "umc/core/BorderedFrame.h"
#include "umc/core/MemoryAllocator.h"
#include "umc/core/PictureMemory.h"
#include "umc/core/VideoData.h"

using namespace UMC;

namespace {

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// What one decoder holds for a stream of columns x rows macroblocks: its reference and current
// frames, made as the MPEG-4 and H.263 decoders make them, and its output picture. The frames
// are written whole (black and grey) when they are made.
struct DecoderMemory {
    DefaultMemoryAllocator allocator;
    std::vector<MemID> frames;
    VideoData output;

    DecoderMemory(int columns, int rows)
    {
        for (int i = 0; i < 3; ++i) {
            MemID id = 0;
            EXPECT_EQ(AllocateBorderedFrame(allocator, id, columns, rows), UMC_OK);
            frames.push_back(id);
        }
        EXPECT_EQ(output.Init(columns * 16, rows * 16, YUV420), UMC_OK);
        EXPECT_EQ(output.Alloc(), UMC_OK);
        const PlaneInfo* luma = output.Plane(0);
        for (int y = 0; luma && y < luma->height; ++y)
            std::fill_n(luma->pointer + y * luma->pitch, luma->width, uint8_t(16));
    }
    ~DecoderMemory()
    {
        for (const MemID id : frames)
            allocator.Free(id);
    }
};

} // namespace

TEST(PictureMemory, AFreshDecodersPicturesFindTheirPagesMapped)
{
    if (kPictureBlockBytes == SIZE_MAX)
        GTEST_SKIP() << "sanitizer builds keep every block on new[]";
    struct Case {
        const char* name;
        int columns, rows;
    };
    for (const Case c : {Case{"CIF", 22, 18}, Case{"720x576", 45, 36}}) {
        std::make_unique<DecoderMemory>(c.columns, c.rows).reset();
        const long before = MinorFaults();
        const auto second = std::make_unique<DecoderMemory>(c.columns, c.rows);
        const long faults = MinorFaults() - before;
        // Four frames' pages: some hundreds; a few faults may come from elsewhere.
        const long pages = (4L * BorderedPitch(c.columns) * (c.rows + 2) * 16 * 3 / 2) / 4096;
        EXPECT_LT(faults, pages / 20) << c.name << ": " << faults << " page faults for " << pages << " pages";
    }
}
