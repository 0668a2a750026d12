/*
 * Packs the recording a layout describes, runs both converter programs over it and compares what
 * they wrote with what the timing rule expects. CheckLayout first has LayoutFault refuse a layout
 * that cannot be packed as described, then takes the decoded stream from a cache kept for the
 * whole process. MakeRecording writes the chosen files, Observe runs a program at one processor
 * and at all and names the stream's picture behind each stored frame, and Judge lists where that
 * departs from one expectation. The rule may allow several ways; the one with the fewest failures
 * over both programs decides the verdict.
 */
#include "tests/sweep/SweepRun.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/references/Corpus.h"
#include "tests/support/TestFiles.h"
#include "tests/sweep/TimingRule.h"

namespace fs = std::filesystem;

namespace sweep {

namespace {

// Both the kept streams and the AVIs are decoded at this size, and the PSNR runs over width *
// height * 3 bytes of each, so a stream of another size would need its own.
constexpr int kWidth = 176, kHeight = 144;
// Below this a frame is no picture of the stream, but one concealed or decoded on another's.
constexpr double kShownDb = 35.0;
// 2024-01-01 as milliseconds after 1899-12-30, where a clock reset to 0 stamps.
constexpr long long kMsTo2024 = 45292LL * 86400000;
// The largest AVI a run may write: a gap of hours held is a few MB.
constexpr uint64_t kCapBytes = uint64_t {768} << 20;

// The two lists hold the same stream in different orders: records are cut and stamped by place in
// `stored`, while picture numbers in the expectations and in Seen index `pictures`.
struct Source {
    std::string codec;
    fs::path stream;
    std::vector<e2e::StoredPicture> stored;   // stored order
    std::vector<e2e::BgrPicture> pictures;    // display order, as ffmpeg decodes them
};

// A null result is for LayoutFault to report; SourceOf uses the pointer without a test, so it may
// be called only with a name already found here.
const refs::SweepSource* Declared(const std::string& name)
{
    for (const refs::SweepSource& s : refs::SweepSources())
        if (s.name == name)
            return &s;
    return nullptr;
}

const Source& SourceOf(const std::string& name)
{
    // Decoding a stream is slow and a sweep uses each one many times, so it is done once per name
    // and process. References handed out stay valid as more streams are added, since a std::map
    // does not move its entries.
    static std::map<std::string, Source> sources;
    const auto found = sources.find(name);
    if (found != sources.end())
        return found->second;
    const refs::SweepSource* declared = Declared(name);
    Source s;
    s.codec = declared->codec;
    s.stream = declared->stream();
    s.stored = e2e::PicturesInStreamOrder(s.stream, declared->input);
    s.pictures = s.codec == "mjpeg" ? e2e::DjpegBgr(s.stream, kWidth, kHeight)
                                    : e2e::DecodeBgr(s.stream, kWidth, kHeight, declared->input);
    return sources.emplace(name, std::move(s)).first->second;
}

std::string Ms(int64_t us)
{
    // 40005 us becomes "40.005". Division rounds towards zero, so -1500 gives -1 and 500, hence
    // "-1.500".
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(us / 1000), static_cast<long long>(std::llabs(us % 1000)));
    // Here the whole part is 0 and has lost its sign: -500 would print as "0.500", so the minus is
    // put in front.
    if (us < 0 && us > -1000)
        return "-" + std::string(text);
    return text;
}

// The chosen files packed as a camera writes them; their index files in the order chosen.
std::vector<fs::path> MakeRecording(const Layout& l, const Source& source, const fs::path& folder)
{
    // Stamps are worked out for the whole layout before it is split, so `i` below counts records
    // of the whole stream, not of one file, and the clock runs on through a file left out.
    const std::vector<RecordStamp> stamps = RecordStamps(l, source.stored);
    const std::vector<File> files = Files(l);
    const std::string packer = (fs::path(LUMO_BINARY_DIR) / "bin" / "lumo-pack").string();
    std::vector<fs::path> indexes;
    // Counts undated records over all packed files without starting again: the first is stamped
    // 1899-12-30 00:00:00, the next 40 ms later, and so on. The times are relative to --start,
    // hence the negative offset.
    long long undated = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        // The number in the name is still used up: with file 1 of three left out, cam000 and
        // cam002 are written.
        if (static_cast<int>(f) == l.leftOut || files[f].count <= 0)
            continue;
        std::string times;
        for (int i = files[f].first; i < files[f].first + files[f].count; ++i) {
            const RecordStamp& s = stamps[static_cast<size_t>(i)];
            times += (times.empty() ? "" : ",") + (s.undated ? std::to_string(-kMsTo2024 + 40 * undated++) : Ms(s.us));
        }
        char name[16];
        std::snprintf(name, sizeof name, "cam%03zu", f);
        const fs::path base = folder / name;
        // The packer is given the range as first:count, and `times` holds one entry for each
        // record of it, in the same order.
        const e2e::RunResult r = e2e::Shell(e2e::Quote(packer) + " -o " + e2e::Quote(base.string()) + " -c " + source.codec
                                            + " --pictures " + std::to_string(files[f].first) + ":" + std::to_string(files[f].count)
                                            + " --start '2024-01-01 00:00:00' --times-ms " + times + " "
                                            + e2e::Quote(source.stream.string()) + " >/dev/null 2>&1");
        // One failed file drops the whole recording, as a partial one would be judged against the
        // wrong expectation. CheckLayout takes an empty list as the failure.
        if (r.status != 0)
            return {};
        indexes.push_back(base.string() + ".Video.index");
    }
    return indexes;
}

