// H.264 pictures with patches of bytes in their slice data: the decoder conceals what it cannot
// decode, each such record is named on standard error and counted apart from records skipped,
// and every picture is still shown. Through libavcodec the count is the number of pictures
// ffmpeg's own decode of the same bytes says it concealed.
#include <sched.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

constexpr int kPictures = 30;
constexpr int kPatchBytes = 50;

struct ConcealCase {
    std::string name;
    std::string x264Params;
    int gop;                     // pictures from one key picture to the next
    std::vector<int> patched;    // pictures (records) whose slice data is patched
};

void PrintTo(const ConcealCase& c, std::ostream* os) { *os << c.name; }

// Where each NAL unit of an Annex B stream lies, without its start code.
std::vector<std::pair<size_t, size_t>> Units(const std::vector<uint8_t>& data)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i + 3);
    std::vector<std::pair<size_t, size_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : data.size();
        while (end > starts[k] && data[end - 1] == 0)
            --end;
        units.emplace_back(starts[k], end);
    }
    return units;
}

bool IsSlice(const std::vector<uint8_t>& data, size_t unit)
{
    const int type = data[unit] & 0x1F;
    return type == 1 || type == 5;
}

// Where each picture's slice data lies in an Annex B stream of one slice per picture.
std::vector<std::pair<size_t, size_t>> Slices(const std::vector<uint8_t>& data)
{
    std::vector<std::pair<size_t, size_t>> slices;
    for (const auto& unit : Units(data))
        if (IsSlice(data, unit.first))
            slices.push_back(unit);
    return slices;
}

// A copy of the stream with kPatchBytes random bytes in the middle of each patched picture's
// slice. The bytes are 2 and above: they never make a start code, so the pictures stay apart.
fs::path PatchedStream(const fs::path& stream, const ConcealCase& c, const fs::path& folder)
{
    std::vector<uint8_t> data = lumo_test::ReadFile(stream.string());
    const auto slices = Slices(data);
    if (static_cast<int>(slices.size()) != kPictures)
        return {};
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> byte(2, 255);
    for (int picture : c.patched) {
        const auto [begin, end] = slices[static_cast<size_t>(picture)];
        if (end - begin < 4 * kPatchBytes)
            return {};
        for (size_t at = (begin + end) / 2, n = 0; n < kPatchBytes; ++n)
            data[at + n] = static_cast<uint8_t>(byte(random));
    }
    const fs::path patched = folder / "patched.h264";
    lumo_test::WriteFile(patched, data);
    return patched;
}

// How many pictures ffmpeg's decoder says it concealed part of ("concealing ... errors"): the
// lines of the decoder that decodes the whole stream, not of the one that probes its start.
int FfmpegConcealed(const fs::path& stream)
{
    const RunResult run = Shell("ffmpeg -nostdin -nostats -v info -threads 1 -f h264 -i " + Quote(stream.string()) +
                                " -f null - 2>&1");
    std::map<std::string, int> perDecoder;
    const std::regex line("\\[h264 @ (0x[0-9a-f]+)\\] concealing .*");
    std::istringstream in(run.output);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            ++perDecoder[m[1]];
    }
    int most = 0;
    for (const auto& [decoder, count] : perDecoder)
        most = std::max(most, count);
    return most;
}

