// 1080p H.264 recording -> uncompressed AVI through the whole program (scripted mode), beside
// ffmpeg doing the same job on the same stream single-threaded:
//   ffmpeg -threads 1 -i same.h264 -pix_fmt bgr24 -c:v rawvideo -f avi out.avi
// Both write to the build folder's local disk; whole-process wall time per run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path Folder() { return fs::path(LUMO_BINARY_DIR) / "bench-video"; }

bool Material()
{
    static const bool ready = [] {
        fs::create_directories(Folder());
        const fs::path stream = Folder() / "hd.h264";
        const fs::path index = Folder() / "hd.Video.index";
        if (!fs::exists(index)) {
            // Four seconds of 1080p at 25 fps, main profile without B-frames, as cameras record.
            const std::string make =
                "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 100 "
                "-pix_fmt yuv420p -c:v libx264 -profile:v main -bf 0 -preset veryfast -g 25 -f h264 " +
                stream.string() + " && " + LUMO_BINARY_DIR + "/bin/lumo-pack -o " + (Folder() / "hd").string() + " " +
                stream.string() + " >/dev/null";
            if (std::system(make.c_str()) != 0)
                return false;
        }
        return true;
    }();
    return ready;
}

void Run(benchmark::State& state, const std::string& command)
{
    if (!Material()) {
        state.SkipWithError("could not make the 1080p recording");
        return;
    }
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);   // pictures
}

void BM_Program_Lumo2Avi(benchmark::State& state)
{
    Run(state, "LUMO2AVI_SCRIPT=" + (Folder() / "hd.Video.index").string() +
                   " LUMO2AVI_COMPRESSOR=uncompressed " + LUMO_BINARY_DIR + "/bin/lumo2avi >/dev/null 2>&1");
}

void BM_Program_Ffmpeg(benchmark::State& state)
{
    Run(state, "ffmpeg -nostdin -loglevel error -y -threads 1 -i " + (Folder() / "hd.h264").string() +
                   " -pix_fmt bgr24 -c:v rawvideo -f avi " + (Folder() / "ffmpeg.avi").string());
}

}  // namespace

BENCHMARK(BM_Program_Lumo2Avi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Program_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