// `frame` is the packet's pts. Where it jumps, the frames between hold the picture before.
struct Packet {
    int frame = 0;
    std::string hash;
};

// An empty `avi` means the run wrote none; `packets` and `frames` are filled only for the run that
// was asked for them.
struct Run {
    int status = -1;
    std::vector<std::string> lines;   // standard error, the counter's lines left out
    std::vector<Packet> packets;      // the AVI's pictures stored whole
    int frames = 0;                   // the AVI's frames
    fs::path avi;
};

std::string Leg(const std::string& program, bool oneProcessor)
{
    return program + (oneProcessor ? " at one processor" : " at every processor");
}

// packets: read the AVI's pictures (the run at one processor; the other is compared with it whole).
Run Convert(const std::string& program, bool oneProcessor, const fs::path& folder, const fs::path& list, bool packets)
{
    Run run;
    // The output is found by its extension afterwards, so an AVI from an earlier run must be gone
    // first, or it could be taken for this one's.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".avi")
            fs::remove(entry.path());
    const fs::path errors = folder / "stderr.txt";
    const std::string binary = (fs::path(LUMO_BINARY_DIR) / "bin" / program).string();
    // The limit holds for the program started by this shell, so a run that writes without end is
    // stopped at the cap. Binding to processor 0 makes the one-processor run.
    const e2e::RunResult r = e2e::Shell("ulimit -f " + std::to_string(kCapBytes / 1024) + "; env -u LUMO2AVI_DEBUG LUMO2AVI_SCRIPT="
                                        + e2e::Quote(list.string()) + " LUMO2AVI_COMPRESSOR=uncompressed "
                                        + (oneProcessor ? "taskset -c 0 " : "") + e2e::Quote(binary) + " 2>"
                                        + e2e::Quote(errors.string()) + " >/dev/null");
    run.status = r.status;
    for (const std::string& line : e2e::RunLines(e2e::ReadText(errors)))
        if (line.rfind("Converted frames :", 0) != 0)
            run.lines.push_back(line);
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".avi")
            run.avi = entry.path();
    if (run.avi.empty())
        return run;
    // The new name ends in .kept, so neither the removal above nor the search for .avi touches
    // this file during the next run, and both results are there to compare.
    const fs::path kept = folder / ((program + (oneProcessor ? ".one" : ".all")) + std::string(".avi.kept"));
    fs::rename(run.avi, kept);
    run.avi = kept;
    if (!packets)
        return run;
    const e2e::RunResult p = e2e::Shell("ffprobe -v error -select_streams v:0 -show_data_hash MD5 -show_entries packet=pts,data_hash -of csv=p=0 "
                                        + e2e::Quote(kept.string()));
    std::istringstream in(p.output);
    for (std::string line; std::getline(in, line);) {
        // Each line reads "pts,hash"; one without a comma carries no packet.
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        run.packets.push_back({std::stoi(line.substr(0, comma)), line.substr(comma + 1)});
    }
    // The converter stores the last frame whole, so the last packet's pts tells the length: a last
    // pts of 149 means 150 frames.
    run.frames = run.packets.empty() ? 0 : run.packets.back().frame + 1;
    return run;
}