// The records the closing lines of a run name as damaged pictures of the recording `base`.
std::set<int> NamedRecords(const RunResult& run, const fs::path& base)
{
    const std::regex named("Record (\\d+) of " + std::regex_replace(base.string(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                           ": its picture is damaged; what could not be decoded is concealed");
    std::set<int> records;
    for (const std::string& line : RunLines(run.errors)) {
        std::smatch m;
        if (std::regex_match(line, m, named))
            records.insert(std::stoi(m[1]));
    }
    return records;
}

class ConcealedH264 : public ::testing::TestWithParam<ConcealCase> {};

TEST_P(ConcealedH264, EachConcealedPictureIsNamedAndCountedApartFromSkippedRecords)
{
    const ConcealCase& c = GetParam();
    const fs::path folder = CaseFolder("concealed-" + c.name);
    const fs::path patched =
        PatchedStream(H264Stream("conceal-" + c.name, kPictures, c.x264Params, "160x96"), c, folder);
    ASSERT_FALSE(patched.empty());
    const std::vector<int> times = Steps(kPictures, 40);
    const fs::path index = Pack(folder / "cam", patched, times);
    const RunResult run = Convert({index});
    ASSERT_EQ(run.status, 0) << run.errors;

    const std::set<int> concealed = NamedRecords(run, folder / "cam");
    // Every picture is shown, none skipped; the closing line counts the records named, each once.
    const std::vector<std::string> lines = RunLines(run.errors);
    EXPECT_EQ(static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find(": its picture is damaged") != std::string::npos;
              })),
              concealed.size())
        << "a record named twice\n" << run.errors;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), RunSummary(kPictures, 0, static_cast<int>(concealed.size()))) << run.errors;
    EXPECT_EQ(CountFrames(folder / "cam.avi"), kPictures);

    // A record named is a patched one, or, where a decoder flags the pictures predicted from a
    // concealed one too (the framework's), a later one of the same group of pictures.
    const bool libavcodec = ProgramName() == "lumo2avi";
    for (int record : concealed) {
        const bool patchedItself = std::count(c.patched.begin(), c.patched.end(), record) == 1;
        const bool predictedFromOne = std::any_of(c.patched.begin(), c.patched.end(), [&](int p) {
            return p < record && p / c.gop == record / c.gop;
        });
        EXPECT_TRUE(patchedItself || (!libavcodec && predictedFromOne)) << "record " << record << "\n" << run.errors;
    }
    ASSERT_FALSE(concealed.empty()) << run.errors;
    if (libavcodec) {
        EXPECT_EQ(static_cast<int>(concealed.size()), FfmpegConcealed(patched)) << run.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ConcealedH264,
    ::testing::Values(ConcealCase {"intra", "keyint=1", 1, {4, 11, 19, 26}},
                      ConcealCase {"gop10", "keyint=10:min-keyint=10", 10, {3, 14, 25}}),
    [](const ::testing::TestParamInfo<ConcealCase>& info) { return info.param.name; });

// A recording whose record 60 is spoilt inside, its frame header whole: 400 bytes of its slice
// data overwritten with one value, as a recorder's storage once left it. The arithmetic-coded data
// then runs on past its end with no macroblock out of range. Both programs name record 60, every
// run the same: through libavcodec it alone (ffmpeg's own decode conceals one picture), through
// the framework decoder also the pictures predicted from it, up to the next key picture.
TEST(ConcealedH264Recording, ARecordSpoiltInsideIsNamedAlikeOnEveryRun)
{
    constexpr int kRecords = 100, kSpoilt = 60;
    const fs::path folder = CaseFolder("concealed-spoilt-inside");
    const fs::path stream = H264Stream("spoilt-inside", kRecords, "keyint=25:min-keyint=13:threads=4", "176x144");
    std::vector<uint8_t> data = lumo_test::ReadFile(stream.string());
    const auto slices = Slices(data);
    ASSERT_EQ(static_cast<int>(slices.size()), kRecords);
    const auto [begin, end] = slices[kSpoilt];
    ASSERT_GT(end - begin, 440u);
    std::fill(data.begin() + static_cast<long>(begin + 32), data.begin() + static_cast<long>(begin + 432), 'Z');
    // The next key picture (IDR) after the spoilt one.
    int nextKey = kSpoilt + 1;
    while (nextKey < kRecords && (data[slices[static_cast<size_t>(nextKey)].first] & 0x1F) != 5)
        ++nextKey;
    ASSERT_LT(nextKey, kRecords);
    const fs::path spoilt = folder / "spoilt.h264";
    lumo_test::WriteFile(spoilt, data);
    const std::vector<int> times = Steps(kRecords, 40);
    const fs::path index = Pack(folder / "cam", spoilt, times);

    const bool libavcodec = ProgramName() == "lumo2avi";
    std::set<int> expected;
    for (int record = kSpoilt; record < (libavcodec ? kSpoilt + 1 : nextKey); ++record)
        expected.insert(record);
    if (libavcodec) {
        EXPECT_EQ(FfmpegConcealed(spoilt), 1);
    }
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const RunResult result = Convert({index});
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(NamedRecords(result, folder / "cam"), expected) << result.errors;
        const std::vector<std::string> lines = RunLines(result.errors);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), RunSummary(kRecords, 0, static_cast<int>(expected.size()))) << result.errors;
    }
}

