/*
 * Makes the JPEG tests' pictures, decodes them and measures the difference. Source pictures come
 * from ffmpeg, are coded by cjpeg and decoded by djpeg for reference, with the files kept in one
 * data folder; DecodeBgr runs the decoder under test on the same bytes. Compare then sets its BGR
 * result against the RGB or grey reference. Lossless streams take another path: LosslessSamples
 * makes the samples and EncodeLossless writes the whole stream here, so the expected values are
 * known exactly.
 */
#include "tests/jpeg/JpegMaterial.h"

#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "tests/support/TestFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <random>

namespace jpegtest {

// The command must name its output as {out}; each occurrence is replaced by the quoted temporary
// path handed to the callback. That path must not itself contain {out}, or the search would never
// end.
bool MakeOnce(const std::string& path, const std::string& command)
{
    return lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        std::string cmd = command;
        for (size_t p; (p = cmd.find("{out}")) != std::string::npos;)
            cmd.replace(p, 5, "'" + tmp + "'");
        return cmd;
    });
}

std::string DataDir() { return lumo_test::DataDir("jpeg"); }

// The command goes through the shell, so callers quote their paths. True means it ran and exited
// with 0.
bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string SourcePpm(int width, int height)
{
    std::string path = DataDir() + "/src_" + std::to_string(width) + "x" + std::to_string(height) + ".ppm";
    MakeOnce(path, "ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=1 -vf 'noise=alls=10:allf=u,scale=" +
                       std::to_string(width) + ":" + std::to_string(height) +
                       ":flags=bicubic' -frames:v 1 -pix_fmt rgb24 -f image2 -c:v ppm -y {out}");
    return path;
}

std::string SmoothPpm(int width, int height)
{
    std::string path = DataDir() + "/smooth_" + std::to_string(width) + "x" + std::to_string(height) + ".ppm";
    MakeOnce(path, "ffmpeg -v error -i '" + SourcePpm(width, height) + "' -vf gblur=sigma=4 -pix_fmt rgb24 -f image2 "
                   "-c:v ppm -y {out}");
    return path;
}

// The file name comes from name alone, not from size, options or smooth, so each variant needs a
// name of its own.
std::string MakeJpeg(const std::string& name, int width, int height, const std::string& cjpegOptions, bool smooth)
{
    std::string src = smooth ? SmoothPpm(width, height) : SourcePpm(width, height);
    std::string path = DataDir() + "/" + name + ".jpg";
    MakeOnce(path, "cjpeg " + cjpegOptions + " -outfile {out} '" + src + "'");
    return path;
}

// Reads binary PGM and PPM with one byte a sample. Another format, or fewer samples than the
// header promises, gives an empty Picture.
Picture ReadPnm(const std::string& path)
{
    Picture p;
    std::vector<uint8_t> b = ReadFile(path);
    size_t pos = 0;
    // Skips white space and # comments, then takes characters up to the next white space. At the
    // end of the data it returns an empty string, which atoi turns into 0.
    auto token = [&]() {
        while (pos < b.size()) {
            if (b[pos] == '#')
                while (pos < b.size() && b[pos] != '\n')
                    ++pos;
            else if (isspace(b[pos]))
                ++pos;
            else
                break;
        }
        std::string t;
        while (pos < b.size() && !isspace(b[pos]))
            t += static_cast<char>(b[pos++]);
        return t;
    };
    std::string magic = token();
    if (magic != "P5" && magic != "P6")
        return p;
    p.channels = magic == "P6" ? 3 : 1;
    p.width = std::atoi(token().c_str());
    p.height = std::atoi(token().c_str());
    token(); // maxval
    // Exactly one white-space byte parts the header from the samples. Skipping more would eat
    // samples that happen to look like white space.
    ++pos;
    size_t n = static_cast<size_t>(p.width) * p.height * p.channels;
    if (pos + n <= b.size())
        p.data.assign(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
    else
        p = Picture{};
    return p;
}

Picture ReferenceDecode(const std::string& jpegPath, int scale)
{
    // The scale is part of the name, so decodes of one JPEG at different scales do not share a
    // file.
    std::string out = jpegPath + ".ref" + std::to_string(scale) + ".pnm";
    MakeOnce(out, "djpeg -dct int -pnm " + (scale > 1 ? "-scale 1/" + std::to_string(scale) + " " : std::string()) +
                      "-outfile {out} '" + jpegPath + "'");
    return ReadPnm(out);
}

// Returns the decoder's code. If the header is refused, out is left as it was; if only the data
// fails, out already has its size and may be partly filled.
int DecodeBgr(const std::vector<uint8_t>& jpeg, Picture& out)
{
    CJPEGDecoder dec;
    int w = 0, h = 0, ch = 0, col = 0, samp = 0, prec = 0, ns = 0;
    dec.SetSource(jpeg.data(), static_cast<int>(jpeg.size()));
    if (int r = dec.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns); r != 0)
        return r;
    out.width = w;
    out.height = h;
    out.channels = 3;
    out.data.assign(static_cast<size_t>(w) * h * 3, 0);
    dec.SetDestination(out.data.data(), w * 3, {w, h}, 3, jpeg::JC_BGR, jpeg::JS_444, 8);
    return dec.ReadData();
}

