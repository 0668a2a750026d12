// Damaged and hostile input: every outcome is a result code, never a crash or a hang.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "codecs/jpeg/JpegDecoderScaled.h"
#include "tests/jpeg/JpegMaterial.h"

#include <gtest/gtest.h>

#include <random>

using namespace jpegtest;

namespace {

// Decodes into a buffer that is sized from the header but never above 4096 x 4096.
int DecodeBounded(const std::vector<uint8_t>& b)
{
    CJPEGDecoder d;
    d.SetSource(b.data(), static_cast<int>(b.size()));
    int w, h, ch, col, samp, prec, ns;
    // w and h hold no values until the header is read, so a refused header returns before a buffer
    // is sized from them.
    if (int r = d.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns); r != 0)
        return r;
    // A header can claim 65535 x 65535. With both sides clamped the buffer is at most 4096 * 4096
    // * 3 bytes, 48 MiB, and the decoder is told the clamped size.
    w = std::min(w, 4096);
    h = std::min(h, 4096);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    d.SetDestination(out.data(), w * 3, {w, h}, 3, jpeg::JC_BGR, jpeg::JS_444, 8);
    return d.ReadData();
}

int DecodeScaledBounded(const std::vector<uint8_t>& b, int scale)
{
    CJPEGDecoderScaled d;
    d.SetSource(b.data(), static_cast<int>(b.size()));
    int w, h, ch, col, samp, prec, ns;
    if (int r = d.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns); r != 0)
        return r;
    // Refused, not clamped, because SetDestination gets no size here, just planes, strides and
    // scale. The product needs 64 bits: 65535 * 65535 overflows an int. -100 is this helper's own
    // result.
    if (int64_t(w) * h > 4096 * 4096)
        return -100;
    // Rounded up to whole 16-sample blocks (48 x 40 gives 48 x 48), and each plane gets this full
    // size whatever the subsampling or scale.
    const int step = (w + 15) / 16 * 16, rows = (h + 15) / 16 * 16;
    std::vector<uint8_t> p[3];
    uint8_t* planes[3];
    int steps[3];
    for (int c = 0; c < 3; ++c) {
        p[c].resize(static_cast<size_t>(step) * rows);
        planes[c] = p[c].data();
        steps[c] = step;
    }
    d.SetDestination(planes, steps, scale);
    return d.ReadData();
}

TEST(JpegHostile, EveryTruncatedPrefixGivesAResult)
{
    for (const char* opts : {"-quality 80 -sample 2x2 -restart 1", "-quality 80 -progressive"}) {
        // Character 13 is the s of -sample or the p of -progressive, so the two streams get
        // different file names.
        std::vector<uint8_t> full = ReadFile(MakeJpeg(std::string("prefix") + (opts[13] == 'p' ? "_p" : "_b"), 48, 40, opts));
        ASSERT_FALSE(full.empty());
        ASSERT_EQ(DecodeBounded(full), 0);
        // From zero bytes to all but the last one, each prefix must be reported as an error. The
        // full stream had to decode first, or these errors would prove nothing. The scaled decode
        // only has to return.
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
            EXPECT_NE(DecodeBounded(cut), 0) << "prefix of " << n << " bytes";
            DecodeScaledBounded(cut, 2);
        }
    }
}

TEST(JpegHostile, RandomBytesAndFlippedBitsGiveAResult)
{
    std::vector<uint8_t> base = ReadFile(MakeJpeg("flip_base", 40, 32, "-quality 70 -sample 2x2"));
    std::vector<uint8_t> prog = ReadFile(MakeJpeg("flip_prog", 40, 32, "-quality 70 -progressive"));
    std::mt19937 rng(42);
    for (int i = 0; i < 1500; ++i) {
        std::vector<uint8_t> b = i % 2 ? base : prog;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int f = 0; f < flips; ++f)
            b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // The results are not checked, as a flip can leave a stream that still decodes. Odd i
        // takes base, so base meets scales 2 and 8, and prog 1 and 4.
        DecodeBounded(b);
        DecodeScaledBounded(b, 1 << (i % 4));
    }
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> b = {0xFF, 0xD8};
        for (int k = 0; k < 200; ++k)
            b.push_back(static_cast<uint8_t>(rng()));
        EXPECT_NE(DecodeBounded(b), 0);
    }
}