// A run of the program on a damaged recording: what it writes besides its progress lines (which
// come as the run's timing has them), the recording named "cam", and the frames of its AVI.
struct DamagedRun {
    std::vector<std::string> lines;
    std::vector<BgrPicture> frames;
    std::set<int> named;   // the records named as damaged pictures
};

// The damaged stream packed a record every 40 ms as `base` and converted by the program on the
// processors listed (e.g. "0,1"; all where empty), its frames decoded at width x height.
DamagedRun ConvertDamaged(const fs::path& base, const fs::path& damaged, int records, const std::string& processors,
                          int width = 176, int height = 144)
{
    const fs::path index = Pack(base, damaged, Steps(records, 40));
    const RunResult run = Convert({index}, "uncompressed", processors.empty() ? "" : "taskset -c " + processors);
    EXPECT_EQ(run.status, 0) << run.errors;
    DamagedRun result;
    result.named = NamedRecords(run, base);
    for (std::string line : RunLines(run.errors)) {
        if (line.rfind("Converted frames : ", 0) == 0)
            continue;
        for (size_t at; (at = line.find(base.string())) != std::string::npos;)
            line.replace(at, base.string().size(), "cam");
        result.lines.push_back(line);
    }
    EXPECT_FALSE(result.lines.empty()) << run.errors;
    result.frames = DecodeBgr(base.string() + ".avi", width, height);
    return result;
}

// The processors this process may run on, in order.
std::vector<int> OwnProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                processors.push_back(cpu);
    return processors;
}

// The damaged stream packed a record every 40 ms and converted by the program built on the
// framework decoder at one processor and at all (up to four decoding threads, whose output lags
// the records by a few): both runs write the same lines, naming `named`, and the same `frames`
// frames. The frames for the caller.
std::vector<BgrPicture> ExpectAlikeAtOneProcessorAndAtAll(const fs::path& folder, const fs::path& damaged,
                                                          int records, const std::set<int>& named, int frames)
{
    DamagedRun runs[2];
    for (const int all : {0, 1}) {
        SCOPED_TRACE(all ? "all processors" : "one processor");
        DamagedRun& run = runs[all];
        run = ConvertDamaged(folder / (all ? "all" : "one"), damaged, records, all ? "" : "0");
        EXPECT_EQ(run.named, named) << testing::PrintToString(run.lines);
        if (!run.lines.empty()) {
            EXPECT_EQ(run.lines.back(), RunSummary(frames, 0, static_cast<int>(named.size())));
        }
        EXPECT_EQ(run.frames.size(), static_cast<size_t>(frames));
    }
    EXPECT_EQ(runs[0].lines, runs[1].lines);
    EXPECT_TRUE(runs[0].frames == runs[1].frames) << "other frames at one processor than at all";
    return runs[0].frames;
}

// Damaged recordings whose pictures the decoders conceal in part and give out in an order the
// damage makes: the program writes the same lines and the same frames at every processor count
// (the framework decoder's threads, as many as there are processors up to four, give each picture
// out some records later), each run alike.
struct EveryCountCase {
    const char* name;
    const char* stream;   // in tests/h264/threads/data/
    int records;
    int frames;           // a frame per record; 0 where what each decoder makes of the damage decides
    int width, height;
};

