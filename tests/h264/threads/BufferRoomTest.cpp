// A damaged stream whose picture buffer fills with references and pictures waiting for output:
// each new picture must make room by giving the next picture out, never be dropped while one
// can go. Every access unit (as ffprobe counts them) gives a picture, at every thread count,
// fed one access unit a call or the whole stream in one call; fed as the program feeds records
// (one call each, an access unit delimiter after it), every call takes its whole record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/h264/H264Units.h"
#include "tests/h264/support/H264DecoderRun.h"
#include "tests/support/TestFiles.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"

namespace {

std::string DataFile(const char* name) { return lumo_test::SourceFile("tests/h264/threads/data/", name); }

// The number of access units ffprobe reads from an Annex B file.
int AccessUnitsByFfprobe(const std::string& path)
{
    const std::string out = lumo_test::CommandOutput("ffprobe -v quiet -f h264 -count_packets -select_streams v:0 "
                                                     "-show_entries stream=nb_read_packets -of csv=p=0 " +
                                                     path);
    return out.empty() ? -1 : std::atoi(out.c_str());
}

// Pictures given when the whole stream is one call's input, as the fuzz target feeds mode 0x17.
int PicturesFedWhole(const std::vector<uint8_t>& stream, int threads)
{
    std::vector<uint8_t> unit{0x17};
    unit.insert(unit.end(), stream.begin(), stream.end());
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink)
        return -1;
    lumo::h264dec::RawPlaneWriter writer(sink);
    fuzz_support::DecodeH264Unit(unit.data(), unit.size(), threads, &writer);
    std::fclose(sink);
    return writer.Pictures();
}

// Records fed one call each, as the program's wrapper feeds them; the number of calls that left
// part of their record unread.
int RecordsLeftUnread(h264_test::DecoderRun& run, const std::vector<uint8_t>& stream)
{
    static constexpr uint8_t kDelimiter[] = {0, 0, 0, 1, 9, 0xF0};
    UMC::VideoData out;
    out.Init(176, 144, UMC::YUV420, 8);
    out.Alloc();
    int unread = 0;
    for (const auto& unit : lumo::h264dec::SplitAccessUnits(stream.data(), stream.size())) {
        std::vector<uint8_t> record(stream.begin() + static_cast<std::ptrdiff_t>(unit.offset),
                                    stream.begin() + static_cast<std::ptrdiff_t>(unit.offset + unit.size));
        record.insert(record.end(), std::begin(kDelimiter), std::end(kDelimiter));
        UMC::MediaData input;
        input.SetBuffer(record.data(), static_cast<uint32_t>(record.size()));
        input.SetDataSize(static_cast<uint32_t>(record.size()));
        run.decoder.GetFrame(&input, &out);
        if (input.GetDataSize() > 4)
            ++unread;
    }
    return unread;
}

constexpr size_t kQcif = 176 * 144 * 3 / 2;

TEST(H264BufferRoom, EveryAccessUnitGivesAPictureAtEveryThreadCount)
{
    // x264 QCIF, 4 references, damaged: at one point the buffer holds the 4 references and 4
    // decoded pictures waiting for output when the next picture asks for a frame.
    const std::string path = DataFile("one-thread-drops-pictures.264");
    const int units = AccessUnitsByFfprobe(path);
    ASSERT_EQ(units, 45);
    const std::vector<uint8_t> stream = lumo_test::ReadFile(path);
    for (const int threads : {1, 2, 3, 4, 8, 16}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_EQ(h264_test::DecodeWhole(stream, threads).size(), units * kQcif);
        EXPECT_EQ(PicturesFedWhole(stream, threads), units);
        h264_test::DecoderRun run(threads);
        EXPECT_EQ(RecordsLeftUnread(run, stream), 0);
        run.Drain();
        EXPECT_EQ(run.Output().size(), units * kQcif);
    }
}

} // namespace
