// Hand-made streams: marker segments, result codes and the decoder's handling of them.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "codecs/jpeg/JpegInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace jpeg;

namespace {

// Builds small JPEG streams segment by segment.
struct Stream {
    std::vector<uint8_t> b;

    // Values above 255 are cut to their low byte by the cast. Returning the stream lets a test
    // chain segments in file order.
    Stream& Raw(std::initializer_list<int> bytes)
    {
        for (int v : bytes)
            b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The two length bytes count themselves but not the marker, high byte first. Dqt's payload of
    // 65 bytes therefore gives 67, written as 0x00 0x43. A payload over 65533 bytes would not fit
    // the field, so broken lengths are written with Raw instead.
    Stream& Segment(int marker, const std::vector<uint8_t>& payload)
    {
        Raw({0xFF, marker});
        size_t len = payload.size() + 2;
        Raw({static_cast<int>(len >> 8), static_cast<int>(len & 0xFF)});
        b.insert(b.end(), payload.begin(), payload.end());
        return *this;
    }
    Stream& Soi() { return Raw({0xFF, 0xD8}); }
    Stream& Eoi() { return Raw({0xFF, 0xD9}); }
    // The first byte holds the precision in its high half and the table number in the low half, so
    // ids 0 to 15 give 8-bit entries. All 64 entries are equal, which makes the zig-zag order
    // irrelevant.
    Stream& Dqt(int id = 0, int value = 1)
    {
        std::vector<uint8_t> p = {static_cast<uint8_t>(id)};
        p.insert(p.end(), 64, static_cast<uint8_t>(value));
        return Segment(0xDB, p);
    }
    // comps: {id, hv, tq}
    Stream& Sof(int marker, int precision, int w, int h, std::vector<std::array<int, 3>> comps)
    {
        // Height precedes width in the segment, the reverse of the parameter order. The component
        // count is taken from the list, so an empty list yields a frame that declares zero
        // components.
        std::vector<uint8_t> p = {static_cast<uint8_t>(precision), static_cast<uint8_t>(h >> 8),
                                  static_cast<uint8_t>(h), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w),
                                  static_cast<uint8_t>(comps.size())};
        for (auto& c : comps)
            p.insert(p.end(), {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2])});
        return Segment(marker, p);
    }
    // comps: {id, tdta}
    Stream& Sos(std::vector<std::array<int, 2>> comps, int ss = 0, int se = 63, int ahal = 0)
    {
        // The defaults 0, 63 and 0 describe a sequential scan over all coefficients. Nothing is
        // checked against the frame, so a scan can name components or tables that do not exist.
        std::vector<uint8_t> p = {static_cast<uint8_t>(comps.size())};
        for (auto& c : comps)
            p.insert(p.end(), {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1])});
        p.insert(p.end(), {static_cast<uint8_t>(ss), static_cast<uint8_t>(se), static_cast<uint8_t>(ahal)});
        return Segment(0xDA, p);
    }
    // Entropy data of n blocks coded with the standard tables: DC difference 0, end of block.
    Stream& FlatBlocks(int n)
    {
        // Each block takes six bits, 00 for the DC category and 1010 for end of block. One block
        // gives 001010 plus two padding ones, 0x2B; two give 0x28 0xAF.
        std::vector<int> bits;
        for (int i = 0; i < n; ++i)
            for (int v : {0, 0, 1, 0, 1, 0})
                bits.push_back(v);
        // Padding with ones up to the byte boundary lets a marker follow directly. Each call
        // starts on a fresh byte, so blocks that share one scan without restart markers must come
        // from a single call.
        while (bits.size() % 8)
            bits.push_back(1);
        // No byte can become 0xFF, since every block ends in a zero and at most six ones are
        // added. That is why no stuffed zero byte is written here.
        for (size_t i = 0; i < bits.size(); i += 8) {
            int v = 0;
            for (int k = 0; k < 8; ++k)
                v = (v << 1) | bits[i + k];
            b.push_back(static_cast<uint8_t>(v));
        }
        return *this;
    }
    // A grey picture of w x h (multiples of 8) with flat blocks, no DHT.
    static Stream Grey(int w, int h, int hv = 0x11)
    {
        // The number of blocks ignores hv, because a scan of one component holds one block per 8x8
        // area whatever its sampling factors are. 16 x 16 gives 4 blocks even with 0x22.
        Stream s;
        s.Soi().Dqt().Sof(0xC0, 8, w, h, {{1, hv, 0}}).Sos({{1, 0x00}}).FlatBlocks((w / 8) * (h / 8)).Eoi();
        return s;
    }
};