TEST(JpegHostile, HugeFrameSizesAreRefusedByMemoryNotByCrashing)
{
    std::vector<uint8_t> b = ReadFile(MakeJpeg("huge_base", 16, 16, "-quality 70 -progressive -grayscale"));
    for (size_t i = 0; i + 8 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC2) {
            // Two length bytes and the precision follow the SOF2 marker, so these four bytes are
            // height and width, now 65535 each. DecodeBounded clamps its own buffer, so the
            // out-of-memory code has to come from the decoder.
            b[i + 5] = b[i + 6] = b[i + 7] = b[i + 8] = 0xFF;
            break;
        }
    EXPECT_EQ(DecodeBounded(b), jpeg::JPEG_OUT_OF_MEMORY);
}

TEST(JpegHostile, BrokenHuffmanTableIsReported)
{
    std::vector<uint8_t> b = ReadFile(MakeJpeg("broken_dht", 16, 16, "-quality 70"));
    // Make the first table over-full: three codes of length 1.
    for (size_t i = 0; i + 6 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC4) {
            // Byte i + 4 names the table and byte i + 5 counts its codes of length 1. One bit has
            // room for two.
            b[i + 5] = 3;
            break;
        }
    EXPECT_NE(DecodeBounded(b), 0);
}

TEST(JpegHostile, ReusedDecoderClearsTheCoefficientsOfTheLastPicture)
{
    std::vector<uint8_t> a = ReadFile(MakeJpeg("reuse_a", 64, 48, "-quality 80 -progressive"));
    std::vector<uint8_t> c = ReadFile(MakeJpeg("reuse_c", 64, 48, "-quality 80 -sample 2x2"));
    // Picture b: a with every AC scan cut away (only the first DC scan and EOI).
    std::vector<uint8_t> b;
    int sos = 0;
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        // The count goes up only at a scan header. The copy ends just before the second one and
        // gets its own end marker.
        if (a[i] == 0xFF && a[i + 1] == 0xDA && ++sos == 2) {
            b.assign(a.begin(), a.begin() + static_cast<long>(i));
            b.insert(b.end(), {0xFF, 0xD9});
            break;
        }
    }
    ASSERT_FALSE(b.empty());
    auto decode = [](CJPEGDecoder& d, const std::vector<uint8_t>& j, std::vector<uint8_t>& out) {
        d.Reset();
        d.SetSource(j.data(), static_cast<int>(j.size()));
        int w, h, ch, col, samp, prec, ns;
        int r = d.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns);
        if (r)
            return r;
        out.assign(static_cast<size_t>(w) * h * 3, 0);
        d.SetDestination(out.data(), w * 3, {w, h}, 3, jpeg::JC_BGR, jpeg::JS_444, 8);
        return d.ReadData();
    };
    CJPEGDecoder fresh, reused;
    std::vector<uint8_t> expect, got, scratch;
    ASSERT_EQ(decode(fresh, b, expect), 0);
    // Picture a leaves AC coefficients behind in reused. Picture b brings none, so leftovers would
    // make got differ from the fresh decoder's picture.
    ASSERT_EQ(decode(reused, a, scratch), 0);
    ASSERT_EQ(decode(reused, b, got), 0);
    EXPECT_EQ(got, expect);
    // A sequential picture, then a progressive one of the same size: the buffer grows.
    ASSERT_EQ(decode(reused, c, scratch), 0);
    ASSERT_EQ(decode(reused, a, got), 0);
    ASSERT_EQ(decode(fresh, a, expect), 0);
    EXPECT_EQ(got, expect);
}

} // namespace
