// With several threads each slice is decoded ahead of its reconstruction through a ring of
// coefficients. When the ring's storage cannot be had, the slice's pieces are decoded and
// reconstructed in one pass instead: the pictures must be the same (ffmpeg's decode of the same
// bytes), not a hang, not a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tests/h264/support/H264Material.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"

namespace {

// Every block of the small test pictures (planes, records, workspaces) stays well below this;
// a coefficient ring of several pieces of two rows does not.
constexpr size_t kRefusedFrom = 64 * 1024;
std::atomic<bool> refusing{false};
std::atomic<int> refusals{0};

} // namespace

// The ring asks for its storage without exceptions; while refusing, large requests fail.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (refusing && size >= kRefusedFrom) {
        ++refusals;
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using Bytes = std::vector<uint8_t>;

Bytes DecodeInProcess(const std::string& path, int threads)
{
    Bytes stream = lumo_test::ReadFile(path);
    char* buffer = nullptr;
    size_t bufferSize = 0;
    std::FILE* sink = open_memstream(&buffer, &bufferSize);
    if (!sink)
        return {};
    {
        lumo::h264dec::RawPlaneWriter writer(sink);
        lumo::h264dec::DecodeStream(stream.data(), stream.size(), threads, writer);
    }
    std::fclose(sink);
    Bytes out(buffer, buffer + bufferSize);
    std::free(buffer);
    return out;
}

struct Case {
    const char* name;
    const char* options;
};

TEST(H264RingFallback, SlicesWithoutARingDecodeAsWithOne)
{
    const Case cases[] = {
        {"ringless_baseline_slices", "-profile:v baseline -x264-params keyint=6:slices=3:ref=2"},
        {"ringless_high_cabac_bpyramid", "-profile:v high -bf 3 -x264-params keyint=8:b-pyramid=normal:ref=3"},
        {"ringless_cavlc_8x8", "-profile:v high -bf 2 -x264-params keyint=8:cabac=0:8x8dct=1"},
        {"ringless_mbaff", "-profile:v high -x264-params interlaced=1:tff=1:keyint=6:bframes=2:ref=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = h264_test::MakeX264Stream(c.name, 176, 144, 12, c.options);
        ASSERT_FALSE(stream.empty());
        const Bytes reference = h264_test::FfmpegRaw(stream);
        ASSERT_EQ(reference.size(), size_t(176 * 144 * 3 / 2) * 12);
        for (const int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            refusals = 0;
            refusing = true;
            const Bytes decoded = DecodeInProcess(stream, threads);
            refusing = false;
            EXPECT_GT(refusals.load(), 0) << "no ring was refused: the test no longer reaches the fallback";
            EXPECT_TRUE(decoded == reference) << decoded.size() << " bytes against " << reference.size();
        }
    }
}

} // namespace