// Receives what the decoder reports about the frame. The zeros remain in any field that a failing
// call leaves alone.
struct Header {
    int w = 0, h = 0, ch = 0, colour = 0, sampling = 0, precision = 0, ns = 0;
};

int ReadHeader(CJPEGDecoder& d, const std::vector<uint8_t>& s, Header& hd)
{
    // Reset comes first so that a decoder used for an earlier picture starts afresh, which the
    // test of a missing quantisation table depends on.
    d.Reset();
    d.SetSource(s.data(), static_cast<int>(s.size()));
    return d.ReadHeader(&hd.w, &hd.h, &hd.ch, &hd.colour, &hd.sampling, &hd.precision, &hd.ns);
}

int Decode(const std::vector<uint8_t>& s, std::vector<uint8_t>& bgr, Header& hd, int colour = JC_BGR)
{
    // A new decoder for each call keeps tables of one stream from helping the next. Header and
    // data errors come back through the same return value; after a header error the output vector
    // is left as it was.
    CJPEGDecoder d;
    if (int r = ReadHeader(d, s, hd); r != 0)
        return r;
    // The fill value 0xAA differs from the 128 and 136 the tests expect, so a row the decoder did
    // not write shows up as a mismatch. It also wipes the pixels of an earlier decode into the
    // same vector.
    bgr.assign(static_cast<size_t>(hd.w) * hd.h * 3, 0xAA);
    d.SetDestination(bgr.data(), hd.w * 3, {hd.w, hd.h}, 3, colour, JS_444, 8);
    return d.ReadData();
}

TEST(JpegParser, StreamWithoutDhtDecodesWithTheStandardTables)
{
    std::vector<uint8_t> out;
    Header h;
    // All coefficients are zero, so each sample is just the level shift of 128, and grey puts the
    // same value into all three bytes.
    ASSERT_EQ(Decode(Stream::Grey(16, 8).b, out, h), 0);
    for (uint8_t v : out)
        EXPECT_EQ(v, 128);
}

TEST(JpegParser, ReadHeaderStopsAtTheScanAndFindsItAgain)
{
    Stream s = Stream::Grey(16, 8);
    CJPEGDecoder d;
    Header h;
    ASSERT_EQ(ReadHeader(d, s.b, h), 0);
    EXPECT_EQ(h.w, 16);
    EXPECT_EQ(h.h, 8);
    EXPECT_EQ(h.ns, 1);
    EXPECT_EQ(h.colour, JC_GRAY);
    // The position is that of the 0xFF of the scan marker, not of the data behind it. A second
    // header call without Reset therefore meets the same marker, succeeds and leaves the position
    // unchanged.
    const int pos = d.Position();
    EXPECT_EQ(s.b[pos], 0xFF);
    EXPECT_EQ(s.b[pos + 1], 0xDA);
    ASSERT_EQ(d.ReadHeader(&h.w, &h.h, &h.ch, &h.colour, &h.sampling, &h.precision, &h.ns), 0);
    EXPECT_EQ(d.Position(), pos);
}

TEST(JpegParser, FillBytesAndStuffedPairsBetweenSegmentsArePassedOver)
{
    Stream s;
    // 0xFF 0x00 is a stuffed pair, 0x12 a stray byte, and the two 0xFF are fill bytes in front of
    // the 0xFF 0xDB of the table segment. Taking any of them for a marker would lose the table.
    s.Soi().Raw({0xFF, 0x00, 0x12, 0xFF, 0xFF}).Dqt().Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Sos({{1, 0}}).FlatBlocks(1);
    // The same fill is allowed before the end marker, after the entropy data.
    s.Raw({0xFF, 0xFF, 0xFF, 0xD9});
    std::vector<uint8_t> out;
    Header h;
    EXPECT_EQ(Decode(s.b, out, h), 0);
}