void PrintTo(const EveryCountCase& c, std::ostream* os) { *os << c.name; }

const EveryCountCase kEveryCountCases[] = {
    // 176x144, then 320x192 from a new sequence on; some pictures come out up to thirty records
    // after their own: a frame per record.
    {"late_pictures", "late-pictures-damaged.264", 82, 82, 176, 144},
    // 64x64 field pairs in records of a field each, CABAC, damaged so that the decoders drop
    // pictures (libavcodec) or give out an order of their own. Through the framework decoder the
    // pair of records 10 and 11 comes out as two pictures, the second (by record 11's time, a
    // second field's, whose slot is its pair's) after the pictures of records 16 and 4: no slot
    // waits for it.
    {"cabac_fields", "cabac-fields-damaged.264", 20, 0, 64, 64},
};

class ConcealedH264EveryProcessorCount : public ::testing::TestWithParam<EveryCountCase> {};

TEST_P(ConcealedH264EveryProcessorCount, ADamagedRecordingGivesTheSameFramesAtEveryProcessorCount)
{
    const EveryCountCase& c = GetParam();
    const fs::path folder = CaseFolder(std::string("concealed-every-processor-count-") + c.name);
    const fs::path damaged = lumo_test::SourceFile("tests/h264/threads/data/", c.stream);
    const std::vector<int> processors = OwnProcessors();
    ASSERT_FALSE(processors.empty());
    std::string list;
    std::vector<DamagedRun> runs;
    for (const int cpu : processors) {
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
        SCOPED_TRACE("processors " + list);
        runs.push_back(ConvertDamaged(folder / ("on" + std::to_string(runs.size() + 1)), damaged, c.records, list,
                                      c.width, c.height));
        const DamagedRun& run = runs.back();
        ASSERT_FALSE(run.lines.empty());
        const int frames = c.frames > 0 ? c.frames : static_cast<int>(run.frames.size());
        EXPECT_EQ(run.lines.back(), RunSummary(frames, 0, static_cast<int>(run.named.size())));
        EXPECT_FALSE(run.named.empty());
        EXPECT_EQ(run.frames.size(), static_cast<size_t>(frames));
        EXPECT_EQ(run.lines, runs.front().lines);
        EXPECT_TRUE(run.frames == runs.front().frames) << "other frames than at one processor";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ConcealedH264EveryProcessorCount, ::testing::ValuesIn(kEveryCountCases),
                         [](const ::testing::TestParamInfo<EveryCountCase>& info) { return info.param.name; });

// A recording of tiny slices (two macroblocks each) in which every picture's second slice comes
// after the picture's 31st, and the first slice of the key picture 10 is cut to half its bytes
// (an intra slice: its header stays whole): the threads take such pictures while their slices
// still arrive, and the late slice once gave other pictures and marks than one thread. Both
// runs name records 10 to 19 (picture 10 and those predicted from it, up to the key picture at
// 20), and write a frame per record.
TEST(ConcealedH264Recording, ALateSliceGivesTheSameLinesAndFramesAtOneProcessorAndAtAll)
{
    if (ProgramName() != "lumo2avi-switched")
        GTEST_SKIP() << "the framework decoder's threads: through lumo2avi-switched";
    constexpr int kRecords = 30, kCut = 10, kNextKey = 20;
    const fs::path folder = CaseFolder("concealed-late-slice");
    const fs::path stream = H264Stream("late-slice-tiny", kRecords, "keyint=10:min-keyint=10:slice-max-mbs=2", "176x144");
    std::vector<uint8_t> late;
    int picture = -1, moved = 0;
    const auto units = h264_test::UnitsWithSliceIndex(lumo_test::ReadFile(stream.string()));
    for (size_t i = 0; i < units.size(); ++i) {
        picture += units[i].second == 0 ? 1 : 0;
        if (units[i].second != 1 || i + 30 >= units.size() || units[i + 30].second != 31) {
            const size_t keep = units[i].second == 0 && picture == kCut ? units[i].first.size() / 2 : units[i].first.size();
            late.insert(late.end(), units[i].first.begin(), units[i].first.begin() + static_cast<long>(keep));
            continue;
        }
        for (size_t k = i + 1; k <= i + 30; ++k)
            late.insert(late.end(), units[k].first.begin(), units[k].first.end());
        late.insert(late.end(), units[i].first.begin(), units[i].first.end());
        i += 30;
        ++moved;
    }
    ASSERT_EQ(moved, kRecords);
    const fs::path sent = folder / "late.h264";
    lumo_test::WriteFile(sent, late);
    std::set<int> expected;
    for (int record = kCut; record < kNextKey; ++record)
        expected.insert(record);
    ExpectAlikeAtOneProcessorAndAtAll(folder, sent, kRecords, expected, kRecords);
}

// A recording whose first picture, an IDR picture of two slices, has its first slice sent after
// its second (x264 with an IDR picture every 5, no B pictures): the packer starts a record at a
// picture's first slice, so the second slice (the damaged IDR picture) and the first (a record
// that gives no picture: its picture has ended) make two records, 17 for 16 pictures. Through
// the decoder's threads the first picture came out after the next record went in, and that
// record was then taken for a leading picture before it: one processor showed picture 0 over
// two frames, four over one, the whole run a frame shorter. Both name the damaged picture and
// those predicted from it up to the next IDR picture (records 0 and 2 to 5), and hold picture 0
// over the record that gave none: 17 frames.
TEST(ConcealedH264Recording, AFirstSliceSentLastGivesTheSameFramesAtOneProcessorAndAtAll)
{
    if (ProgramName() != "lumo2avi-switched")
        GTEST_SKIP() << "the framework decoder's threads: through lumo2avi-switched";
    constexpr int kPictures = 16, kRecords = kPictures + 1;
    const fs::path folder = CaseFolder("concealed-first-slice-last");
    const fs::path stream = H264Stream("first-slice-last", kPictures, "keyint=5:min-keyint=5:ref=3:slices=2", "176x144");
    const auto units = h264_test::UnitsWithSliceIndex(lumo_test::ReadFile(stream.string()));
    std::vector<uint8_t> sent;
    std::vector<uint8_t> first;   // picture 0's first slice, held back
    int picture = -1;
    for (size_t i = 0; i < units.size(); ++i) {
        picture += units[i].second == 0 ? 1 : 0;
        if (picture == 0 && units[i].second == 0) {
            first = units[i].first;
            continue;
        }
        sent.insert(sent.end(), units[i].first.begin(), units[i].first.end());
        if (!first.empty() && (i + 1 == units.size() || units[i + 1].second <= 0)) {
            sent.insert(sent.end(), first.begin(), first.end());
            first.clear();
        }
    }
    ASSERT_EQ(picture, kPictures - 1);
    const fs::path damaged = folder / "first-slice-last.h264";
    lumo_test::WriteFile(damaged, sent);
    const std::vector<BgrPicture> frames =
        ExpectAlikeAtOneProcessorAndAtAll(folder, damaged, kRecords, {0, 2, 3, 4, 5}, kRecords);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kRecords));
    EXPECT_TRUE(frames[1] == frames[0]) << "picture 0 is held over the record that gave none";
    for (int f = 2; f < kRecords; ++f)
        EXPECT_FALSE(frames[static_cast<size_t>(f)] == frames[static_cast<size_t>(f) - 1]) << "frame " << f;
}

