// The corpus's kept streams: one recipe for each name, each kept as its manifest says, and the
// numbers the left-out files' layout relies on.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/references/Corpus.h"

namespace fs = std::filesystem;

namespace {

TEST(CorpusStreams, NoNameHasTwoRecipes)
{
    std::map<std::string, std::set<std::string>> commands;
    for (const refs::StreamRecipe& r : refs::CorpusStreams())
        commands[r.file].insert(r.command);
    for (const auto& [file, made] : commands) {
        std::string listed;
        for (const std::string& c : made)
            listed += "\n  " + c;
        EXPECT_EQ(made.size(), 1u) << file << " is declared with " << made.size() << " recipes:" << listed;
    }
}

// Every fault at once, each with the command that makes the stream: one failure for a new
// encoder or a changed recipe, not one for each case that uses the stream.
TEST(CorpusStreams, AreKeptAsTheManifestSays)
{
    const refs::Manifest manifest = refs::ReadManifest();
    std::set<std::string> seen;
    for (const refs::StreamRecipe& r : refs::CorpusStreams())
        if (seen.insert(r.file).second)
            if (const auto fault = refs::KeptStreamFault(r, manifest))
                ADD_FAILURE() << *fault;
    for (const auto& [file, entry] : manifest)
        EXPECT_TRUE(seen.count(file)) << "the manifest keeps " << file
                                      << ", which the corpus no longer declares: scripts/make-reference-streams takes it away";
}

// ffmpeg's trace of one slice header element of each picture, in stored order.
std::vector<long> Traced(const fs::path& stream, const std::string& element)
{
    const e2e::RunResult r = e2e::Shell("ffmpeg -nostdin -f h264 -i " + e2e::Quote(stream.string())
                                        + " -c copy -bsf:v trace_headers -f null - 2>&1");
    std::vector<long> values;
    std::istringstream lines(r.output);
    const std::string key = " " + element + " ";
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.rfind(" = ");
        if (line.find("trace_headers") != std::string::npos && line.find(key) != std::string::npos && eq != std::string::npos)
            values.push_back(std::stol(line.substr(eq + 3)));
    }
    return values;
}

// The left-out files' layout: files of 50 pictures (a group of pictures) cut at stored picture
// 25 of each group, 75 to 124 left out. x264's numbers go on across the gap both ways: the first
// picture after the gap (125) has the numbers of the one the left-out file began with (75), and
// the first file's first (25) those of the picture after the last file (175).
TEST(CorpusStreams, LeftOutFilesNumbersGoOnAcrossTheGap)
{
    const auto recipe = std::find_if(refs::CorpusStreams().begin(), refs::CorpusStreams().end(),
                                     [](const refs::StreamRecipe& r) { return r.file == "camera_200.264"; });
    ASSERT_NE(recipe, refs::CorpusStreams().end());
    const fs::path stream = refs::KeptStream(*recipe);
    for (const char* element : {"frame_num", "pic_order_cnt_lsb"}) {
        SCOPED_TRACE(element);
        const std::vector<long> values = Traced(stream, element);
        ASSERT_EQ(values.size(), 200u);
        EXPECT_EQ(values[125], values[75]);
        EXPECT_EQ(values[25], values[175]);
        EXPECT_NE(values[125], values[100]);   // cut inside a group, not where the numbers start again
    }
}

} // namespace