// One broken header. The stream is only a prefix, to which the test adds a scan and an end marker;
// the name identifies the case in a failure message.
struct CodeCase {
    const char* name;
    Stream stream;
    int expected;
};

std::vector<CodeCase> CodeCases()
{
    std::vector<CodeCase> c;
    // Everything up to the frame segment is valid except what the arguments break, so each case
    // has a single cause for its result code.
    auto grey = [](int marker, int p, int w, int hgt, std::vector<std::array<int, 3>> comps) {
        Stream s;
        s.Soi().Dqt().Sof(marker, p, w, hgt, comps);
        return s;
    };
    c.push_back({"sof0_precision12", grey(0xC0, 12, 8, 8, {{1, 0x11, 0}}), JPEG_NOT_SUPPORTED});
    // Precision 12 is legal for a lossless frame, so it is the three components that are refused
    // here. Precision 17 in the next case lies outside 2..16 and makes the segment itself invalid.
    c.push_back({"sof3_three_components", grey(0xC3, 12, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}}),
                 JPEG_NOT_SUPPORTED});
    c.push_back({"sof3_precision17", grey(0xC3, 17, 8, 8, {{1, 0x11, 0}}), JPEG_BAD_FRAME_SEGMENT});
    c.push_back({"sof9_arithmetic", grey(0xC9, 8, 8, 8, {{1, 0x11, 0}}), JPEG_NOT_SUPPORTED});
    // 0x21 means two samples across and one down. A lone component with unequal factors is
    // refused, whereas 0x22 is accepted and decoded like 0x11.
    c.push_back({"one_component_2x1", grey(0xC0, 8, 8, 8, {{1, 0x21, 0}}), JPEG_BAD_SAMPLING});
    c.push_back({"zero_components", grey(0xC0, 8, 8, 8, {}), JPEG_BAD_FRAME_SEGMENT});
    c.push_back({"two_components", grey(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}}), JPEG_BAD_FRAME_SEGMENT});
    c.push_back({"zero_width", grey(0xC0, 8, 0, 8, {{1, 0x11, 0}}), JPEG_BAD_FRAME_SEGMENT});
    c.push_back({"zero_height", grey(0xC0, 8, 8, 0, {{1, 0x11, 0}}), JPEG_BAD_FRAME_SEGMENT});
    c.push_back({"sampling_factor_0", grey(0xC0, 8, 8, 8, {{1, 0x01, 0}}), JPEG_BAD_FRAME_SEGMENT});
    c.push_back({"quant_selector_4", grey(0xC0, 8, 8, 8, {{1, 0x11, 4}}), JPEG_BAD_FRAME_SEGMENT});
    {
        Stream s;
        // Table numbers run from 0 to 3, so 4 is the first one out of range.
        s.Soi().Dqt(4);
        c.push_back({"dqt_table_4", s, JPEG_BAD_QUANT_SEGMENT});
    }
    {
        Stream s;
        std::vector<uint8_t> p = {0x00};
        // Bytes 1 to 16 count the codes of each length. One count holds at most 255, so two
        // lengths are needed to pass the limit of 256: 2 codes of 15 bits and 255 of 16 bits.
        p.insert(p.end(), 16, 0);
        p[16] = 255;
        p[15] = 2; // 257 codes
        p.insert(p.end(), 257, 0);
        s.Soi().Segment(0xC4, p);
        c.push_back({"dht_257_codes", s, JPEG_BAD_HUFFMAN_TABLE});
    }
    {
        Stream s;
        // A table with a single one-bit code, well formed apart from its destination 5, so the
        // destination alone causes the error.
        std::vector<uint8_t> p = {0x05, 1};
        p.insert(p.end(), 15, 0);
        p.push_back(0);
        s.Soi().Segment(0xC4, p);
        c.push_back({"dht_destination_5", s, JPEG_BAD_HUFFMAN_TABLE});
    }
    {
        Stream s = grey(0xC0, 8, 8, 8, {{1, 0x11, 0}});
        // The high half of 0x40 selects DC table 4. The scan added later by the test is not
        // reached.
        s.Sos({{1, 0x40}});
        c.push_back({"sos_dc_selector_4", s, JPEG_BAD_SCAN_SEGMENT});
    }
    {
        Stream s = grey(0xC0, 8, 8, 8, {{1, 0x11, 0}});
        s.Sos({{7, 0x00}});
        c.push_back({"sos_unknown_component", s, JPEG_BAD_COMPONENT_ID});
    }
    {
        Stream s;
        // The length 0x40 promises 62 bytes of text. Only two are there, and the scan and end
        // marker added by the test bring just 12 more.
        s.Soi().Raw({0xFF, 0xFE, 0x00, 0x40, 'a', 'b'});
        c.push_back({"comment_past_the_end", s, JPEG_BUFF_TOO_SMALL});
    }
    {
        Stream s;
        // A length of 1 cannot even cover the length field itself.
        s.Soi().Raw({0xFF, 0xE5, 0x00, 0x01, 0x00, 0x00});
        c.push_back({"length_below_two", s, JPEG_BAD_SEGMENT_LENGTH});
    }
    {
        Stream s;
        s.Soi().Raw({0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f', 0, 0});
        c.push_back({"exif_past_the_end", s, JPEG_BUFF_TOO_SMALL});
    }
    {
        Stream s;
        // Three payload bytes make the length 5, while a restart interval segment has exactly 4.
        s.Soi().Segment(0xDD, {0, 1, 2});
        c.push_back({"dri_length_5", s, JPEG_BAD_SEGMENT_LENGTH});
    }
    {
        Stream s;
        // Nothing but the start marker is needed: the scan added by the test then comes before any
        // frame, and its component 1 matches nothing.
        s.Soi();
        c.push_back({"scan_before_frame", s, JPEG_BAD_COMPONENT_ID});
    }
    return c;
}

TEST(JpegParser, ResultCodesOfBrokenHeaders)
{
    for (auto& c : CodeCases()) {
        // The cases with their own bad scan get a second one here, which does no harm because the
        // first already ends the header.
        Stream s = c.stream;
        s.Sos({{1, 0}}).Eoi(); // anything still needed to reach a scan
        CJPEGDecoder d;
        Header h;
        EXPECT_EQ(ReadHeader(d, s.b, h), c.expected) << c.name;
    }
}

TEST(JpegParser, OneComponentAt2x2DecodesLike1x1)
{
    std::vector<uint8_t> out;
    Header h;
    ASSERT_EQ(Decode(Stream::Grey(16, 16, 0x22).b, out, h), 0);
    // The equal factors are reported as 4:4:4, since they only matter relative to other
    // components.
    EXPECT_EQ(h.sampling, JS_444);
    for (uint8_t v : out)
        EXPECT_EQ(v, 128);
}

TEST(JpegParser, ChromaAt2x1GivesSamplingOtherAndCannotBeDecoded)
{
    Stream s;
    s.Soi().Dqt().Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x21, 0}, {3, 0x11, 0}}).Sos({{1, 0}, {2, 0}, {3, 0}});
    // One unit holds 1 + 2 + 1 = 4 blocks, the second component contributing two side by side.
    s.FlatBlocks(4).Eoi();
    std::vector<uint8_t> out;
    Header h;
    CJPEGDecoder d;
    // The header is accepted and describes the sampling, so the refusal below comes from the data
    // stage.
    ASSERT_EQ(ReadHeader(d, s.b, h), 0);
    EXPECT_EQ(h.sampling, JS_OTHER);
    EXPECT_EQ(Decode(s.b, out, h), JPEG_NOT_SUPPORTED);
}