// Compares the area both pictures cover; ours must have three channels in BGR order. Samples that
// skip picks are left out of maxAbs but still count towards the PSNR.
Difference Compare(const Picture& ours, const Picture& ref, bool (*skip)(int, int, const Picture&))
{
    Difference d;
    const int w = std::min(ours.width, ref.width), h = std::min(ours.height, ref.height);
    double sse = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int a = ours.at(x, y, 2 - c); // BGR -> RGB order
                int b = ref.channels == 1 ? ref.at(x, y, 0) : ref.at(x, y, c);
                int e = std::abs(a - b);
                sse += double(e) * e;
                ++d.count;
                if (!(skip && skip(x, y, ref)) && e > d.maxAbs)
                    d.maxAbs = e;
            }
    double mse = d.count ? sse / double(d.count) : 0;
    // 99 stands for no error, where the logarithm's argument would be infinite. An empty overlap
    // gives 99 too, so check the sizes separately. A mean squared error of 1 gives 48.13 dB.
    d.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    return d;
}

namespace {

struct BitWriter {
    std::vector<uint8_t>& out;
    uint32_t acc = 0;
    int bits = 0;
    // Writes the low n bits of value, highest first. A full byte of 0xFF is followed by a zero so
    // that it cannot be read as a marker.
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++bits == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                if (acc == 0xFF)
                    out.push_back(0);
                acc = 0;
                bits = 0;
            }
        }
    }
    // Pads the last byte with ones: pending bits 101 become 10111111. On a byte boundary it writes
    // nothing.
    void Flush()
    {
        while (bits)
            Put(1, 1);
    }
};

void Word(std::vector<uint8_t>& o, int v)
{
    o.push_back(static_cast<uint8_t>(v >> 8));
    o.push_back(static_cast<uint8_t>(v));
}

} // namespace

