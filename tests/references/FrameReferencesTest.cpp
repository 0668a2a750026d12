// Each recording of the corpus converted by each program, on one processor (taskset -c 0), on
// two (taskset -c 0,1) and with every processor where that is more, against its reference in
// tests/references/expected: any change of a frame, a line or the exit status fails and says
// which, with the picture each new frame shows. With LUMO_UPDATE_REFERENCES set (as
// scripts/update-references sets it) the references are written anew instead, and each one
// that changes gets a report of what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <sched.h>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/references/Corpus.h"
#include "tests/references/FrameReference.h"
#include "tests/references/PictureJudge.h"

namespace fs = std::filesystem;

namespace {

const char* const kPrograms[] = {"lumo2avi", "lumo2avi-switched"};

// Uncompressed, a 1080p recording of 60 pictures writes 355 MB.
constexpr uint64_t kCapBytes = uint64_t {2} << 30;

bool Updating()
{
    const char* v = std::getenv("LUMO_UPDATE_REFERENCES");
    return v && *v && std::string(v) != "0";
}

fs::path ReferenceFile(const std::string& name, const std::string& program)
{
    return fs::path(LUMO_SOURCE_DIR) / "tests" / "references" / "expected" / (name + "." + program + ".txt");
}

fs::path UpdateFolder(const std::string& what)
{
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "references" / what;
    fs::create_directories(folder);
    return folder;
}

// The run's AVI file (the one file the run writes), or an empty path.
fs::path AviIn(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".avi")
            return entry.path();
    return {};
}

void RemoveAvis(const fs::path& folder)
{
    for (fs::path avi; !(avi = AviIn(folder)).empty();)
        fs::remove(avi);
}

// The runs each recording is converted by: the one the reference holds first.
struct Leg {
    std::string name;     // for the messages
    std::string before;   // before the program on its command line
};

// One processor, two, and every one where that is more than two, so that a machine of two and
// one of many run the same.
std::vector<Leg> Legs()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    std::vector<Leg> legs {{"on one processor (taskset -c 0)", "taskset -c 0"}};
    if (processors >= 2)
        legs.push_back({"on two processors (taskset -c 0,1)", "taskset -c 0,1"});
    if (processors > 2)
        legs.push_back({"with every processor (" + std::to_string(processors) + ")", ""});
    return legs;
}

struct LegRun {
    refs::Output output;
    fs::path avi;   // kept in the folder's own place for the run, or empty
};

// One conversion of the recordings; its AVI file is kept as <folder>/legs/<leg>.avi.
LegRun Convert(const std::vector<fs::path>& indexes, const fs::path& folder, const std::string& before, size_t leg)
{
    RemoveAvis(folder);
    const e2e::RunResult run = e2e::Convert(indexes, "uncompressed", before, kCapBytes);
    LegRun out;
    out.output.status = run.status;
    out.output.lines = refs::LinesWithoutFolder(run.errors, folder);
    if (const fs::path avi = AviIn(folder); !avi.empty()) {
        for (const std::string& md5 : refs::FrameDigests(avi))
            out.output.frames.push_back({md5});
        fs::create_directories(folder / "legs");
        out.avi = folder / "legs" / (std::to_string(leg) + ".avi");
        fs::rename(avi, out.avi);
    }
    return out;
}

std::string Title(const std::string& name, const std::string& program)
{
    return name + " through " + program + ". Each frame: its number, its MD5 (BGR as a player shows it), the picture "
           "it shows: pN own (the timing rule's), pN not pM (the rule's is M), pN (no rule stated), ~ below 30 dB. "
           "Written by scripts/update-references.";
}