TEST(JpegParser, SixteenBitQuantValuesAreKeptWhole)
{
    Stream s;
    // The high half of 0x10 announces 16-bit entries, the low half table 0. Each entry is 0x0102 =
    // 258, high byte first.
    std::vector<uint8_t> p = {0x10};
    for (int i = 0; i < 64; ++i)
        p.insert(p.end(), {0x01, 0x02});
    s.Soi().Segment(0xDB, p).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Sos({{1, 0}});
    // DC difference +1 (category 1: 010 1), end of block (1010): 1 * 258 / 8 = +32 (the
    // low byte alone would give 2 / 8 = 0).
    s.Raw({0b01011010}).Eoi();
    std::vector<uint8_t> out;
    Header h;
    ASSERT_EQ(Decode(s.b, out, h), 0);
    EXPECT_EQ(out[0], 160);
}

TEST(JpegParser, ApplicationSegmentsAreReadAndSkipped)
{
    Stream s;
    s.Soi();
    // JFIF with a 1x1 thumbnail (3 bytes).
    s.Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 1, 1, 9, 9, 9});
    // The last byte is the transform, here 0. Both this and the JFIF segment are present, so the
    // test shows which one decides the colour.
    s.Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
    // After the identifier come the polarity, a zero byte and two 32-bit sizes, high byte first.
    // It shares marker 0xE0 with JFIF, so only the identifier tells them apart.
    s.Segment(0xE0, {'A', 'V', 'I', '1', 1, 0, 0, 0, 0, 1, 0, 0, 0, 2});
    // An empty comment still counts as present, which is why HasComment and the text are checked
    // separately.
    s.Segment(0xFE, {});
    s.Dqt().Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}}).Sos({{1, 0}, {2, 0}, {3, 0}});
    s.FlatBlocks(3).Eoi();
    CJPEGDecoder d;
    Header h;
    ASSERT_EQ(ReadHeader(d, s.b, h), 0);
    EXPECT_TRUE(d.HasJfif());
    EXPECT_TRUE(d.HasAdobe());
    EXPECT_EQ(h.colour, JC_RGB) << "Adobe transform 0 with three components overrides JFIF";
    EXPECT_TRUE(d.HasAvi1());
    EXPECT_EQ(d.Avi1Polarity(), 1);
    EXPECT_EQ(d.Avi1FieldSize(), 1u);
    EXPECT_EQ(d.Avi1FieldSizeLessPadding(), 2u);
    EXPECT_TRUE(d.HasComment());
    EXPECT_STREQ(d.Comment(), "");
}

