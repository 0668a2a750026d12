// Recordings -> uncompressed AVI through the whole program (scripted mode), beside ffmpeg doing
// the same job on the same stream single-threaded:
//   ffmpeg -threads 1 -i same.stream -pix_fmt bgr24 -c:v rawvideo -f avi out.avi && sync out.avi
// The program makes its file durable before it renames it into place; ffmpeg does not flush by
// itself, so `sync out.avi` (which flushes that one file) gives it the same durability. Both write
// to the build folder's disk; whole-process wall time per run. The recordings: 1080p H.264 (on
// libavcodec in the program as in ffmpeg) and 250 pictures of 720x576 MPEG-4 (a 300 MB file,
// on our own decoder).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path Folder() { return fs::path(LUMO_BINARY_DIR) / "bench-video"; }

struct Recording {
    const char* name;   // of the stream file and the recording
    const char* size;   // of the pictures
    const char* make;   // ffmpeg's output options for the stream
    int pictures;
};

// Four seconds of 1080p at 25 fps, main profile without B-frames, as cameras record.
const Recording kHd{"hd.h264", "1920x1080",
                    "-frames:v 100 -pix_fmt yuv420p -c:v libx264 -profile:v main -bf 0 -preset veryfast "
                    "-g 25 -f h264",
                    100};
// Ten seconds of 720x576 at 25 fps, one I-VOP a second.
const Recording kSd{"sd.m4v", "720x576", "-frames:v 250 -c:v mpeg4 -g 25 -q:v 3 -f m4v", 250};

fs::path Stream(const Recording& r) { return Folder() / r.name; }
fs::path Base(const Recording& r) { return Folder() / fs::path(r.name).stem(); }

bool Material(const Recording& r)
{
    fs::create_directories(Folder());
    const fs::path index = Base(r).string() + ".Video.index";
    if (fs::exists(index))
        return true;
    const std::string make = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=") + r.size +
                             ":rate=25 " + r.make + " " + Stream(r).string() + " && " + LUMO_BINARY_DIR +
                             "/bin/lumo-pack -o " + Base(r).string() + " " + Stream(r).string() + " >/dev/null";
    return std::system(make.c_str()) == 0;
}

void Run(benchmark::State& state, const Recording& r, const std::string& command)
{
    if (!Material(r)) {
        state.SkipWithError("could not make the recording");
        return;
    }
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * r.pictures);
}

void Lumo2Avi(benchmark::State& state, const Recording& r)
{
    Run(state, r,
        "LUMO2AVI_SCRIPT=" + Base(r).string() + ".Video.index LUMO2AVI_COMPRESSOR=uncompressed " + LUMO_BINARY_DIR +
            "/bin/lumo2avi >/dev/null 2>&1");
}

void Ffmpeg(benchmark::State& state, const Recording& r)
{
    const std::string out = (Folder() / "ffmpeg.avi").string();
    Run(state, r,
        "ffmpeg -nostdin -loglevel error -y -threads 1 -i " + Stream(r).string() +
            " -pix_fmt bgr24 -c:v rawvideo -f avi " + out + " && sync " + out);
}

}  // namespace

BENCHMARK_CAPTURE(Lumo2Avi, Hd1080H264, kHd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(Ffmpeg, Hd1080H264, kHd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(Lumo2Avi, Sd576Mpeg4, kSd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(Ffmpeg, Sd576Mpeg4, kSd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
