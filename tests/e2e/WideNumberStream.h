#pragma once
// x264's stream made again with its pictures' numbers 16 bits wide, as many cameras write them
// (tests/h264/support/H264WideNumbers.h): the same pictures, numbers that come round only every
// 65,536 pictures. x264 writes them CAVLC here, for the rewriting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264WideNumbers.h"

namespace e2e {

// `x264Params` without CAVLC's "cabac=0", which is added.
inline std::filesystem::path WideNumberStream(const std::string& name, int frames, const std::string& x264Params,
                                              const std::string& filter = "")
{
    const std::filesystem::path narrow =
        FfmpegStream(name + "-cavlc", "h264", frames,
                     "-c:v libx264 -pix_fmt yuv420p -x264-params " + x264Params + ":cabac=0 -f h264", "128x96", filter);
    const std::filesystem::path wide = narrow.string() + ".wide.h264";
    if (!std::filesystem::exists(wide) && !narrow.empty()) {
        std::ifstream in(narrow, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<uint8_t> rewritten = h264_test::WithWideNumbers(bytes);
        // Written aside and renamed: the cases of both programs may make it at once.
        const std::filesystem::path part = wide.string() + ".part" + std::to_string(getpid());
        std::ofstream(part, std::ios::binary)
            .write(reinterpret_cast<const char*>(rewritten.data()), static_cast<std::streamsize>(rewritten.size()));
        std::filesystem::rename(part, wide);
    }
    return wide;
}

} // namespace e2e
