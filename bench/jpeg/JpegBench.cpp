// Decode time of our JPEG decoder and of libjpeg-turbo on the same pictures, both to packed
// 24-bit BGR with the accurate integer IDCT and triangle upsampling. The pictures are made
// with ffmpeg and cjpeg on first use and cached in the build folder. After the runs the
// ratios (ours / libjpeg-turbo) are printed.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/support/TestFiles.h"

namespace {

// The name ends up in both the cached file's name and the benchmark's name, so it must be unique.
// The options go to cjpeg as they stand and are not part of the file name, so changed options need
// a new name for a new picture to be made.
struct Material {
    const char* name;
    int width, height;
    const char* options;
};

const Material kPictures[] = {
    {"cif4_420", 704, 576, "-quality 85 -sample 2x2"},
    {"hd_420", 1920, 1080, "-quality 85 -sample 2x2"},
    {"hd_progressive", 1920, 1080, "-quality 85 -sample 2x2 -progressive"},
};

// Works in two steps, a PPM source and then the JPEG made from it; && keeps cjpeg from running
// when the source could not be made. The source is named by size alone, so both 1920x1080 entries
// share one. A failure gives an empty vector, which the callers must check.
std::vector<uint8_t> Picture(const Material& m)
{
    const std::string dir = LUMO_TEST_DATA_DIR;
    const std::string size = std::to_string(m.width) + "x" + std::to_string(m.height);
    const std::string ppm = dir + "/bench_src_" + size + ".ppm";
    const std::string jpg = dir + "/bench_" + std::string(m.name) + ".jpg";
    const bool made = lumo_test::MakeOnce(ppm, [&](const std::string& tmp) {
        return "ffmpeg -v error -f lavfi -i testsrc2=size=" + size +
               ":rate=1 -vf noise=alls=6:allf=u -frames:v 1 -pix_fmt rgb24 -c:v ppm -f image2 -y '" + tmp + "'";
    }) && lumo_test::MakeOnce(jpg, [&](const std::string& tmp) {
        return "cjpeg " + std::string(m.options) + " -outfile '" + tmp + "' '" + ppm + "'";
    });
    return made ? lumo_test::ReadFile(jpg) : std::vector<uint8_t>{};
}

// The file is loaded and the output allocated before the loop, so neither is timed. One decoder
// serves all iterations, with Reset() before each new source.
void Ours(benchmark::State& state, const Material* m)
{
    const std::vector<uint8_t> jpg = Picture(*m);
    if (jpg.empty()) {
        state.SkipWithError("no picture");
        return;
    }
    // Rows are rounded up to a multiple of 4 bytes: a width of 5 gives 15 bytes and a stride of
    // 16, while 704 gives 2112 and needs no padding.
    const int stride = (m->width * 3 + 3) & ~3;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * m->height);
    CJPEGDecoder dec;
    for (auto _ : state) {
        dec.Reset();
        dec.SetSource(jpg.data(), static_cast<int>(jpg.size()));
        int w, h, ch, col, samp, prec, ns;
        if (dec.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns) != 0) {
            state.SkipWithError("header");
            return;
        }
        // Has to follow ReadHeader, which fills in w and h. The buffer was sized from the Material
        // entry, so the picture's real size must agree with it.
        dec.SetDestination(out.data(), stride, {w, h}, 3, jpeg::JC_BGR, jpeg::JS_444, 8);
        if (dec.ReadData() != 0) {
            state.SkipWithError("data");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // kIsRate divides the total by the measured time. One 704x576 picture adds about 0.41
    // megapixels per iteration.
    state.counters["MPixel/s"] =
        benchmark::Counter(double(m->width) * m->height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void Turbo(benchmark::State& state, const Material* m)
{
    const std::vector<uint8_t> jpg = Picture(*m);
    if (jpg.empty()) {
        state.SkipWithError("no picture");
        return;
    }
    const int stride = (m->width * 3 + 3) & ~3;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * m->height);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager must be in place before jpeg_create_decompress, which may already report
    // through it. The standard one ends the process on a fatal error, so the calls below check no
    // results.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    for (auto _ : state) {
        jpeg_mem_src(&cinfo, jpg.data(), static_cast<unsigned long>(jpg.size()));
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header sets the default output parameters, so these choices must come after it
        // and before jpeg_start_decompress.
        cinfo.out_color_space = JCS_EXT_BGR;
        cinfo.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&cinfo);
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the
        // next row. All rows must be read before jpeg_finish_decompress, after which cinfo can
        // take the next source.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + static_cast<size_t>(cinfo.output_scanline) * stride;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
    jpeg_destroy_decompress(&cinfo);
    state.counters["MPixel/s"] =
        benchmark::Counter(double(m->width) * m->height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Console output as usual, plus the time of each run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the mean comes last and is the one kept.
        for (const Run& r : runs)
            if (r.aggregate_name.empty() || r.aggregate_name == "mean")
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // The benchmarks keep &m until they run, so m must be a reference into the static array, not a
    // copy.
    for (const Material& m : kPictures) {
        benchmark::RegisterBenchmark((std::string("ours/") + m.name).c_str(), Ours, &m)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("libjpeg-turbo/") + m.name).c_str(), Turbo, &m)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nours / libjpeg-turbo (time ratio, target <= 1.2 for baseline):\n");
    // A picture is left out unless both sides ran, as when a filter drops one. Times of 12 ms and
    // 10 ms print 1.20.
    for (const Material& m : kPictures) {
        auto a = reporter.times.find(std::string("ours/") + m.name);
        auto b = reporter.times.find(std::string("libjpeg-turbo/") + m.name);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("  %-16s %.2f\n", m.name, a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