void Update(const refs::Recording& recording, const std::string& program, const std::vector<LegRun>& runs)
{
    refs::Output one = runs.front().output;
    const fs::path& avi = runs.front().avi;
    const auto differing = std::find_if(runs.begin() + 1, runs.end(), [&](const LegRun& r) { return !r.output.SameAs(one); });
    const refs::Output& all = differing == runs.end() ? one : differing->output;
    const fs::path file = ReferenceFile(recording.name, program);
    std::optional<refs::Output> before;
    if (fs::exists(file))
        before = refs::Read(e2e::ReadText(file));
    one.processorsVary = differing != runs.end();
    std::ofstream(UpdateFolder("seen") / (recording.name + "." + program)) << "\n";
    // Judged again where the frames are the same only where a rule is stated, so that a rule
    // stated or changed shows in the references too (the nearest pictures alone cannot change).
    const bool same = before && before->SameAs(one) && before->processorsVary == one.processorsVary;
    std::optional<refs::Pictures> pictures;
    if (recording.pictures)
        pictures = recording.pictures();
    if (same && (!pictures || !pictures->rule))
        return;
    if (pictures)
        refs::JudgeFrames(one, *pictures, avi);
    const std::string text = refs::Write(one, Title(recording.name, program));
    if (before && fs::exists(file) && e2e::ReadText(file) == text)
        return;
    fs::create_directories(file.parent_path());
    std::ofstream out(file);
    out << text;
    ASSERT_TRUE(out.flush()) << "could not write " << file;

    std::ofstream report(UpdateFolder("report") / (recording.name + "." + program + ".txt"));
    report << "== " << recording.name << " through " << program << (before ? "" : ": new") << "\n";
    if (before)
        report << refs::Difference(*before, one, 1000);
    if (before && before->SameAs(one))
        report << refs::VerdictDifference(*before, one);
    if (one.processorsVary)
        report << "!! " << Legs()[static_cast<size_t>(differing - runs.begin())].name
               << " the run gives other output (the reference keeps one processor's):\n"
               << refs::Difference(one, all, 1000);
    else if (before && before->processorsVary)
        report << "every processor count now gives the same output\n";
}

class FrameReferences : public ::testing::TestWithParam<std::tuple<size_t, const char*>> {};

TEST_P(FrameReferences, AsTheReferenceHasThem)
{
    const refs::Recording& recording = refs::Corpus()[std::get<0>(GetParam())];
    const std::string program = std::get<1>(GetParam());
    ::setenv("LUMO_TEST_PROGRAM", program.c_str(), 1);

    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "references" / "runs" / program / recording.name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A kept stream that is not the recipe's fails the case once, naming the stream and the
    // command that makes it, before anything is converted.
    std::vector<fs::path> indexes;
    try {
        indexes = recording.make(folder);
    } catch (const std::exception& e) {
        FAIL() << recording.name << " could not be made: " << e.what();
    }

    const std::vector<Leg> legs = Legs();
    std::vector<LegRun> runs;
    for (size_t k = 0; k < legs.size(); ++k)
        runs.push_back(Convert(indexes, folder, legs[k].before, k));
    if (Updating()) {
        Update(recording, program, runs);
    } else {
        const fs::path file = ReferenceFile(recording.name, program);
        ASSERT_TRUE(fs::exists(file)) << file << " is missing: scripts/update-references writes it";
        const std::optional<refs::Output> want = refs::Read(e2e::ReadText(file));
        ASSERT_TRUE(want.has_value()) << file << " is not a reference file";
        for (size_t k = 0; k < runs.size(); ++k) {
            if (k > 0 && want->processorsVary)
                continue;
            refs::Output& got = runs[k].output;
            if (got.SameAs(*want))
                continue;
            // The new frames judged as the update judges them: whether they are mended or broken.
            if (recording.pictures)
                refs::JudgeFrames(got, recording.pictures(), runs[k].avi);
            ADD_FAILURE() << legs[k].name << ", against " << file << ":\n" << refs::Difference(*want, got);
        }
    }
    // LUMO_KEEP_RUNS keeps the recording and its AVIs for a look at what changed.
    if (!std::getenv("LUMO_KEEP_RUNS"))
        fs::remove_all(folder);
}

std::vector<size_t> Recordings()
{
    std::vector<size_t> v;
    for (size_t k = 0; k < refs::Corpus().size(); ++k)
        v.push_back(k);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FrameReferences,
                         ::testing::Combine(::testing::ValuesIn(Recordings()), ::testing::ValuesIn(kPrograms)),
                         [](const ::testing::TestParamInfo<FrameReferences::ParamType>& info) {
                             std::string program = std::get<1>(info.param);
                             std::replace(program.begin(), program.end(), '-', '_');
                             return refs::Corpus()[std::get<0>(info.param)].name + "_" + program;
                         });

} // namespace
