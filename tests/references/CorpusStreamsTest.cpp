// The corpus's kept streams: one recipe for each name, each kept as its manifest says.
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

} // namespace
