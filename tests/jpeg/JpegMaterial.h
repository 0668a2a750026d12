#pragma once
// Test pictures made with Debian's tools (ffmpeg, cjpeg, djpeg), cached under the build
// folder, and small helpers to decode and compare them.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"

namespace jpegtest {

// A packed picture: 1 (grey) or 3 (RGB or BGR, as stated by the caller) bytes per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> data; // rows without padding
    uint8_t at(int x, int y, int c) const { return data[(static_cast<size_t>(y) * width + x) * channels + c]; }
};

std::string DataDir();
// Runs a shell command; true when it exits with 0.
bool RunCommand(const std::string& command);
// Makes `path` once with `command`, which writes to the file named by {out}; tests running in
// parallel never see a half-written file.
bool MakeOnce(const std::string& path, const std::string& command);
using lumo_test::ReadFile;
using lumo_test::WriteFile;

// A colourful source picture (ffmpeg's testsrc2 with some noise), as PPM; made once.
std::string SourcePpm(int width, int height);
// The same picture blurred, for comparisons where the chroma resolution differs by design.
std::string SmoothPpm(int width, int height);
// cjpeg of SourcePpm(width, height) (or SmoothPpm) with the given options, cached by name.
std::string MakeJpeg(const std::string& name, int width, int height, const std::string& cjpegOptions,
                     bool smooth = false);
// djpeg's decode (PPM or PGM, full-size or scaled by 1/scale).
Picture ReferenceDecode(const std::string& jpegPath, int scale = 1);
Picture ReadPnm(const std::string& path);

// Our full-size decode into packed BGR (3 channels); result code of the decoder.
int DecodeBgr(const std::vector<uint8_t>& jpeg, Picture& out);

// Comparison of our BGR picture with a reference RGB or grey picture over the common area.
struct Difference {
    int maxAbs = 0;
    double psnr = 0;
    int64_t count = 0;
};
// skip(x, y, ref) excludes samples from maxAbs (not from the PSNR).
Difference Compare(const Picture& oursBgr, const Picture& refRgb, bool (*skip)(int, int, const Picture&) = nullptr);

// Lossless JPEG of one component (SOF3) written here: precision 2..16, predictor 1..7,
// point transform pt, and with restartRows every row its own restart interval. Samples in
// row order.
std::vector<uint8_t> EncodeLossless(const std::vector<uint16_t>& samples, int width, int height, int precision,
                                    int predictor, int pt = 0, bool restartRows = false);

// Smooth samples of the given precision with a little noise and both extremes.
std::vector<uint16_t> LosslessSamples(int w, int h, int precision, unsigned seed);

} // namespace jpegtest