// A picture of the AVI stored whole, and which of the stream's pictures it is.
struct Seen {
    // The frame where the picture first appears; Observe folds later copies of it into this entry.
    int frame = 0;
    int picture = -1;   // -1: none at kShownDb or more
    double db = 0;
};

// Findings of one kind: how many, and the first few.
struct Findings {
    explicit Findings(std::string what) : what(std::move(what)) {}
    void Add(const std::string& item)
    {
        // Every item is counted but only eight are spelt out, so a run that is off throughout
        // still gives a short line.
        if (++count <= 8)
            items += " " + item;
    }
    std::string Text() const { return std::to_string(count) + " " + what + ":" + items + (count > 8 ? " ..." : ""); }
    std::string what;
    int count = 0;
    std::string items;
};

// The pattern needs a group around its number; a line that does not match counts as 0.
int CountIn(const std::string& line, const std::regex& pattern)
{
    std::smatch m;
    return std::regex_search(line, m, pattern) ? std::stoi(m[1].str()) : 0;
}

} // namespace

std::string LayoutFault(const Layout& l)
{
    // This must come before SourceOf, which relies on the name being declared.
    const refs::SweepSource* declared = Declared(l.source);
    if (!declared)
        return "no kept stream " + l.source;
    const Source& s = SourceOf(l.source);
    if (l.pictures < 1 || l.pictures > static_cast<int>(s.stored.size()))
        return "the stream has " + std::to_string(s.stored.size()) + " pictures";
    if (l.intervalUs <= 0)
        return "no interval";
    // Starting from 0 also refuses a cut at record 0, so each file has at least one record.
    int previous = 0;
    for (const int cut : l.cuts) {
        if (cut <= previous || cut >= l.pictures)
            return "a cut outside the pictures or out of order";
        previous = cut;
    }
    // Cuts at 60 and 90 make three files, so leftOut may be up to 2; a negative value leaves none
    // out.
    if (l.leftOut >= static_cast<int>(l.cuts.size()) + 1)
        return "no file to leave out";
    for (const ClockEvent& e : l.events)
        if (e.at < 0 || e.at >= l.pictures || e.length < 0)
            return "an event outside the pictures";
    return {};
}

Verdict CheckLayout(const Layout& l)
{
    static std::atomic<int> runs {0};
    // The process id keeps test processes running side by side apart, and the counter keeps the
    // runs of one process apart. A folder already there under that name is cleared first.
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "sweep" / (std::to_string(getpid()) + "." + std::to_string(++runs));
    fs::remove_all(folder);
    fs::create_directories(folder);
    Verdict v = CheckLayout(l, folder);
    // The folder stays only when the check failed and LUMO_KEEP_RUNS is set, to whatever value.
    if (v.passed || !std::getenv("LUMO_KEEP_RUNS"))
        fs::remove_all(folder);
    else
        v.text += "kept: " + folder.string() + "\n";
    return v;
}

std::string ReplayCommand(const Layout& l)
{
    // A recipe has spaces in it, so it is quoted to reach the script as one argument.
    return "scripts/sweep --layout " + e2e::Quote(Recipe(l));
}

