// Each recording of the corpus converted by each program, on one processor (taskset -c 0) and
// with every processor, against its reference in tests/references/expected: any change of a
// frame, a line or the exit status fails and says which. With LUMO_UPDATE_REFERENCES set (as
// scripts/update-references sets it) the references are written anew instead, and each one
// that changes gets a report of what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <fstream>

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

// One conversion of the recordings; its AVI file stays in the folder.
refs::Output Convert(const std::vector<fs::path>& indexes, const fs::path& folder, const std::string& before)
{
    RemoveAvis(folder);
    const e2e::RunResult run = e2e::Convert(indexes, "uncompressed", before, kCapBytes);
    refs::Output out;
    out.status = run.status;
    out.lines = refs::LinesWithoutFolder(run.errors, folder);
    const fs::path avi = AviIn(folder);
    for (const std::string& md5 : avi.empty() ? std::vector<std::string> {} : refs::FrameDigests(avi))
        out.frames.push_back({md5});
    return out;
}

std::string Title(const std::string& name, const std::string& program)
{
    return name + " through " + program + ". Each frame: its number, its MD5 (BGR as a player shows it), the picture "
           "it shows: pN own (the timing rule's), pN not pM (the rule's is M), pN (no rule stated), ~ below 30 dB. "
           "Written by scripts/update-references.";
}

void Update(const refs::Recording& recording, const std::string& program, refs::Output one, const refs::Output& all,
            const fs::path& avi)
{
    const fs::path file = ReferenceFile(recording.name, program);
    std::optional<refs::Output> before;
    if (fs::exists(file))
        before = refs::Read(e2e::ReadText(file));
    one.processorsVary = !all.SameAs(one);
    std::ofstream(UpdateFolder("seen") / (recording.name + "." + program)) << "\n";
    if (before && before->SameAs(one) && before->processorsVary == one.processorsVary)
        return;
    if (recording.pictures)
        refs::JudgeFrames(one, recording.pictures(), avi);
    fs::create_directories(file.parent_path());
    std::ofstream out(file);
    out << refs::Write(one, Title(recording.name, program));
    ASSERT_TRUE(out.flush()) << "could not write " << file;

    std::ofstream report(UpdateFolder("report") / (recording.name + "." + program + ".txt"));
    report << "== " << recording.name << " through " << program << (before ? "" : ": new") << "\n";
    if (before)
        report << refs::Difference(*before, one, 1000);
    if (one.processorsVary)
        report << "!! with every processor the run gives other output (the reference keeps one processor's):\n"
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

    const refs::Output all = Convert(indexes, folder, "");
    const refs::Output one = Convert(indexes, folder, "taskset -c 0");
    if (Updating()) {
        Update(recording, program, one, all, AviIn(folder));
    } else {
        const fs::path file = ReferenceFile(recording.name, program);
        ASSERT_TRUE(fs::exists(file)) << file << " is missing: scripts/update-references writes it";
        const std::optional<refs::Output> want = refs::Read(e2e::ReadText(file));
        ASSERT_TRUE(want.has_value()) << file << " is not a reference file";
        EXPECT_TRUE(one.SameAs(*want)) << "on one processor (taskset -c 0), against " << file << ":\n"
                                       << refs::Difference(*want, one);
        if (!want->processorsVary) {
            EXPECT_TRUE(all.SameAs(*want)) << "with every processor, against " << file << ":\n"
                                           << refs::Difference(*want, all);
        }
    }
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