// A copy of a stream of several slices per picture in which picture `lost` loses its third
// slice and, where `late`, each picture's second slice is sent after its last one.
fs::path WithSliceLost(const fs::path& stream, int lost, bool late, const fs::path& folder)
{
    const std::vector<uint8_t> data = lumo_test::ReadFile(stream.string());
    std::vector<uint8_t> out;
    const auto put = [&](std::pair<size_t, size_t> unit) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), data.begin() + static_cast<long>(unit.first), data.begin() + static_cast<long>(unit.second));
    };
    std::vector<std::pair<size_t, size_t>> slices;
    int picture = 0;
    const auto flush = [&] {
        for (size_t k = 0; k < slices.size(); ++k)
            if (!(late && k == 1) && !(picture == lost && k == 2))
                put(slices[k]);
        if (late && slices.size() > 1)
            put(slices[1]);
        if (!slices.empty())
            ++picture;
        slices.clear();
    };
    for (const auto& unit : Units(data)) {
        // first_mb_in_slice is ue(v): 0 exactly when its first bit is 1.
        const bool opens = !IsSlice(data, unit.first) || (unit.first + 1 < unit.second && (data[unit.first + 1] & 0x80));
        if (opens)
            flush();
        if (IsSlice(data, unit.first))
            slices.push_back(unit);
        else
            put(unit);
    }
    flush();
    const fs::path copy = folder / (late ? "late.h264" : "in-order.h264");
    lumo_test::WriteFile(copy, out);
    return copy;
}