namespace {

// What one program made of the recording, at one processor and at all.
struct Observed {
    // `faults` do not depend on the expectation and count against each way of the rule alike; what
    // does depend on it is left to Judge.
    std::string name;
    int status = -1;
    std::vector<std::string> faults;   // whatever rule holds: the run failed, or differed by processors
    std::vector<Seen> seen;            // the pictures the AVI shows, each from its first frame
    std::vector<std::string> lines;
    int frames = 0;
};

Observed Observe(const std::string& program, const Source& source, const fs::path& folder, const fs::path& list,
                 const std::vector<int>& expectedAt)
{
    Observed o;
    o.name = Leg(program, true);
    const Run one = Convert(program, true, folder, list, true);
    const Run all = Convert(program, false, folder, list, false);
    o.status = one.status;
    o.lines = one.lines;
    // With no AVI there is nothing to compare. The status and lines are already set, as a failed
    // run is right where the rule shows no picture, and Judge decides that.
    if (one.status != 0 || one.avi.empty())
        return o;
    if (all.lines != one.lines)
        o.faults.push_back(program + ": other lines at every processor than at one");
    // The files are compared byte for byte, so reading the pictures of the one-processor run is
    // enough for both.
    if (all.avi.empty() || lumo_test::ReadFile(all.avi.string()) != lumo_test::ReadFile(one.avi.string()))
        o.faults.push_back(program + ": another AVI at every processor than at one");
    o.lines = one.lines;
    o.frames = one.frames;
    const std::vector<e2e::BgrPicture> decoded = e2e::DecodeBgr(one.avi, kWidth, kHeight, "-f avi", "");
    // Decoded pictures and packets are paired by index below, which holds only if there are
    // equally many.
    if (decoded.size() != one.packets.size()) {
        o.faults.push_back(o.name + ": " + std::to_string(decoded.size()) + " pictures decoded of " + std::to_string(one.packets.size()) + " stored");
        return o;
    }
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 3;
    for (size_t k = 0; k < decoded.size(); ++k) {
        Seen s;
        s.frame = one.packets[k].frame;
        // The expectation is only a first guess of which picture this is. A frame beyond its end
        // has none, and -1 starts the search at the front of the stream.
        const int want = s.frame < static_cast<int>(expectedAt.size()) ? expectedAt[static_cast<size_t>(s.frame)] : -1;
        if (want >= 0 && want < static_cast<int>(source.pictures.size()))
            s.db = lumo_test::Psnr(decoded[k].data(), source.pictures[static_cast<size_t>(want)].data(), bytes);
        // The expected picture is accepted as soon as it is close enough, so that in a still scene
        // a neighbour that looks almost the same does not win over it.
        if (want >= 0 && s.db >= kShownDb) {
            s.picture = want;
        } else {
            // Its neighbours in display order first, then every picture.
            const auto nearest = [&](int from, int to) {
                for (int p = std::max(from, 0); p < std::min(to, static_cast<int>(source.pictures.size())); ++p) {
                    const double db = lumo_test::Psnr(decoded[k].data(), source.pictures[static_cast<size_t>(p)].data(), bytes);
                    // With no picture chosen yet the first candidate is taken whatever its value,
                    // as `db` may still hold the failed guess.
                    if (db > s.db || s.picture < 0) {
                        s.db = db;
                        s.picture = p;
                    }
                }
            };
            nearest(want - 4, want + 5);
            // Comparing with the whole stream is costly, so it is done only when the nine pictures
            // around the guess hold no match.
            if (s.db < kShownDb)
                nearest(0, static_cast<int>(source.pictures.size()));
            if (s.db < kShownDb) {
                o.faults.push_back(o.name + ": frame " + std::to_string(s.frame) + " is no picture of the stream (nearest p" +
                                   std::to_string(s.picture) + " at " + std::to_string(static_cast<int>(s.db)) + " dB)");
                // The nearest picture was needed for the message only; -1 makes Judge pass over
                // this frame, which is already a fault.
                s.picture = -1;
            }
        }
        // A picture stored whole again (a long hold, the last frame) goes on.
        if (!o.seen.empty() && o.seen.back().picture == s.picture && s.picture >= 0)
            continue;
        o.seen.push_back(s);
    }
    return o;
}

// What of the run the rule's expectation does not hold.
std::vector<std::string> Judge(const Expectation& expected, const Observed& o)
{
    std::vector<std::string> failures;
    // Nothing to show: the run fails, and says why.
    if (expected.shown.empty()) {
        // All three signs are needed: exit status 1, a closing line of 0 frames and the line with
        // the reason. A crash or a silent failure is thereby not taken for the expected one.
        if (o.status != 1 || o.lines.empty() || o.lines.back().rfind("Converting ended: 0 frames written", 0) != 0 ||
            std::none_of(o.lines.begin(), o.lines.end(), [](const std::string& line) {
                return line.find("Convert failed: no picture could be decoded") != std::string::npos;
            }))
            failures.push_back(o.name + ": the rule shows no picture, but the run ended with exit status " + std::to_string(o.status));
        return failures;
    }
    if (o.status != 0) {
        failures.push_back(o.name + ": exit status " + std::to_string(o.status) + (o.lines.empty() ? "" : ": " + o.lines.front()));
        return failures;
    }
    // Places, not picture numbers, are compared below, because the rule may leave pictures out or
    // show them in an order of its own.
    std::map<int, int> order;   // picture -> its place among those shown
    for (size_t k = 0; k < expected.shown.size(); ++k)
        order[expected.shown[k].picture] = static_cast<int>(k);
    // In display order, each from its slot or the frame after, every one the rule shows.
    int lastPlace = -1;
    std::vector<bool> found(expected.shown.size(), false);
    Findings late("first shown off its slot (frame/slot)"), before("shown after a later picture"),
        extra("shown, though the rule shows it not"), missing("never shown");
    for (const Seen& s : o.seen) {
        if (s.picture < 0)
            continue;
        const std::string p = "p" + std::to_string(s.picture);
        const auto it = order.find(s.picture);
        if (it == order.end()) {
            extra.Add(p + "@" + std::to_string(s.frame));
            continue;
        }
        const ShownPicture& want = expected.shown[static_cast<size_t>(it->second)];
        // lastPlace is the furthest place reached, so for places 0, 1, 3, 2 only the last is
        // reported. An equal place means a picture that came back after something else was shown.
        if (it->second <= lastPlace)
            before.Add(p + "@" + std::to_string(s.frame));
        lastPlace = std::max(lastPlace, it->second);
        // For slot 50, frames 50 and 51 pass, while 49 and 52 are reported: too early counts as
        // off its slot too.
        if (s.frame < want.slot || s.frame > want.slot + 1)
            late.Add(p + "@" + std::to_string(s.frame) + "/" + std::to_string(want.slot));
        found[static_cast<size_t>(it->second)] = true;
    }
    // A picture with a negative firstFrame has no frame of its own in the expectation, so its
    // absence is no failure; if it does appear it is still held to order and slot.
    for (size_t k = 0; k < expected.shown.size(); ++k)
        if (!found[k] && expected.shown[k].firstFrame >= 0)
            missing.Add("p" + std::to_string(expected.shown[k].picture));
    for (const Findings* f : {&missing, &extra, &before, &late})
        if (f->count > 0)
            failures.push_back(o.name + ": " + f->Text());
    // The last picture must begin on the very last frame: in 150 frames at frame 149. An earlier
    // start means it was held.
    if (!o.seen.empty() && o.seen.back().frame + 1 != o.frames)
        failures.push_back(o.name + ": the last picture is not shown once");

    // The lines.
    static const std::regex afresh(R"(starts at its first key picture, record \d+: the (\d+) pictures)");
    static const std::regex afreshOne(R"(starts at its first key picture, record \d+: the picture before it)");
    static const std::regex keyless(R"(none of its (\d+) records is a key picture)");
    int named = 0;
    bool uncounted = false;
    bool stepBack = false, stepForward = false, moreSteps = false;
    for (const std::string& line : o.lines) {
        // The lines give pictures per recording, and their sum is compared with the rule's count.
        // A line for a single picture has no number to read, so it adds 1.
        named += CountIn(line, afresh) + CountIn(line, keyless) + (std::regex_search(line, afreshOne) ? 1 : 0);
        // Such a line stands for recordings not listed one by one, so the sum is then incomplete
        // and is not compared.
        uncounted = uncounted || line.find("more recordings start at their first key picture") != std::string::npos;
        stepBack = stepBack || line.find("clock steps back") != std::string::npos;
        stepForward = stepForward || line.find("clock steps forward") != std::string::npos;
        moreSteps = moreSteps || line.find("more step") != std::string::npos;
    }
    if (!uncounted && named != static_cast<int>(expected.unshown.size()))
        failures.push_back(o.name + ": the lines name " + std::to_string(named) + " pictures not shown, the rule leaves out " +
                           std::to_string(expected.unshown.size()));
    // A line about more steps may cover the one looked for, so it is accepted. Only steps back
    // must be named; a step forward without a line is no failure.
    if (expected.anyStepBack && !stepBack && !moreSteps)
        failures.push_back(o.name + ": no line names the step back of the clock");
    // This asks whether the clock stepped at all, not which way: a line for the wrong direction
    // passes if the rule knows of the other.
    if (!expected.anyStepBack && !expected.anyStepForward && !expected.stepsUnsure && (stepBack || stepForward))
        failures.push_back(o.name + ": a line names a step of the clock the clock never made");
    const std::string closing = o.lines.empty() ? "" : o.lines.back();
    const std::string frames = std::to_string(o.frames) + (o.frames == 1 ? " frame written" : " frames written");
    // Only the start of the line is fixed, with the frame count and both zeros, since nothing is
    // damaged. What follows is free, except that no picture may be counted as out of place.
    if (closing.rfind("Converting ended: " + frames + ", 0 damaged records skipped, 0 damaged pictures concealed", 0) != 0 ||
        closing.find("out of place") != std::string::npos)
        failures.push_back(o.name + ": closing line \"" + closing + "\"");
    return failures;
}

} // namespace

