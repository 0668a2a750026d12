#include "tests/references/Corpus.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <span>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264FieldPairRewrite.h"
#include "tests/h264/support/H264MarkingRewrite.h"
#include "tests/h264/support/H264WideNumbers.h"
#include "tests/references/CorpusMaterial.h"
#include "tests/references/FieldPictureStreams.h"
#include "tests/support/PictureStarts.h"
#include "tests/support/TestFiles.h"

namespace refs {

namespace {

using Paths = std::vector<fs::path>;
using Rule = std::function<std::vector<int>(const Decoded&)>;

// ffmpeg's input options for each elementary stream, with every column of the picture kept.
const std::string kH264 = "-flags unaligned -f h264";
const std::string kMpeg4 = "-flags unaligned -f m4v";
const std::string kH263 = "-flags unaligned -f h263";
const std::string kMpeg2 = "-flags unaligned -f mpegvideo";
const std::string kMjpeg = "-flags unaligned -f mjpeg";
const std::string kFile = "-flags unaligned";   // a container file, read as a player reads it

constexpr long long kHour = 3600000;
constexpr long long kDay = 24 * kHour;
constexpr long long kDaysTo2024 = 45292;   // 1899-12-30 to 2024-01-01
constexpr long long kDaysTo2000 = 36526;   // to 2000-01-01

std::vector<int> Identity(int n)
{
    std::vector<int> v(static_cast<size_t>(std::max(n, 0)));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// Each picture once, in order, on a steady clock of 40 ms.
std::vector<int> EveryPicture(const Decoded& d) { return Identity(d.pictures); }

// The first `n` pictures, each on its own frame.
Rule FirstPictures(int n)
{
    return [n](const Decoded& d) { return n <= d.pictures ? Identity(n) : std::vector<int> {}; };
}

// The pictures from the `first` on, each on its own frame.
Rule From(int first)
{
    return [first](const Decoded& d) {
        std::vector<int> v = Identity(d.pictures);
        v.erase(v.begin(), v.begin() + std::min<std::ptrdiff_t>(std::max(first, 0), static_cast<std::ptrdiff_t>(v.size())));
        return v;
    };
}

// The pictures in display order take the records' times in ascending order.
Rule OnTimes(std::vector<long long> timesMs)
{
    return [timesMs](const Decoded& d) {
        std::vector<long long> sorted = timesMs;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> ms;
        for (long long t : sorted)
            ms.push_back(static_cast<int>(t - sorted.front()));
        if (static_cast<int>(ms.size()) != d.pictures)
            return std::vector<int> {};
        return e2e::GridPictures(ms);
    };
}

// Part of a recording as the timing rule shows it: pictures [first, first + count) of stream
// `stream` in stored order (count -1: to its end), their records 40 ms apart from `atMs` on
// the time line the rule gives them (a step it takes out, taken out). `afresh`: it goes on from
// nothing before it, so is decoded from its first key picture: the pictures stored before that
// one, and those shown before it, are not shown, the frames holding the picture before; the rest
// take its records' times in the order they are shown. Otherwise it goes on from the part before
// (a camera's files cut by the recorder) as one stream.
struct Part {
    int stream, first, count;
    long long atMs;
    bool afresh;
};

Rule Shown(std::vector<Part> parts)
{
    return [parts](const Decoded& d) {
        std::vector<int> offset(d.stored.size() + 1, 0);
        for (size_t s = 0; s < d.stored.size(); ++s)
            offset[s + 1] = offset[s] + static_cast<int>(d.stored[s].size());
        if (offset.back() != d.pictures)
            return std::vector<int> {};
        std::vector<std::pair<long long, int>> shown;   // time, picture
        for (size_t p = 0; p < parts.size();) {
            // A run of parts decoded as one stream: the first afresh, the others going on.
            const int stream = parts[p].stream;
            if (stream < 0 || static_cast<size_t>(stream) >= d.stored.size())
                return std::vector<int> {};
            const auto& stored = d.stored[static_cast<size_t>(stream)];
            std::vector<long long> times;
            std::vector<int> indexes;   // stored order
            do {
                const Part& part = parts[p];
                const int end = part.count < 0 ? static_cast<int>(stored.size()) : part.first + part.count;
                if (part.stream != stream || part.first < 0 || end > static_cast<int>(stored.size()))
                    return std::vector<int> {};
                for (int k = part.first; k < end; ++k) {
                    times.push_back(part.atMs + 40LL * (k - part.first));
                    indexes.push_back(k);
                }
            } while (++p < parts.size() && !parts[p].afresh);
            std::sort(times.begin(), times.end());
            size_t key = 0;
            while (key < indexes.size() && stored[static_cast<size_t>(indexes[key])].type != 'I')
                ++key;
            if (key == indexes.size())
                continue;
            const int keyShown = stored[static_cast<size_t>(indexes[key])].shown;
            std::vector<std::pair<int, bool>> places;   // shown place, shown at all
            for (size_t i = 0; i < indexes.size(); ++i) {
                const int place = stored[static_cast<size_t>(indexes[i])].shown;
                places.push_back({place, i >= key && place >= keyShown});
            }
            std::sort(places.begin(), places.end());
            for (size_t i = 0; i < places.size(); ++i)
                if (places[i].second)
                    shown.push_back({times[i], offset[static_cast<size_t>(stream)] + places[i].first});
        }
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<int> ms;
        for (const auto& s : shown)
            ms.push_back(static_cast<int>(s.first - shown.front().first));
        std::vector<int> frames = e2e::GridPictures(ms);
        for (int& f : frames)
            f = shown[static_cast<size_t>(f)].second;
        return frames;
    };
}

Pictures Of(const StreamOf& stream, const std::string& input, Rule rule = {})
{
    return {{{stream(), input}}, std::move(rule)};
}

// One stream packed whole, a record every stepMs (a picture every 40 ms).
Recording Steady(const std::string& name, const StreamOf& stream, const std::string& input, const StreamOf& shown = {},
                 int stepMs = 40)
{
    return {name,
            [stream, stepMs](const fs::path& folder) {
                return Paths {PackPictures(folder / "cam", stream(), 0, -1, stepMs, 0).index};
            },
            [stream, shown, input] { return Of(shown ? shown : stream, input, EveryPicture); }};
}

// A video file packed whole at its own times, each frame showing ffmpeg's picture of it.
Recording File(const std::string& name, const StreamOf& file, Rule rule = EveryPicture)
{
    return {name, [file](const fs::path& folder) { return Paths {PackFile(folder / "cam", file()).index}; },
            [file, rule] { return Of(file, kFile, rule); }};
}

// One stream packed whole at the given times.
Recording Timed(const std::string& name, const StreamOf& stream, const std::string& input, std::vector<long long> times)
{
    return {name, [stream, times](const fs::path& folder) { return Paths {PackAt(folder / "cam", stream(), times).index}; },
            [stream, input, times] { return Of(stream, input, OnTimes(times)); }};
}

// A file of a camera: pictures [first, first + count) of its stream, started at `atMs`.
struct Piece {
    int first, count;
    long long atMs;
};

// A camera's files, each at its own clock (40 ms a picture), chosen in the order given. `rule`
// where the timing rule is plain.
Recording Files(const std::string& name, const StreamOf& stream, const std::string& input, std::vector<Piece> pieces,
                Rule rule = {})
{
    return {name,
            [stream, pieces](const fs::path& folder) {
                Paths indexes;
                for (size_t k = 0; k < pieces.size(); ++k)
                    indexes.push_back(PackPictures(folder / ("cam" + std::to_string(1000 + k).substr(1)), stream(),
                                                   pieces[k].first, pieces[k].count, 40, pieces[k].atMs)
                                          .index);
                return indexes;
            },
            [stream, input, rule] { return Of(stream, input, rule); }};
}

// Files of `size` pictures each, cut from the stream one after the other on one clock.
std::vector<Piece> Cut(const std::vector<int>& bounds)
{
    std::vector<Piece> pieces;
    for (size_t k = 0; k + 1 < bounds.size(); ++k)
        pieces.push_back({bounds[k], bounds[k + 1] - bounds[k], bounds[k] * 40LL});
    return pieces;
}

// A recording packed, then damaged.
Recording Damaged(const std::string& name, const StreamOf& stream, const std::string& input,
                  std::function<void(const Packed&)> damage, const StreamOf& shown = {})
{
    return {name,
            [stream, damage](const fs::path& folder) {
                const Packed p = PackPictures(folder / "cam", stream(), 0, -1, 40, 0);
                damage(p);
                return Paths {p.index};
            },
            [stream, shown, input] { return Of(shown ? shown : stream, input); }};
}

// One stream packed whole, a picture every 40 ms, with record `record` taken out of the index:
// the pictures `hidden` (in display order: the lost one and those coded on it that no decoder
// shows) each leave their frame to the picture before, every other picture at its own frame.
Recording Lost(const std::string& name, const StreamOf& stream, const std::string& input, int record,
               std::vector<int> hidden)
{
    return {name,
            [stream, record](const fs::path& folder) {
                const Packed p = PackPictures(folder / "cam", stream(), 0, -1, 40, 0);
                DropRecord(p, record);
                return Paths {p.index};
            },
            [stream, input, hidden] {
                return Of(stream, input, [hidden](const Decoded& d) {
                    std::vector<int> frames = Identity(d.pictures);
                    for (size_t f = 1; f < frames.size(); ++f)
                        if (std::find(hidden.begin(), hidden.end(), static_cast<int>(f)) != hidden.end())
                            frames[f] = frames[f - 1];
                    return frames;
                });
            }};
}

// A file of the source tree's test data packed whole, a picture every 40 ms; `whole` where the
// stream is undamaged, so each frame must show its own picture.
Recording Kept(const std::string& name, const std::string& relative, bool whole = false)
{
    const StreamOf stream = [relative] { return SourceData(relative); };
    return {name, [stream](const fs::path& folder) { return Paths {PackPictures(folder / "cam", stream(), 0, -1, 40, 0).index}; },
            [stream, whole] { return whole ? Of(stream, kH264, EveryPicture) : Of(stream, kH264); }};
}

// Recordings of the source tree's test data, chosen in the order given; `shown` the stream they
// were packed from, where one is kept.
Recording KeptRecordings(const std::string& name, const std::string& folder, std::vector<std::string> bases,
                         const std::string& shown = "")
{
    std::function<Pictures()> pictures;
    if (!shown.empty())
        pictures = [shown] { return Of([shown] { return SourceData(shown); }, kH264); };
    return {name,
            [folder, bases](const fs::path& into) {
                Paths indexes;
                for (const std::string& b : bases)
                    indexes.push_back(CopyRecording(into / b, SourceData(folder + "/" + b + ".Video.index")).index);
                return indexes;
            },
            pictures};
}

StreamOf Without(const std::string& name, const StreamOf& from, Bytes (*rewrite)(const Bytes&))
{
    return [=] { return Rewritten(name, from(), rewrite); };
}

Bytes NoHint(const Bytes& b) { return h264_test::WithoutReorderHint(b); }
Bytes Mmco5(const Bytes& b) { return h264_test::WithMmco5(b); }
Bytes Fields(const Bytes& b) { return h264_test::AsFieldPairs(b); }
Bytes Wide(const Bytes& b) { return h264_test::WithWideNumbers(b); }

// A stream cut by bytes as a user gives it to lumo-pack: at the start of its picture `at` (in
// stored order), or half way into it; the packer keeps what follows from the first whole
// picture, and the decoder starts at the first key picture among those.
struct CutCodec {
    std::string name;
    StreamOf stream;
    std::string input;
    bool (*picture)(const lumo_test::StreamBytes&, size_t);
    int at;   // a picture that is no key picture, inside a group
};

Recording CutStream(const CutCodec& codec, bool inside)
{
    return {"cut_" + codec.name + (inside ? "_inside_picture" : "_at_picture"),
            [codec, inside](const fs::path& folder) {
                const fs::path whole = codec.stream();
                const Bytes d = lumo_test::ReadFile(whole.string());
                const std::vector<size_t> starts = lumo_test::PictureStarts(d, codec.picture);
                const size_t k = static_cast<size_t>(codec.at);
                if (k + 1 >= starts.size())
                    throw std::runtime_error("no picture " + std::to_string(k + 1) + " in " + whole.string());
                const size_t at = inside ? (starts[k] + starts[k + 1]) / 2 : starts[k];
                const fs::path cut = folder / ("cut" + whole.extension().string());
                lumo_test::WriteFile(cut.string(), std::span(d).subspan(at));
                return Paths {PackPictures(folder / "cam", cut, 0, -1, 40, 0).index};
            },
            [codec, inside] { return Of(codec.stream, codec.input, Shown({{0, codec.at + (inside ? 1 : 0), -1, 0, true}})); }};
}

// The stream cut by bytes half way into the picture stored right before its second key picture:
// the packer keeps what follows from that key picture on, its headers before it included.
Recording CutBeforeKey(const CutCodec& codec)
{
    const auto key = [codec] {
        const std::vector<e2e::StoredPicture> stored = e2e::PicturesInStreamOrder(codec.stream(), codec.input);
        for (size_t k = 1; k < stored.size(); ++k)
            if (stored[k].type == 'I')
                return static_cast<int>(k);
        throw std::runtime_error("no second key picture in " + codec.stream().string());
    };
    return {"cut_" + codec.name + "_inside_picture_before_key",
            [codec, key](const fs::path& folder) {
                const fs::path whole = codec.stream();
                const Bytes d = lumo_test::ReadFile(whole.string());
                const std::vector<size_t> starts = lumo_test::PictureStarts(d, codec.picture);
                const size_t k = static_cast<size_t>(key());
                if (k >= starts.size())
                    throw std::runtime_error("no picture " + std::to_string(k) + " in " + whole.string());
                // The picture before ends where the next start code that is none of its slices begins.
                size_t end = starts[k - 1] + 4;
                const bool mpeg2 = codec.name == "mpeg2";
                while (end + 3 < d.size() && !(d[end] == 0 && d[end + 1] == 0 && d[end + 2] == 1
                                               && !(mpeg2 && d[end + 3] >= 0x01 && d[end + 3] <= 0xAF)))
                    ++end;
                const fs::path cut = folder / ("cut" + whole.extension().string());
                lumo_test::WriteFile(cut.string(), std::span(d).subspan((starts[k - 1] + end) / 2));
                return Paths {PackPictures(folder / "cam", cut, 0, -1, 40, 0).index};
            },
            [codec, key] { return Of(codec.stream, codec.input, Shown({{0, key(), -1, 0, true}})); }};
}

// Where each picture of a video file's video begins in the file (its packets' places).
std::vector<long long> PacketPlaces(const fs::path& file)
{
    const e2e::RunResult r = e2e::Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 "
                                        + e2e::Quote(file.string()));
    std::vector<long long> places;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            places.push_back(std::stoll(line));
    return places;
}

// A video file cut short by bytes half way into picture `whole`: its pictures before that one
// are whole.
Recording CutShort(const std::string& name, const StreamOf& file, int whole)
{
    return {name,
            [file, whole](const fs::path& folder) {
                const std::vector<long long> places = PacketPlaces(file());
                if (static_cast<size_t>(whole) + 1 >= places.size())
                    throw std::runtime_error("no packet " + std::to_string(whole + 1) + " in " + file().string());
                const fs::path cut = folder / ("cut" + file().extension().string());
                fs::copy_file(file(), cut);
                fs::permissions(cut, fs::perms::owner_write, fs::perm_options::add);
                fs::resize_file(cut, static_cast<uintmax_t>((places[static_cast<size_t>(whole)] + places[static_cast<size_t>(whole) + 1]) / 2));
                return Paths {PackFile(folder / "cam", cut).index};
            },
            [file, whole] { return Of(file, kFile, FirstPictures(whole)); }};
}

// B runs of x264 without its adaptive choice, so that the runs are as long as asked.
std::string Runs(int b, const std::string& pyramid)
{
    return "bframes=" + std::to_string(b) + ":b-adapt=0:b-pyramid=" + pyramid + ":keyint=60:min-keyint=60:scenecut=0";
}

struct Table {
    std::vector<Recording> recordings;
    StreamTable streams;
    std::vector<SweepSource> sweep;
};

// The sweep's streams: groups of 50 as cameras set them, runs of B pictures as long as asked.
void DeclareSweepSources(Table& table)
{
    StreamTable& t = table.streams;
    std::vector<SweepSource>& s = table.sweep;
    const std::string groups = ":b-adapt=0:keyint=50:min-keyint=50:scenecut=0";
    const struct {
        const char* name;
        const char* params;
    } x264[] = {{"b0", "bframes=0"},
                {"b3", "bframes=3"},
                {"b8_none", "bframes=8:b-pyramid=none"},
                {"b12_none", "bframes=12:b-pyramid=none"},
                {"b16_none", "bframes=16:b-pyramid=none"},
                {"b16_normal", "bframes=16:b-pyramid=normal"},
                {"b16_strict", "bframes=16:b-pyramid=strict"},
                {"open_b3", "bframes=3:open-gop=1"},
                {"open_b16", "bframes=16:open-gop=1"}};
    for (const auto& x : x264) {
        const std::string name = std::string("sweep_h264_") + x.name;
        // Runs of three are the camera stream the corpus's files are cut from.
        const StreamOf stream = t.X264(std::string(x.name) == "b3" ? "camera" : name, 150, x.params + groups);
        s.push_back({name, "h264", kH264, stream});
        if (std::string(x.name) != "b0")
            s.push_back({name + "_no_hint", "h264", kH264, Without(name + "_no_hint", stream, NoHint)});
    }
    for (const int b : {0, 2, 8, 16}) {
        const std::string bf = std::to_string(b);
        const std::string runs = " -q:v 10 -g 50 -bf " + bf + " -b_strategy 0";
        s.push_back({"sweep_mpeg4_bf" + bf, "mpeg4", kMpeg4, t.Encoded("sweep_mpeg4_bf" + bf, "m4v", 120, "-c:v mpeg4" + runs + " -f m4v")});
        for (const bool closed : {false, true}) {
            if (closed && b == 0)
                continue;   // the same stream: no B picture to close a group against
            const std::string name = std::string(closed ? "sweep_mpeg2_closed_bf" : "sweep_mpeg2_open_bf") + bf;
            s.push_back({name, "mpeg2", kMpeg2,
                         t.Encoded(name, "m2v", 120, "-c:v mpeg2video" + runs + (closed ? " -flags +bitexact+cgop" : "")
                                                        + " -sc_threshold 1000000000 -f mpeg2video")});
        }
    }
    s.push_back({"sweep_mpeg4_closed_bf16", "mpeg4", kMpeg4,
                 t.Encoded("sweep_mpeg4_closed_bf16", "m4v", 120, "-c:v mpeg4 -q:v 10 -g 50 -bf 16 -b_strategy 0 -flags +bitexact+cgop -sc_threshold 1000000000 -f m4v")});
    s.push_back({"sweep_h263", "h263", kH263, t.Encoded("sweep_h263", "h263", 120, "-c:v h263 -q:v 10 -g 50 -f h263")});
    s.push_back({"sweep_mjpeg", "mjpeg", kMjpeg, t.Encoded("sweep_mjpeg", "mjpeg", 60, "-c:v mjpeg -pix_fmt yuvj420p -q:v 8 -f mjpeg")});
}

// What the layout sweep found, each kept as a case: a recorder's clock set back by a few pictures
// inside a file and at a cut, long runs of B pictures cut into files, display times with long
// runs, an open group's file left out. Each frame shows its own picture.
void AddSweepFinds(Table& table)
{
    std::vector<Recording>& c = table.recordings;
    const auto source = [&table](const std::string& name) {
        for (const SweepSource& s : table.sweep)
            if (s.name == name)
                return s;
        throw std::runtime_error("no sweep stream " + name);
    };
    // Records from 60 on stamped earlier: an NTP client steps a clock more than 128 ms off.
    for (const auto& [name, ms] : {std::pair {"h264_b0", 100}, {"h264_b0", 160}, {"h264_b0", 210}, {"h264_b3", 210},
                                   {"h264_b16_normal", 210}, {"mpeg4_bf2", 160}, {"mpeg2_open_bf2", 100}}) {
        const SweepSource s = source(std::string("sweep_") + name);
        const int pictures = s.codec == "h264" ? 150 : 120;
        std::vector<long long> times;
        for (int k = 0; k < pictures; ++k)
            times.push_back(k * 40LL - (k >= 60 ? ms : 0));
        c.push_back({"clock_back_" + std::to_string(ms) + "_ms_" + name,
                     [stream = s.stream, times](const fs::path& folder) { return Paths {PackAt(folder / "cam", stream(), times).index}; },
                     [s] { return Of(s.stream, s.input, EveryPicture); }});
    }
    // The next file's clock set back at the cut by less than the files span: one stream.
    for (const auto& [name, ms] : {std::pair {"h264_b0", 200}, {"h264_b0", 1000}, {"h264_b8_none_no_hint", 500},
                                   {"h264_b16_strict_no_hint", 200}}) {
        const SweepSource s = source(std::string("sweep_") + name);
        c.push_back(Files("files_set_back_" + std::to_string(ms) + "_ms_" + name, s.stream, s.input,
                          {{0, 60, 0}, {60, 90, 60 * 40LL - ms}}, Shown({{0, 0, 60, 0, true}, {0, 60, 90, 60 * 40, false}})));
    }
    // MPEG-4 and MPEG-2 cut inside runs of 16 and 8 B pictures: the files go on from one another.
    std::vector<int> twenties;
    for (int k = 0; k <= 120; k += 20)
        twenties.push_back(k);
    const SweepSource mpeg4 = source("sweep_mpeg4_bf16"), mpeg2 = source("sweep_mpeg2_open_bf8");
    c.push_back(Files("files_cut_in_run_mpeg4_bf16", mpeg4.stream, mpeg4.input, Cut({0, 60, 120}), EveryPicture));
    c.push_back(Files("files_of_20_mpeg4_bf16", mpeg4.stream, mpeg4.input, Cut(twenties), EveryPicture));
    c.push_back(Files("files_of_20_mpeg2_bf8", mpeg2.stream, mpeg2.input, Cut(twenties), EveryPicture));
    // Records stamped with their pictures' display times, runs of 12 and 16 B pictures.
    for (const char* name : {"h264_b12_none", "h264_b16_normal"}) {
        const SweepSource s = source(std::string("sweep_") + name);
        c.push_back({std::string("display_times_") + name,
                     [s](const fs::path& folder) {
                         std::vector<long long> times;
                         for (const int place : e2e::DisplayPlaces(s.stream(), s.input))
                             times.push_back(place * 40LL);
                         return Paths {PackAt(folder / "cam", s.stream(), times).index};
                     },
                     [s] { return Of(s.stream, s.input, EveryPicture); }});
    }
    // Display times, the clock set back by about four runs at an anchor near a file's end (or in
    // the first run), the files shorter than three runs: the reach of display order is learned
    // across the files.
    struct DisplayStep {
        const char* name;
        const char* stream;
        std::vector<int> bounds;   // the files' first records, and the end
        int at;                    // the record whose picture the clock steps back at
        long long ms;
        Rule rule;
    };
    const std::vector<int> twenty {0, 20, 40, 60, 80, 100, 120, 150};
    const std::vector<int> twentySix {0, 26, 52, 78, 104, 130, 150};
    for (const DisplayStep& d : {DisplayStep {"files_of_20_b8", "sweep_h264_b8_none", twenty, 137, 1440, EveryPicture},
                                 DisplayStep {"files_of_26_b8", "sweep_h264_b8_none", twentySix, 69, 1440, EveryPicture},
                                 DisplayStep {"files_of_35_open_b16", "sweep_h264_open_b16", {0, 35, 70, 105, 150}, 53, 2720, {}},
                                 // At a B picture of the first run, its anchor stored before
                                 // its run: the step and a key picture cut the row's runs short.
                                 DisplayStep {"files_of_35_b16_normal_first_run", "sweep_h264_b16_normal", {0, 35, 70, 105, 150}, 17,
                                              3010, EveryPicture}}) {
        const SweepSource s = source(d.stream);
        c.push_back({std::string("display_times_step_back_") + d.name,
                     [s, d](const fs::path& folder) {
                         const std::vector<int> places = e2e::DisplayPlaces(s.stream(), s.input);
                         Paths indexes;
                         for (size_t f = 0; f + 1 < d.bounds.size(); ++f) {
                             std::vector<long long> times;
                             for (int k = d.bounds[f]; k < d.bounds[f + 1]; ++k)
                                 times.push_back(places[static_cast<size_t>(k)] * 40LL -
                                                 (places[static_cast<size_t>(k)] >= places[static_cast<size_t>(d.at)] ? d.ms : 0));
                             indexes.push_back(PackAt(folder / ("cam" + std::to_string(1000 + f).substr(1)), s.stream(), times,
                                                      "--pictures " + std::to_string(d.bounds[f]) + ":" + std::to_string(times.size()))
                                                   .index);
                         }
                         return indexes;
                     },
                     [s, rule = d.rule] { return Of(s.stream, s.input, rule); }});
    }
    // An open group of runs of 16 without the reorder hint, files of 50, the second left out: the
    // third starts afresh at its first key picture, the gap held.
    const SweepSource open = source("sweep_h264_open_b16_no_hint");
    c.push_back(Files("files_left_out_open_b16_no_hint", open.stream, open.input, {{0, 50, 0}, {100, 50, 100 * 40LL}},
                      Shown({{0, 0, 50, 0, true}, {0, 100, 50, 100 * 40, true}})));
}

Table Make()
{
    Table table;
    std::vector<Recording>& c = table.recordings;
    StreamTable& t = table.streams;
    // x264 at 176x144 unless said otherwise.
    const auto X = [&t](const std::string& name, int frames, const std::string& params,
                        const std::string& size = "176x144", const std::string& filter = "") {
        return t.X264(name, frames, params, size, filter);
    };
    const auto Ff = [&t](const std::string& name, const std::string& extension, int frames, const std::string& encode,
                         const std::string& size = "176x144", const std::string& filter = "") {
        return t.Encoded(name, extension, frames, encode, size, filter);
    };

    // H.264 option sets: B runs and pyramids with the reorder hint x264 writes, and without it.
    const struct {
        const char* name;
        int b;
        const char* pyramid;
        bool alsoWithoutHint;
    } runs[] = {{"b0", 0, "none", false},          {"b1", 1, "none", true},          {"b3_pyramid_none", 3, "none", true},
                {"b3_pyramid_normal", 3, "normal", true}, {"b3_pyramid_strict", 3, "strict", true},
                {"b7_pyramid_none", 7, "none", true},   {"b7_pyramid_normal", 7, "normal", true},
                {"b16_pyramid_none", 16, "none", true}, {"b16_pyramid_normal", 16, "normal", true},
                {"b16_pyramid_strict", 16, "strict", true}};
    for (const auto& r : runs) {
        const std::string name = std::string("h264_") + r.name;
        const StreamOf s = X(name, 80, Runs(r.b, r.pyramid));
        c.push_back(Steady(name, s, kH264));
        if (r.alsoWithoutHint)
            c.push_back(Steady(name + "_no_hint", Without(name + "_no_hint", s, NoHint), kH264));
    }
    c.push_back(Steady("h264_open_gop", X("h264_open_gop", 96, "bframes=3:open-gop=1:keyint=24:min-keyint=24:scenecut=0"), kH264));
    const StreamOf idr = X("h264_idr_every5", 60, "bframes=2:keyint=5:min-keyint=5:scenecut=0");
    c.push_back(Steady("h264_idr_every5", idr, kH264));
    // No encoder here writes MMCO 5: x264's IDR pictures after the first rewritten to it. The
    // standard decodes it as the stream with the IDR pictures, which is what ffmpeg is shown.
    const StreamOf mmco5 = Without("h264_mmco5", idr, Mmco5);
    c.push_back(Steady("h264_mmco5", mmco5, kH264, idr));
    c.push_back(Steady("h264_mmco5_no_hint", Without("h264_mmco5_no_hint", mmco5, NoHint), kH264, idr));
    c.push_back(Steady("h264_mbaff", X("h264_mbaff", 60, "interlaced=1:tff=1:bframes=2", "176x144", "tinterlace=mode=interleave_top"), kH264));
    // Field pairs (PAFF): x264's pictures of half the height become the fields of pairs.
    const StreamOf halves = X("h264_paff_source", 80, "cabac=0:bframes=0:keyint=300:scenecut=0:weightp=0:ref=2", "176x80");
    // A field a record, 50 a second, as an interlaced camera sends them.
    c.push_back(Steady("h264_paff", Without("h264_paff", halves, Fields), kH264, {}, 20));
    c.push_back(Steady("h264_cavlc_slices", X("h264_cavlc_slices", 60, "cabac=0:slices=4:bframes=2:keyint=30"), kH264));
    c.push_back(Steady("h264_wide_numbers", Without("h264_wide_numbers", X("h264_wide_source", 80, "cabac=0:bframes=3:open-gop=1:keyint=40"), Wide), kH264));
    c.push_back(Steady("h264_1080p", X("h264_1080p", 40, "bframes=3:keyint=20:preset=veryfast:crf=30", "1920x1080"), kH264));

    // Every other codec, through ffmpeg's encoders.
    const StreamOf mpeg4 = Ff("mpeg4_b2", "m4v", 80, "-c:v mpeg4 -bf 2 -g 24 -q:v 4 -f m4v");
    const StreamOf h263 = Ff("h263", "h263", 60, "-c:v h263 -g 30 -q:v 4 -f h263");
    const StreamOf mpeg2 = Ff("mpeg2_open_gop", "m2v", 80, "-c:v mpeg2video -bf 2 -g 12 -q:v 4 -f mpeg2video");
    const StreamOf mpeg2Closed = Ff("mpeg2_closed_gop", "m2v", 60, "-c:v mpeg2video -bf 2 -g 12 -q:v 4 -flags +cgop -sc_threshold 1000000000 -f mpeg2video");
    const StreamOf mjpeg = Ff("mjpeg", "mjpeg", 40, "-c:v mjpeg -pix_fmt yuvj420p -q:v 5 -f mjpeg");
    c.push_back(Steady("mpeg4_b2", mpeg4, kMpeg4));
    c.push_back(Steady("mpeg4_p", Ff("mpeg4_p", "m4v", 60, "-c:v mpeg4 -bf 0 -g 30 -q:v 4 -f m4v"), kMpeg4));
    c.push_back(Steady("xvid_b2", Ff("xvid_b2", "m4v", 80, "-c:v libxvid -bf 2 -g 24 -q:v 4 -bsf:v mpeg4_unpack_bframes -f m4v"), kMpeg4));
    c.push_back(Steady("h263", h263, kH263));
    c.push_back(Steady("h263p", Ff("h263p", "h263", 60, "-c:v h263p -g 30 -q:v 4 -umv 1 -aiv 1 -f h263"), kH263));
    c.push_back(Steady("mpeg2_open_gop", mpeg2, kMpeg2));
    c.push_back(Steady("mpeg2_closed_gop", mpeg2Closed, kMpeg2));
    c.push_back(Steady("mpeg2_interlaced", Ff("mpeg2_interlaced", "m2v", 60, "-c:v mpeg2video -bf 2 -g 12 -q:v 4 -flags +ilme+ildct -top 1 -f mpeg2video"), kMpeg2));
    c.push_back(Steady("mjpeg", mjpeg, kMjpeg));
    // Sampled as ffmpeg writes 4:2:2 (chroma 1x2 under luma 2x2): refused, picture by picture.
    c.push_back(Steady("mjpeg_422_refused", Ff("mjpeg_422", "mjpeg", 10, "-c:v mjpeg -pix_fmt yuvj422p -q:v 5 -f mjpeg"), kMjpeg));

    // Runs of B pictures in MPEG-4 Part 2 and MPEG-2, as long as asked (no adaptive choice),
    // in groups longer than a run. libxvid (through ffmpeg) writes no run longer than 2,
    // whatever it is asked for.
    for (const int b : {0, 1, 2, 3, 7, 8, 12, 16}) {
        const std::string bf = std::to_string(b);
        const std::string runs = "-bf " + bf + " -b_strategy 0 -g " + std::to_string(std::max(12, 2 * (b + 1))) + " -q:v 10";
        c.push_back(Steady("mpeg4_bf" + bf, Ff("mpeg4_bf" + bf, "m4v", 80, "-c:v mpeg4 " + runs + " -f m4v"), kMpeg4));
        for (const bool closed : {true, false}) {
            const std::string name = std::string(closed ? "mpeg2_closed_bf" : "mpeg2_open_bf") + bf;
            c.push_back(Steady(name, Ff(name, "m2v", 80, "-c:v mpeg2video " + runs + (closed ? " -flags +bitexact+cgop" : "")
                                                           + " -sc_threshold 1000000000 -f mpeg2video"), kMpeg2));
        }
        if (b <= 2) {
            const std::string gop = " -g " + std::to_string(std::max(12, 2 * (b + 1))) + " -q:v 10";
            c.push_back(Steady("xvid_bf" + bf, Ff("xvid_bf" + bf, "m4v", 80, "-c:v libxvid -bf " + bf + gop + " -bsf:v mpeg4_unpack_bframes -f m4v"), kMpeg4));
        }
    }
    // libxvid's global motion compensation on a pattern that pans: S-VOPs (sprite VOPs of GMC)
    // among its P-VOPs, from the second group on, as anchors of runs of two B-VOPs; whole, and
    // with a record lost (taken out of the index and the data): the B-VOP after an S-VOP
    // (record 29) and an S-VOP (record 31).
    {
        const StreamOf gmc = Ff("xvid_gmc_pan", "m4v", 50, "-c:v libxvid -gmc 1 -bf 2 -g 24 -q:v 4 -bsf:v mpeg4_unpack_bframes -f m4v",
                                "352x288", "crop=176:144:x=n*3:y=n*2");
        c.push_back(Steady("xvid_gmc", gmc, kMpeg4));
        c.push_back(Damaged("damaged_xvid_gmc_lost_b", gmc, kMpeg4, [](const Packed& p) { LoseRecord(p, 29); }));
        c.push_back(Damaged("damaged_xvid_gmc_lost_s", gmc, kMpeg4, [](const Packed& p) { LoseRecord(p, 31); }));
    }
    // VOPs not coded (a camera's still scene) among runs of 8 B-VOPs: right after an anchor (stored
    // 2), inside a run (14) and a run's last (27), and an anchor's (19).
    {
        const StreamOf bf8 = Ff("mpeg4_bf8", "m4v", 80, "-c:v mpeg4 -bf 8 -b_strategy 0 -g 18 -q:v 10 -f m4v");
        const StreamOf notCoded = [bf8] {
            return Rewritten("mpeg4_bf8_not_coded", bf8(), [](const Bytes& b) { return VopsNotCoded(b, {2, 14, 19, 27}); });
        };
        c.push_back({"mpeg4_bf8_not_coded",
                     [notCoded](const fs::path& folder) { return Paths {PackPictures(folder / "cam", notCoded(), 0, -1, 40, 0).index}; },
                     [notCoded] { return Of(notCoded, kMpeg4); }});
    }
    // MPEG-2 field pictures (the test writer's: no encoder here writes them), every frame a
    // field pair or frame pictures and pairs in turn, with runs of 0, 2 and 8 B pictures: a
    // field a record as lumo-pack packs them, or a pair a record. Either way a pair is one
    // picture, each shown once, 40 ms apart.
    for (const int b : {0, 2, 8}) {
        for (const bool mixed : {false, true}) {
            const std::string name = std::string(mixed ? "mpeg2_mixed_fields_bf" : "mpeg2_fields_bf") + std::to_string(b);
            const StreamOf s = [name, b, mixed] {
                return Written(name, ".m2v", FieldPictureStream(31, b, mixed ? FieldLayout::Mixed : FieldLayout::Fields));
            };
            c.push_back(Steady(name, s, kMpeg2));
            c.push_back({name + "_pair_a_record",
                         [s](const fs::path& folder) {
                             const Packed p = PackPictures(folder / "cam", s(), 0, -1, 40, 0);
                             JoinFieldPairs(p);
                             return Paths {p.index};
                         },
                         [s] { return Of(s, kMpeg2, EveryPicture); }});
        }
    }
    // An Xvid AVI as Xvid and DivX write it, two B pictures packed into a chunk with a
    // placeholder after it, and its video copied out as a raw stream: both show the AVI's pictures.
    const StreamOf xvidAvi = Ff("xvid_packed", "avi", 100, "-c:v libxvid -bf 2 -q:v 3", "320x240");
    c.push_back(File("xvid_avi_packed", xvidAvi));
    const StreamOf xvidRaw = t.From("xvid_packed_raw", "m4v", "xvid_packed.avi", "", "-c:v copy -f m4v");
    c.push_back({"xvid_avi_packed_raw_stream",
                 [xvidRaw](const fs::path& folder) { return Paths {PackPictures(folder / "cam", xvidRaw(), 0, -1, 40, 0).index}; },
                 [xvidAvi] { return Of(xvidAvi, kFile, EveryPicture); }});

    // Containers as phones and cameras write them, packed at their own times.
    const std::string x264File = "-c:v libx264 -pix_fmt yuv420p -x264-params threads=1:bframes=2:keyint=25 ";
    // 40 pictures 40 ms apart, then 40 pictures 60 ms apart.
    std::vector<long long> variable;
    for (int k = 0; k < 80; ++k)
        variable.push_back(k < 40 ? 40LL * k : 1600 + 60LL * (k - 40));
    c.push_back(File("container_mp4_variable_rate",
                     Ff("container_variable_rate", "mp4", 80,
                        "-vf \"settb=1/1000,setpts='if(lt(N,40),N*40,1600+(N-40)*60)'\" -fps_mode passthrough " + x264File + "-f mp4"),
                     OnTimes(variable)));
    const StreamOf mov = Ff("container_base", "mov", 100, x264File + "-f mov");
    c.push_back(File("container_mov", mov));
    // What a player shows of it: from 2.5 s on, the pictures before hidden by the edit list; of
    // those, from the first key picture shown (picture 12, 0.48 s after the first), as the ones before it are
    // built on hidden ones.
    c.push_back(File("container_mov_edit_list", t.From("container_edit_list", "mov", "container_base.mov", "-ss 2.5", "-c copy -f mov"),
                     From(12)));
    // A player shows it turned (ffmpeg's decode too): 144 wide, 176 high.
    c.push_back(File("container_mov_rotated", t.From("container_rotated", "mov", "container_base.mov", "", "-c copy -metadata:s:v rotate=90 -f mov")));
    c.push_back(File("container_mkv", Ff("container_mkv", "mkv", 60, x264File + "-f matroska")));
    c.push_back(File("container_mp4_fragmented", Ff("container_fragmented", "mp4", 60, x264File + "-movflags frag_keyframe+empty_moov -f mp4")));
    c.push_back(CutShort("container_mpegts_cut_short",
                         Ff("container_ts", "ts", 60, "-c:v libx264 -pix_fmt yuv420p -x264-params threads=1:bframes=0:keyint=25 -f mpegts"), 40));

    // Streams cut by bytes, at a picture that is no key picture, and inside one. The camera's
    // stream: groups of 50 with runs of three B pictures.
    const StreamOf cam = X("camera", 150, "bframes=3:b-adapt=0:keyint=50:min-keyint=50:scenecut=0");
    for (const CutCodec& codec : {CutCodec {"h264", cam, kH264, lumo_test::H264Picture, 21},
                                  CutCodec {"mpeg4", mpeg4, kMpeg4, lumo_test::Mpeg4Vop, 5},
                                  CutCodec {"h263", h263, kH263, lumo_test::H263Picture, 7},
                                  CutCodec {"mpeg2", mpeg2Closed, kMpeg2, lumo_test::Mpeg2Picture, 5},
                                  CutCodec {"mjpeg", mjpeg, kMjpeg, lumo_test::JpegPicture, 5}}) {
        c.push_back(CutStream(codec, false));
        c.push_back(CutStream(codec, true));
    }
    // ... and half way into the picture before a key picture, so that the first whole picture is
    // the key picture.
    for (const CutCodec& codec : {CutCodec {"h264", cam, kH264, lumo_test::H264Picture, 0},
                                  CutCodec {"mpeg4", mpeg4, kMpeg4, lumo_test::Mpeg4Vop, 0},
                                  CutCodec {"mpeg2", mpeg2Closed, kMpeg2, lumo_test::Mpeg2Picture, 0}})
        c.push_back(CutBeforeKey(codec));

    // A camera's files. Its stream (camera): groups of 50 with runs of three B pictures.
    const StreamOf other = X("camera_other", 150, "bframes=3:b-adapt=0:keyint=50:min-keyint=50:scenecut=0", "176x144", "negate");
    c.push_back(Files("files_cut_at_key_pictures", cam, kH264, Cut({0, 50, 100, 150}), EveryPicture));
    c.push_back(Files("files_cut_mid_gop", cam, kH264, Cut({0, 37, 81, 150}), EveryPicture));
    c.push_back(Files("files_of_ten_pictures", cam, kH264, Cut({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150}), EveryPicture));
    // A file left out: the next starts afresh at its first key picture, the gap held.
    c.push_back(Files("files_one_left_out", cam, kH264, {{0, 37, 0}, {81, 69, 81 * 40}},
                      Shown({{0, 0, 37, 0, true}, {0, 81, 69, 81 * 40, true}})));
    // Set back by less than the files' length, the files overlap and x264's numbers go on: one
    // stream, the step taken out.
    c.push_back(Files("files_clock_back_5s", cam, kH264, {{0, 60, 0}, {60, 90, 60 * 40 - 5000}}, EveryPicture));
    c.push_back(Files("files_overlap", cam, kH264, {{0, 110, 0}, {110, 40, -600}}, EveryPicture));
    c.push_back(Files("files_clock_forward_10s", cam, kH264, {{0, 75, 0}, {75, 75, 75 * 40 + 10000}},
                      Shown({{0, 0, 75, 0, true}, {0, 75, 75, 75 * 40 + 10000, true}})));
    // An hour forward at a cut is taken out, and the next file starts at its first key picture.
    c.push_back(Files("files_clock_forward_hour", cam, kH264, {{0, 75, 0}, {75, 75, 75 * 40 + kHour}},
                      Shown({{0, 0, 75, 0, true}, {0, 75, 75, 75 * 40, true}})));
    // An hour back right on a cut: one stream, the hour taken out.
    c.push_back(Files("files_clock_back_hour", cam, kH264, {{0, 75, 0}, {75, 75, 75 * 40 - kHour}}, EveryPicture));
    c.push_back(Files("files_clock_reset_2000", cam, kH264, {{0, 75, 0}, {75, 75, (kDaysTo2000 - kDaysTo2024) * kDay}}));
    c.push_back(Files("files_clock_reset_0", cam, kH264, {{0, 75, 0}, {75, 75, -kDaysTo2024 * kDay}}));
    // Files of a fixed length, a whole group of pictures each and cut inside the groups, one left
    // out: x264's numbers, which start again at every IDR picture, go on across the gap (each way
    // round: the first file's after the last's, too), as a camera's next file's would. Chosen in
    // both orders, the later one starts afresh at its first key picture, the gap held.
    const StreamOf fixed = X("camera_200", 200, "bframes=3:b-adapt=0:keyint=50:min-keyint=50:scenecut=0");
    const Rule leftOut = Shown({{0, 25, 50, 25 * 40, true}, {0, 125, 50, 125 * 40, true}});
    c.push_back(Files("files_left_out_numbers_go_on", fixed, kH264, {{25, 50, 25 * 40}, {125, 50, 125 * 40}}, leftOut));
    c.push_back(Files("files_left_out_numbers_go_on_chosen_backwards", fixed, kH264, {{125, 50, 125 * 40}, {25, 50, 25 * 40}}, leftOut));
    // Two cameras of one setting in one folder: each file of one camera goes on from the one
    // before it, the other camera's after a held gap.
    c.push_back({"files_two_cameras",
                 [cam, other](const fs::path& folder) {
                     return Paths {PackPictures(folder / "a0", cam(), 0, 75, 40, 0).index,
                                   PackPictures(folder / "a1", cam(), 75, 75, 40, 75 * 40).index,
                                   PackPictures(folder / "b0", other(), 0, 75, 40, 20000).index,
                                   PackPictures(folder / "b1", other(), 75, 75, 40, 20000 + 75 * 40).index};
                 },
                 [cam, other] {
                     return Pictures {{{cam(), kH264}, {other(), kH264}},
                                      Shown({{0, 0, 75, 0, true}, {0, 75, 75, 75 * 40, false},
                                             {1, 0, 75, 20000, true}, {1, 75, 75, 20000 + 75 * 40, false}})};
                 }});
    // One camera's clock set back past a whole file of its own (8 s), to where a file of the other
    // camera lies: each camera's file is its own stream. In the order of their times: the other
    // camera's file; the set-back file from its first key picture (record 25), shown after it
    // (the picture before held until then); the first file after a held gap.
    c.push_back({"files_two_cameras_clock_back_over_other",
                 [cam, other](const fs::path& folder) {
                     return Paths {PackPictures(folder / "a0", cam(), 0, 75, 40, 10000).index,
                                   PackPictures(folder / "a1", cam(), 75, 75, 40, 5000).index,
                                   PackPictures(folder / "b0", other(), 0, 75, 40, 4000).index};
                 },
                 [cam, other] {
                     return Pictures {{{cam(), kH264}, {other(), kH264}},
                                      Shown({{1, 0, 75, 4000, true}, {0, 75, 75, 4000 + 75 * 40 - 25 * 40, true},
                                             {0, 0, 75, 10000, true}})};
                 }});
    // Numbers 16 bits wide and no IDR picture after the first: two cameras of one kind, the
    // second started a minute or an hour after the first, files 0 and 1 of one and 2 and 3 of the
    // other chosen (cut mid-GOP: the other's file 2 begins with the number after the first's file
    // 1 ends); and the same camera's files with the middle ones left out. (In the references the
    // second camera's pictures are numbered after the first's.)
    const StreamOf wide = Without("camera_wide", X("camera_wide_source", 200, "cabac=0:bframes=3:b-adapt=0:open-gop=1:keyint=25:min-keyint=25:scenecut=0"), Wide);
    const StreamOf wideOther = Without("camera_wide_other", X("camera_wide_other_source", 200, "cabac=0:bframes=3:b-adapt=0:open-gop=1:keyint=25:min-keyint=25:scenecut=0", "176x144", "negate"), Wide);
    for (const auto& [label, gap] : {std::pair {"minute", 60000LL}, std::pair {"hour", kHour}}) {
        c.push_back({std::string("files_wide_two_cameras_") + label,
                     [wide, wideOther, gap](const fs::path& folder) {
                         return Paths {PackPictures(folder / "one0", wide(), 0, 45, 40, 0).index,
                                       PackPictures(folder / "one1", wide(), 45, 50, 40, 45 * 40).index,
                                       PackPictures(folder / "two2", wideOther(), 95, 45, 40, gap + 95 * 40).index,
                                       PackPictures(folder / "two3", wideOther(), 140, 60, 40, gap + 140 * 40).index};
                     },
                     [wide, wideOther] { return Pictures {{{wide(), kH264}, {wideOther(), kH264}}, {}}; }});
    }
    // Numbers 16 bits wide counted afresh at every group's IDR picture, so that files two groups
    // apart carry numbers that go on from one another: the later file, its clock set back past
    // the whole earlier one, is a stream of its own, shown first; the earlier after a held gap.
    const StreamOf wideIdr = Without("camera_wide_idr", X("camera_wide_idr_source", 200, "cabac=0:bframes=3:b-adapt=0:keyint=25:min-keyint=25:scenecut=0"), Wide);
    c.push_back(Files("files_wide_idr_groups_clock_back_past", wideIdr, kH264, {{12, 50, 10000}, {112, 50, 4000}},
                      Shown({{0, 112, 50, 4000, true}, {0, 12, 50, 10000, true}})));
    c.push_back(Files("files_wide_cut_mid_gop", wide, kH264, Cut({0, 37, 81, 130, 200}), EveryPicture));
    c.push_back(Files("files_wide_one_left_out", wide, kH264, {{0, 37, 0}, {81, 119, 81 * 40}},
                      Shown({{0, 0, 37, 0, true}, {0, 81, 119, 81 * 40, true}})));
    c.push_back(Files("files_wide_clock_back_5s", wide, kH264, {{0, 140, 0}, {140, 60, 140 * 40 - 5000}}, EveryPicture));
    c.push_back(Files("files_one_picture_each", X("intra", 12, "keyint=1"), kH264, Cut({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), EveryPicture));
    c.push_back(Files("files_jpeg_one_picture_each", mjpeg, kMjpeg, Cut({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), EveryPicture));
    {
        std::vector<Piece> seconds;
        for (int k = 0; k < 30; ++k)
            seconds.push_back({k * 25, 25, k * 1000LL});
        c.push_back(Files("files_thirty_seconds_mid_gop", X("camera_long", 750, "bframes=3:b-adapt=0:keyint=40:min-keyint=40:scenecut=0", "128x96"), kH264, seconds, EveryPicture));
    }
    c.push_back(Files("files_mpeg4_cut_mid_gop", mpeg4, kMpeg4, Cut({0, 37, 80}), EveryPicture));
    c.push_back(Files("files_mpeg2_cut_mid_gop", mpeg2, kMpeg2, Cut({0, 38, 80}), EveryPicture));
    c.push_back(Files("files_mpeg2_one_left_out", mpeg2, kMpeg2, {{0, 30, 0}, {50, 30, 50 * 40}},
                      Shown({{0, 0, 30, 0, true}, {0, 50, 30, 50 * 40, true}})));
    c.push_back(Files("files_h263_cut", h263, kH263, Cut({0, 33, 60}), EveryPicture));
    // A recording of one picture, converted alone.
    c.push_back(Files("one_picture_h264", cam, kH264, {{0, 1, 0}}, Shown({{0, 0, 1, 0, true}})));
    c.push_back(Files("one_picture_jpeg", mjpeg, kMjpeg, {{0, 1, 0}}, Shown({{0, 0, 1, 0, true}})));
    c.push_back(Files("one_picture_mpeg4", mpeg4, kMpeg4, {{0, 1, 0}}, Shown({{0, 0, 1, 0, true}})));

    // Times within one recording: a held gap, a jittered clock, a camera faster than the grid.
    {
        std::vector<long long> gap;
        for (int k = 0; k < 80; ++k)
            gap.push_back(k * 40LL + (k >= 40 ? 7000 : 0));
        c.push_back(Timed("times_held_gap", cam, kH264, gap));
        std::vector<long long> jitter, faster;
        Seeded random(11);
        for (int k = 0; k < 150; ++k)
            jitter.push_back(k * 40LL + static_cast<long long>(random.Below(25)) - 12);
        for (int k = 0; k < 150; ++k)
            faster.push_back(k * 1000LL / 30);
        c.push_back(Timed("times_jitter", cam, kH264, jitter));
        c.push_back(Timed("times_thirty_a_second", cam, kH264, faster));
    }

    // Damage from fixed seeds.
    c.push_back(Damaged("damaged_h264_payloads", cam, kH264, [](const Packed& p) { SpoilPayloads(p, 1, 6, 4); }));
    c.push_back(Damaged("damaged_h264_payload_bits", cam, kH264, [](const Packed& p) { SpoilPayloads(p, 2, 12, 1); }));
    c.push_back(Damaged("damaged_h264_frame_headers", cam, kH264, [](const Packed& p) { SpoilPayloads(p, 3, 3, 2, true); }));
    c.push_back(Damaged("damaged_h264_records_dropped", cam, kH264, [](const Packed& p) { DropEntries(p, 4, 8); }));
    c.push_back(Damaged("damaged_h264_data_cut", cam, kH264, [](const Packed& p) { CutData(p, 70); }));
    c.push_back(Damaged("damaged_h264_index_cut", cam, kH264, [](const Packed& p) { CutIndex(p, 100); }));
    {
        const StreamOf sliced = X("camera_sliced", 90, "slices=4:bframes=3:b-adapt=0:keyint=45:min-keyint=45:scenecut=0");
        const StreamOf late = [sliced] {
            return Rewritten("camera_sliced_first_last", sliced(), [](const Bytes& b) { return FirstSliceLast(b, {10, 33, 34, 70}); });
        };
        c.push_back(Steady("damaged_h264_first_slice_last", late, kH264, sliced));
    }
    // A record that holds two access units (the next record's appended to it, that record taken
    // out), in streams of one slice and of many, with and without the reorder hint.
    for (const auto& [label, params] : {std::pair {"one_slice", "bframes=2:keyint=30"},
                                        std::pair {"slices4", "slices=4:bframes=2:keyint=30"},
                                        std::pair {"cavlc_slices8", "cabac=0:slices=8:bframes=2:keyint=30"}}) {
        const std::string name = std::string("damaged_h264_two_units_") + label;
        const StreamOf s = X(std::string("h264_keyint30_") + label, 60, params);
        const auto twoUnits = [](const Packed& p) { JoinRecords(p, 2); };
        c.push_back(Damaged(name, s, kH264, twoUnits));
        c.push_back(Damaged(name + "_no_hint", Without(name + "_no_hint", s, NoHint), kH264, twoUnits, s));
    }
    // A record that holds two pictures in MPEG-2 and MPEG-4 (ffmpeg's, runs of 8 B pictures, on
    // a noisy pattern as a camera gives it): an anchor and the B picture after it (stored order
    // I0 P9 B1..8 P18 B10..17 I27 B19..26 P36 B28..35 ...: records 28 and 29), and a run's last B
    // picture and the I picture after it (records 18 and 19).
    {
        const std::string noisy = "noise=alls=6:allf=t";
        const StreamOf m2 = Ff("mpeg2_noisy_bf8_cif", "m2v", 50, "-c:v mpeg2video -q:v 4 -bf 8 -g 24 -f mpeg2video", "352x288", noisy);
        const StreamOf m4 = Ff("mpeg4_noisy_bf8_cif", "m4v", 50, "-c:v mpeg4 -q:v 4 -bf 8 -g 24 -f m4v", "352x288", noisy);
        c.push_back(Damaged("damaged_mpeg2_two_pictures_p_b", m2, kMpeg2, [](const Packed& p) { JoinRecords(p, 28); }));
        c.push_back(Damaged("damaged_mpeg4_two_pictures_b_i", m4, kMpeg4, [](const Packed& p) { JoinRecords(p, 18); }));
        // A lost anchor in the same MPEG-4 stream: P36 (record 28; B28..35 need it) and I27
        // (record 19, with the group header; B19..26 need it). The anchor stored before the
        // loss keeps its frame; the frames of the lost one and of the B pictures coded on it show
        // that anchor.
        const auto span = [](int from, int to) {
            std::vector<int> v;
            for (int k = from; k <= to; ++k)
                v.push_back(k);
            return v;
        };
        c.push_back(Lost("damaged_mpeg4_lost_p", m4, kMpeg4, 28, span(28, 36)));
        c.push_back(Lost("damaged_mpeg4_lost_i", m4, kMpeg4, 19, span(19, 27)));
    }
    // A lost IDR record (record 30) in runs of 16 B pictures without the reorder hint: taken out
    // of the index, or left with its headers and no picture.
    {
        const StreamOf b16 = X("h264_b16_keyint30", 90, "bframes=16:b-adapt=0:keyint=30:min-keyint=30:scenecut=0");
        const StreamOf noHint = Without("h264_b16_keyint30_no_hint", b16, NoHint);
        c.push_back(Damaged("damaged_h264_lost_idr_dropped", noHint, kH264, [](const Packed& p) { DropRecord(p, 30); }, b16));
        c.push_back(Damaged("damaged_h264_lost_idr_no_picture", noHint, kH264, [](const Packed& p) { HeadersOnly(p, 30); }, b16));
    }
    // A lost IDR record (taken out of the index and the data) in streams without the reorder
    // hint whose decoders give the lost group's pictures out in among those before it: runs of 8
    // B pictures in a pyramid, groups of 24 (record 24); runs of 3 in 8 CAVLC slices, groups of
    // 20 (record 20). The pictures before the loss and from the next IDR picture on keep their
    // frames.
    {
        const StreamOf pyramid = X("h264_b8_pyramid_keyint24", 50,
                                   "bframes=8:b-pyramid=normal:b-adapt=0:keyint=24:min-keyint=24:scenecut=0");
        c.push_back(Damaged("damaged_h264_lost_key_pyramid", Without("h264_b8_pyramid_keyint24_no_hint", pyramid, NoHint),
                            kH264, [](const Packed& p) { LoseRecord(p, 24); }, pyramid));
        const StreamOf sliced = X("h264_b3_slices8_keyint20", 45,
                                  "cabac=0:slices=8:bframes=3:keyint=20:min-keyint=20:scenecut=0");
        c.push_back(Damaged("damaged_h264_lost_key_slices", Without("h264_b3_slices8_keyint20_no_hint", sliced, NoHint),
                            kH264, [](const Packed& p) { LoseRecord(p, 20); }, sliced));
    }
    // A record of parameter sets alone amid the stream.
    c.push_back(Damaged("damaged_h264_headers_record", cam, kH264, [](const Packed& p) { HeadersRecordAfter(p, 20, 20); }));
    c.push_back(Damaged("damaged_mpeg4_payloads", mpeg4, kMpeg4, [](const Packed& p) { SpoilPayloads(p, 5, 6, 4); }));
    c.push_back(Damaged("damaged_mpeg4_records_dropped", mpeg4, kMpeg4, [](const Packed& p) { DropEntries(p, 9, 6); }));
    c.push_back(Damaged("damaged_mpeg2_payloads", mpeg2, kMpeg2, [](const Packed& p) { SpoilPayloads(p, 6, 6, 4); }));
    c.push_back(Damaged("damaged_h263_payloads", h263, kH263, [](const Packed& p) { SpoilPayloads(p, 8, 6, 4); }));
    c.push_back(Damaged("damaged_mjpeg_payloads", mjpeg, kMjpeg, [](const Packed& p) { SpoilPayloads(p, 7, 6, 4); }));

    // Streams and recordings kept in the source tree, each a fault found before.
    c.push_back(Kept("kept_no_hint_b16_1080p", "references/data/x_b16fixed_none_nr.264", true));
    c.push_back(Kept("kept_no_hint_b7_1080p", "references/data/x_b7fixed_nr.264", true));
    c.push_back(Kept("kept_damaged_frames_by_processors", "h264/threads/data/late-pictures-damaged.264"));
    c.push_back(Kept("kept_damaged_1080p", "references/data/damaged-1080p.264"));
    for (const char* name : {"output-order-0e7281", "output-order-6655e4", "output-order-conformance-poc-flip",
                             "one-thread-drops-pictures", "tiny-slices-damaged-first-mb", "damage-report-varies",
                             "frame-num-gap-fed-whole", "late-slice-first-mb-97", "repeated-last-slice",
                             "alpha-pictures-damaged", "cabac-fields-damaged", "poc-goes-back-three-times",
                             "sequence-shrinks-picture-buffer"}) {
        std::string id = std::string("kept_") + name;
        std::replace(id.begin(), id.end(), '-', '_');
        c.push_back(Kept(id, std::string("h264/threads/data/") + name + ".264"));
    }
    c.push_back(KeptRecordings("kept_seam_after_damaged_index", "references/data/seam-after-damaged-index", {"R1", "R2", "R3"}));
    c.push_back(KeptRecordings("kept_switched_damaged_index", "references/data/switched-damaged-index", {"R1", "R2", "R3"}));
    c.push_back(KeptRecordings("kept_damaged_picture_recording", "references/data/damaged-picture-recording", {"clip"}));
    // Two access units in a record of a four-slice stream, and a damaged recording whose frames
    // differed by the processor count.
    c.push_back(Kept("kept_two_units_four_slices_whole", "references/data/h264-two-units-in-a-record/four-slices.264", true));
    c.push_back(KeptRecordings("kept_two_units_four_slices", "references/data/h264-two-units-in-a-record/four-slices-two-units",
                               {"cam"}, "references/data/h264-two-units-in-a-record/four-slices.264"));
    c.push_back(KeptRecordings("kept_processors_vary", "references/data/h264-two-units-in-a-record/processors-vary", {"cam"}));
    c.push_back(KeptRecordings("kept_pictures_across_records",
                               "references/data/h264-two-units-in-a-record/pictures-across-records", {"cam"}));
    DeclareSweepSources(table);
    AddSweepFinds(table);
    return table;
}

const Table& TheTable()
{
    static const Table table = Make();
    return table;
}

} // namespace

const std::vector<Recording>& Corpus() { return TheTable().recordings; }

const std::vector<StreamRecipe>& CorpusStreams() { return TheTable().streams.Declared(); }

const std::vector<SweepSource>& SweepSources() { return TheTable().sweep; }

} // namespace refs