// Every record's second slice sent after its last: the decoders decode the pictures whole,
// concealing nothing, and no record is named for it (libavcodec tells such pictures from
// concealed ones). A record that also lost a slice is named: through libavcodec alone, as many
// as ffmpeg's own decode of the stream in order with that slice lost conceals, through the
// framework decoder with the pictures predicted from it up to the next key picture. Every
// picture before it and from that key picture on is ffmpeg's of the whole stream.
TEST(ConcealedH264Recording, SlicesSentLateAreNoDamage)
{
    constexpr int kRecords = 30, kGop = 10, kLost = 12;
    constexpr int kWidth = 176, kHeight = 144;
    const fs::path folder = CaseFolder("concealed-late-slices");
    const fs::path stream = H264Stream("late-slices", kRecords, "keyint=10:min-keyint=10:slices=4", "176x144");
    const std::vector<BgrPicture> pictures = DecodeBgr(stream, kWidth, kHeight, "-f h264");
    ASSERT_EQ(static_cast<int>(pictures.size()), kRecords);
    const fs::path late = WithSliceLost(stream, kLost, true, folder);
    const std::vector<int> times = Steps(kRecords, 40);
    const RunResult run = Convert({Pack(folder / "cam", late, times)});
    ASSERT_EQ(run.status, 0) << run.errors;

    const bool libavcodec = ProgramName() == "lumo2avi";
    const int nextKey = (kLost / kGop + 1) * kGop;
    std::set<int> expected;
    for (int record = kLost; record < (libavcodec ? kLost + 1 : nextKey); ++record)
        expected.insert(record);
    EXPECT_EQ(NamedRecords(run, folder / "cam"), expected) << run.errors;
    if (libavcodec) {
        EXPECT_EQ(FfmpegConcealed(WithSliceLost(stream, kLost, false, folder)), 1);
    }
    const std::vector<BgrPicture> frames = DecodeBgr(folder / "cam.avi", kWidth, kHeight);
    ASSERT_EQ(static_cast<int>(frames.size()), kRecords);
    const std::vector<int> shown = NearestPictures(frames, pictures);
    for (int f = 0; f < kRecords; ++f) {
        if (f >= kLost && f < nextKey)
            continue;
        const BgrPicture& p = pictures[static_cast<size_t>(f)];
        EXPECT_EQ(shown[static_cast<size_t>(f)], f);
        EXPECT_GE(lumo_test::Psnr(frames[static_cast<size_t>(f)].data(), p.data(), p.size()), 35.0) << "frame " << f;
    }
}

}  // namespace