TEST(JpegParser, WrongRestartNumberIsToleratedAndMissingEoiIsReported)
{
    Stream s;
    // An interval of 1 puts each of the two blocks into its own restart interval. The marker
    // expected between them is 0xD0, but the stream has 0xD3.
    s.Soi().Dqt().Segment(0xDD, {0, 1}).Sof(0xC0, 8, 16, 8, {{1, 0x11, 0}}).Sos({{1, 0}});
    s.FlatBlocks(1).Raw({0xFF, 0xD3}).FlatBlocks(1).Eoi();
    std::vector<uint8_t> out;
    Header h;
    EXPECT_EQ(Decode(s.b, out, h), 0);
    // Without EOI every row is written, and the end of the source is reported.
    std::vector<uint8_t> cut(s.b.begin(), s.b.end() - 2);
    EXPECT_EQ(Decode(cut, out, h), JPEG_BUFF_TOO_SMALL);
    for (uint8_t v : out)
        EXPECT_EQ(v, 128);
}

TEST(JpegParser, ScanWithAnUndefinedHuffmanTableIsRefused)
{
    Stream s;
    // Selector 2 is within range for both tables, so the scan segment is well formed. Only
    // destinations covered by the standard tables work without a table segment, and 2 is not among
    // them.
    s.Soi().Dqt().Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Sos({{1, 0x22}}).FlatBlocks(1).Eoi();
    std::vector<uint8_t> out;
    Header h;
    EXPECT_EQ(Decode(s.b, out, h), JPEG_BAD_HUFFMAN_TABLE);
}