Verdict CheckLayout(const Layout& l, const fs::path& folder)
{
    Verdict v;
    // Everything below relies on this check: the stream lookup, the indexes into the stamps and
    // the file ranges.
    const std::string fault = LayoutFault(l);
    if (!fault.empty()) {
        v.text = "not a layout: " + fault;
        return v;
    }
    const Source& source = SourceOf(l.source);
    const std::vector<Expectation> alternatives = Expect(l, source.stored, source.codec);
    // With LUMO_SWEEP_RULE set, the expected pictures of each way go to standard error, also for
    // layouts that pass.
    if (std::getenv("LUMO_SWEEP_RULE"))
        for (size_t a = 0; a < alternatives.size(); ++a)
            for (const ShownPicture& p : alternatives[a].shown)
                std::fprintf(stderr, "rule %zu: p%d at %lld us, slot %d, frame %d\n", a, p.picture,
                             static_cast<long long>(p.timeUs), p.slot, p.firstFrame);
    const std::vector<fs::path> indexes = MakeRecording(l, source, folder);
    if (indexes.empty()) {
        v.text = "the recording could not be packed";
        return v;
    }
    const fs::path list = folder / "list.txt";
    {
        // The inner block closes the stream, so the list is completely written before a program
        // reads it.
        std::ofstream out(list);
        for (const fs::path& index : indexes)
            out << index.string() << "\n";
    }
    // The first way the rule goes, frame by frame: where to look for each frame's picture first.
    const Expectation& first = alternatives.front();
    // -1 marks a frame without a guess; Observe then searches for its picture.
    std::vector<int> expectedAt(static_cast<size_t>(first.frames), -1);
    for (const ShownPicture& p : first.shown)
        if (p.firstFrame >= 0)
            for (int f = p.firstFrame; f < first.frames && (expectedAt[static_cast<size_t>(f)] < 0 || f == p.firstFrame); ++f)
                expectedAt[static_cast<size_t>(f)] = p.picture;

    // Each program held to the way of the rule it fits best; both to the same one.
    std::vector<Observed> observed;
    // The programs run once, before the ways are compared, because their output does not depend on
    // which way is chosen.
    for (const std::string program : {"lumo2avi", "lumo2avi-switched"})
        observed.push_back(Observe(program, source, folder, list, expectedAt));
    std::vector<std::string> failures;
    size_t best = 0;
    for (size_t a = 0; a < alternatives.size(); ++a) {
        std::vector<std::string> judged;
        for (const Observed& o : observed) {
            judged.insert(judged.end(), o.faults.begin(), o.faults.end());
            const std::vector<std::string> more = Judge(alternatives[a], o);
            judged.insert(judged.end(), more.begin(), more.end());
        }
        // On equal counts the earlier way stays: 3, 1 and 1 failures choose way 1. A kind of
        // finding counts once however many pictures it lists.
        if (a == 0 || judged.size() < failures.size()) {
            failures = judged;
            best = a;
        }
    }
    v.passed = failures.empty();
    std::ostringstream text;
    if (!v.passed) {
        text << "layout: " << Recipe(l) << "\nreplay: " << ReplayCommand(l) << "\n";
        if (alternatives.size() > 1)
            text << "rule: " << alternatives.size() << " ways the rule may go; the nearest is way " << best << "\n";
        for (const std::string& n : alternatives[best].notes)
            text << "rule: " << n << "\n";
        // At most twelve failures are printed, though the choice above and the verdict use all of
        // them.
        for (size_t k = 0; k < failures.size() && k < 12; ++k)
            text << failures[k] << "\n";
    }
    v.text = text.str();
    return v;
}

} // namespace sweep
