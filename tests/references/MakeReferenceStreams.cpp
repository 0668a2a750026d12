// Makes the corpus's kept streams by their recipes into tests/references/streams and writes its
// MANIFEST (scripts/make-reference-streams runs it). With no argument: each stream whose file,
// command or MD5 is not the manifest's; with names: those; with --all: every one. Files and
// entries of streams the corpus no longer declares are taken away.
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "tests/references/Corpus.h"

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::set<std::string> asked;
    bool all = false;
    for (int k = 1; k < argc; ++k) {
        if (std::string(argv[k]) == "--all")
            all = true;
        else
            asked.insert(argv[k]);
    }
    try {
        refs::Manifest manifest = refs::ReadManifest();
        refs::Manifest kept;
        std::set<std::string> declared;
        for (const refs::StreamRecipe& recipe : refs::CorpusStreams()) {
            if (!declared.insert(recipe.file).second)
                continue;
            const bool make = all || asked.count(recipe.file) > 0
                              || (asked.empty() && refs::KeptStreamFault(recipe, manifest).has_value());
            if (make) {
                std::cout << "making " << recipe.file << ": " << recipe.command << std::endl;
                kept[recipe.file] = refs::MakeKeptStream(recipe);
                manifest[recipe.file] = kept[recipe.file];
            } else if (manifest.count(recipe.file)) {
                kept[recipe.file] = manifest[recipe.file];
            }
        }
        for (const std::string& name : asked)
            if (!declared.count(name))
                std::cerr << "make-reference-streams: the corpus declares no stream " << name << "\n";
        for (const auto& entry : fs::directory_iterator(refs::KeptStreamFolder())) {
            const std::string name = entry.path().filename().string();
            if (name != "MANIFEST" && !declared.count(name)) {
                std::cout << "taking away " << name << " (no longer in the corpus)" << std::endl;
                fs::remove(entry.path());
            }
        }
        refs::WriteManifest(kept);
    } catch (const std::exception& e) {
        std::cerr << "make-reference-streams: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