TEST(JpegParser, PictureWithoutQuantTableIsRefusedEvenAfterOneWithIt)
{
    CJPEGDecoder d;
    std::vector<uint8_t> out(64 * 3);
    Header h;
    Stream good = Stream::Grey(8, 8);
    ASSERT_EQ(ReadHeader(d, good.b, h), 0);
    d.SetDestination(out.data(), 24, {8, 8}, 3, JC_BGR, JS_444, 8);
    ASSERT_EQ(d.ReadData(), 0);
    Stream noDqt;
    noDqt.Soi().Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Sos({{1, 0}}).FlatBlocks(1).Eoi();
    // The header call succeeds without a table; its absence is reported only when the data is
    // read. If Reset kept the table of the first picture, the second would decode with it.
    ASSERT_EQ(ReadHeader(d, noDqt.b, h), 0);
    d.SetDestination(out.data(), 24, {8, 8}, 3, JC_BGR, JS_444, 8);
    EXPECT_EQ(d.ReadData(), JPEG_BAD_QUANT_SEGMENT);
}

TEST(JpegParser, ColourPairWithoutConversionFails)
{
    std::vector<uint8_t> out;
    Header h;
    EXPECT_EQ(Decode(Stream::Grey(8, 8).b, out, h, JC_CMYK), JPEG_NOT_SUPPORTED);
}

TEST(JpegParser, GreyPictureIntoYCbCrGetsNeutralChroma)
{
    std::vector<uint8_t> out;
    Header h;
    ASSERT_EQ(Decode(Stream::Grey(8, 8).b, out, h, JC_YCBCR), 0);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 128);
}

TEST(JpegParser, OneComponentMarkedYCbCrIsConvertedAsGrey)
{
    // Adobe transform 1 makes a one-component picture "YCbCr": it has luma only.
    Stream s;
    s.Soi().Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1});
    // DC difference +1 (010 1), end of block (1010): 64 / 8 = level 136.
    s.Dqt(0, 64).Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}}).Sos({{1, 0}}).Raw({0b01011010}).Eoi();
    for (int colour : {JC_BGR, JC_RGB, JC_YCBCR}) {
        std::vector<uint8_t> out;
        Header h;
        // One luma level, 136, must reach all three bytes for BGR and RGB, while YCbCr gets it in
        // the first byte of each pixel and 128 in the other two.
        ASSERT_EQ(Decode(s.b, out, h, colour), 0) << colour;
        EXPECT_EQ(h.colour, JC_YCBCR);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], colour == JC_YCBCR && i % 3 ? 128 : 136) << colour << " byte " << i;
    }
}

TEST(JpegParser, SequentialScansOfSingleComponents)
{
    // The outer list holds the scans, the inner ones their {id, tables} pairs. One block per scan
    // suffices because each valid scan here has one component of 8 x 8.
    auto picture = [](std::vector<std::vector<std::array<int, 2>>> scans) {
        Stream s;
        s.Soi().Dqt().Sof(0xC0, 8, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}});
        for (auto& scan : scans)
            s.Sos(scan).FlatBlocks(1);
        s.Eoi();
        return s.b;
    };
    std::vector<uint8_t> out;
    Header h;
    // Three scans: written after the third.
    ASSERT_EQ(Decode(picture({{{1, 0}}, {{2, 0}}, {{3, 0}}}), out, h), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 128));
    // The picture ends after two of them: what was decoded is shown (the missing component
    // neutral) rather than leaving the destination unwritten behind a success.
    ASSERT_EQ(Decode(picture({{{1, 0}}, {{2, 0}}}), out, h), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 128));
    // A scan of more components than the frame has.
    EXPECT_EQ(Decode(picture({{{1, 0}, {2, 0}, {3, 0}, {1, 0}}}), out, h), JPEG_BAD_SCAN_SEGMENT);
}

TEST(JpegInfoRecord, UnfilledIsNotValid)
{
    TJpegInfo info;
    EXPECT_EQ(info.valid, 0);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
}

} // namespace