// s holds width * height samples row by row, not yet shifted by pt. The headers must describe
// exactly what the loop below writes.
std::vector<uint8_t> EncodeLossless(const std::vector<uint16_t>& s, int width, int height, int precision,
                                    int predictor, int pt, bool restartRows)
{
    std::vector<uint8_t> o = {0xFF, 0xD8};
    if (restartRows) {
        o.insert(o.end(), {0xFF, 0xDD, 0, 4});
        // The interval counts samples here, one component at 1x1 making each sample its own unit,
        // so width means one row.
        Word(o, width);
    }
    // SOF3: one component, 1x1.
    o.insert(o.end(), {0xFF, 0xC3});
    Word(o, 11);
    o.push_back(static_cast<uint8_t>(precision));
    Word(o, height);
    Word(o, width);
    o.insert(o.end(), {1, 1, 0x11, 0});
    // DHT: table 0 with the 17 categories as 5-bit codes.
    o.insert(o.end(), {0xFF, 0xC4});
    Word(o, 2 + 17 + 17);
    o.push_back(0x00);
    // With all 17 codes 5 bits long and the values in rising order, the code of category v is v
    // itself. That is why the loop below can write cat directly in 5 bits.
    for (int l = 1; l <= 16; ++l)
        o.push_back(l == 5 ? 17 : 0);
    for (int v = 0; v <= 16; ++v)
        o.push_back(static_cast<uint8_t>(v));
    // SOS: predictor in Ss, point transform in Al.
    o.insert(o.end(), {0xFF, 0xDA});
    Word(o, 8);
    o.insert(o.end(), {1, 1, 0x00, static_cast<uint8_t>(predictor), 0, static_cast<uint8_t>(pt)});

    BitWriter bw{o};
    auto sample = [&](int x, int y) { return static_cast<int>(s[static_cast<size_t>(y) * width + x] >> pt); };
    for (int y = 0; y < height; ++y) {
        if (restartRows && y > 0) {
            // The pending bits must be out before the marker, which goes straight into o so that
            // no zero is stuffed after its 0xFF. Row 1 gets 0xD0, row 8 0xD7 and row 9 0xD0 again.
            bw.Flush();
            o.insert(o.end(), {0xFF, static_cast<uint8_t>(0xD0 + (y - 1) % 8)});
        }
        for (int x = 0; x < width; ++x) {
            int px;
            if (y == 0 || restartRows)
                px = x == 0 ? 1 << (precision - pt - 1) : sample(x - 1, y);
            else if (x == 0)
                px = sample(0, y - 1);
            else {
                int ra = sample(x - 1, y), rb = sample(x, y - 1), rc = sample(x - 1, y - 1);
                switch (predictor) {
                case 1: px = ra; break;
                case 2: px = rb; break;
                case 3: px = rc; break;
                case 4: px = ra + rb - rc; break;
                case 5: px = ra + ((rb - rc) >> 1); break;
                case 6: px = rb + ((ra - rc) >> 1); break;
                default: px = (ra + rb) >> 1; break;
                }
            }
            // Differences are taken modulo 65536 and folded into -32768 to 32767: sample 0
            // predicted as 65535 gives 1.
            int d = (sample(x, y) - px) & 0xFFFF;
            if (d >= 32768)
                d -= 65536;
            int cat = 0;
            if (d == -32768) {
                cat = 16;
            } else {
                for (int a = std::abs(d); a; a >>= 1)
                    ++cat;
            }
            bw.Put(static_cast<uint32_t>(cat), 5);
            // Negative differences are stored as d + 2^cat - 1: 5 has category 3 and bits 101, -5
            // gives 2, bits 010. Categories 0 and 16 each stand for a single value and carry no
            // extra bits.
            if (cat && cat < 16)
                bw.Put(static_cast<uint32_t>(d >= 0 ? d : d + (1 << cat) - 1), cat);
        }
    }
    bw.Flush();
    o.insert(o.end(), {0xFF, 0xD9});
    return o;
}

std::vector<uint16_t> LosslessSamples(int w, int h, int precision, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> s(static_cast<size_t>(w) * h);
    const int max = (1 << precision) - 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A slope that stays below max: at 37 x 23 and 12 bits the last sample is 362 * 4095 /
            // 374 = 3963. Noise of -4 to 4 is added and the sum clamped to the precision's range.
            int smooth = (x * 7 + y * 5) * max / (7 * w + 5 * h);
            int noise = static_cast<int>(rng() % 9) - 4;
            s[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(smooth + noise, 0, max));
        }
    // A few extremes so that large differences occur.
    s[0] = 0;
    s[s.size() / 2] = static_cast<uint16_t>(max);
    return s;
}

} // namespace jpegtest
