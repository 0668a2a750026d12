/*
 * Keeps encoded test streams in a folder beside a text manifest, and vouches for a stream only
 * while both still match its recipe. Making a stream runs the recipe's command through the shell
 * and returns a manifest entry; the caller gathers the entries and writes the manifest. Asking for
 * a stream reads the manifest afresh, compares command and MD5, and gives either the path or an
 * exception that says how to make it again.
 */
#include "tests/references/ReferenceStreams.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "tests/e2e/Lumo2AviRunner.h"

namespace refs {

namespace fs = std::filesystem;

namespace {

// Writer and reader share these prefixes. The leading spaces set an entry's fields apart from its
// file name, which starts at the margin.
const char* const kMd5 = "  md5 ";
const char* const kMadeBy = "  made by ";
const char* const kCommand = "  command ";

fs::path ManifestFile() { return KeptStreamFolder() / "MANIFEST"; }

bool Starts(const std::string& line, const std::string& with) { return line.rfind(with, 0) == 0; }

std::string Replaced(std::string text, const std::string& what, const std::string& by)
{
    // The search goes on after the inserted text, so a replacement that contains `what` is not
    // replaced again.
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += by.size())
        text.replace(at, what.size(), by);
    return text;
}

// The recipe's command as the shell runs it: its output and the kept streams it reads in place.
std::string Runnable(const StreamRecipe& recipe, const fs::path& out)
{
    // "{out}" goes first, as the loop below takes whatever stands in braces for a kept stream's
    // name.
    std::string command = Replaced(recipe.command, "{out}", e2e::Quote(out.string()));
    for (size_t open; (open = command.find('{')) != std::string::npos;) {
        const size_t close = command.find('}', open);
        if (close == std::string::npos)
            break;
        const std::string file = command.substr(open + 1, close - open - 1);
        command.replace(open, close - open + 1, e2e::Quote((KeptStreamFolder() / file).string()));
    }
    return command;
}

std::string Versions(const std::vector<std::string>& packages)
{
    std::string text;
    for (const std::string& p : packages) {
        // A package dpkg does not know leaves the output empty, and is listed as "(not
        // installed)".
        std::string version = e2e::Shell("dpkg-query -W -f '${Version}' " + e2e::Quote(p) + " 2>/dev/null").output;
        text += (text.empty() ? "" : ", ") + p + " " + (version.empty() ? "(not installed)" : version);
    }
    return text;
}

} // namespace

fs::path KeptStreamFolder() { return fs::path(LUMO_SOURCE_DIR) / "tests" / "references" / "streams"; }

Manifest ReadManifest()
{
    Manifest manifest;
    // Without a manifest file the loop reads nothing and the manifest is empty, so every recipe
    // then has a fault.
    std::ifstream in(ManifestFile());
    std::string file;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // An unindented line opens an entry, and the indented ones after it fill that entry. Each
        // field is one line, so a command must not hold a line break.
        if (line[0] != ' ')
            file = line;
        else if (Starts(line, kMd5))
            manifest[file].md5 = line.substr(std::string(kMd5).size());
        else if (Starts(line, kMadeBy))
            manifest[file].encoders = line.substr(std::string(kMadeBy).size());
        else if (Starts(line, kCommand))
            manifest[file].command = line.substr(std::string(kCommand).size());
    }
    return manifest;
}

void WriteManifest(const Manifest& manifest)
{
    std::ostringstream out;
    out << "# The frame references' streams, each as its command made it once (\"{out}\": the file it\n"
           "# writes, \"{name}\": a stream of this folder it reads), with the encoders' Debian versions and\n"
           "# its MD5. Written by scripts/make-reference-streams; the test uses a stream only where its\n"
           "# command is the corpus's and its MD5 its file's.\n";
    for (const auto& [file, e] : manifest)
        out << "\n" << file << "\n" << kMd5 << e.md5 << "\n" << kMadeBy << e.encoders << "\n" << kCommand << e.command << "\n";
    std::ofstream(ManifestFile()) << out.str();
}

std::string Md5Of(const fs::path& file)
{
    const std::string out = e2e::Shell("md5sum " + e2e::Quote(file.string()) + " 2>/dev/null").output;
    return out.substr(0, out.find(' '));
}

// The checks run from cheapest to dearest and stop at the first that fails, so a file is hashed
// only when its entry, command and presence are in order.
std::optional<std::string> KeptStreamFault(const StreamRecipe& recipe, const Manifest& manifest)
{
    const fs::path path = KeptStreamFolder() / recipe.file;
    const auto entry = manifest.find(recipe.file);
    std::string fault;
    if (entry == manifest.end())
        fault = "the manifest has no entry for it";
    else if (entry->second.command != recipe.command)
        fault = "the corpus makes it with another command than the manifest's:\n  manifest: " + entry->second.command
                + "\n  corpus:   " + recipe.command;
    else if (!fs::exists(path))
        fault = "its file is missing";
    else if (const std::string md5 = Md5Of(path); md5 != entry->second.md5)
        fault = "its MD5 is " + md5 + ", the manifest's " + entry->second.md5;
    if (fault.empty())
        return std::nullopt;
    // Encoder versions are only reported, never compared: a newer encoder installed here is no
    // fault while command and MD5 agree.
    if (entry != manifest.end())
        fault += "\n(the kept file was made by " + entry->second.encoders + "; here: " + Versions(recipe.encoders) + ")";
    return "kept stream " + recipe.file + ": " + fault + "\nmake it with scripts/make-reference-streams " + recipe.file
           + " (which runs " + recipe.command + "), then scripts/update-references";
}

fs::path KeptStream(const StreamRecipe& recipe)
{
    if (const auto fault = KeptStreamFault(recipe, ReadManifest()))
        throw std::runtime_error(*fault);
    return KeptStreamFolder() / recipe.file;
}

ManifestEntry MakeKeptStream(const StreamRecipe& recipe)
{
    const fs::path path = KeptStreamFolder() / recipe.file;
    // The command writes beside the final name, e.g. "h264_b0.264.part1234.264", so a failed run
    // leaves the kept stream as it was. The extension is repeated at the end for tools that choose
    // the format by it.
    const fs::path part = path.string() + ".part" + std::to_string(::getpid()) + path.extension().string();
    const e2e::RunResult r = e2e::Shell(Runnable(recipe, part));
    // An exit status of 0 is not enough: the command must also have left its file.
    if (r.status != 0 || !fs::exists(part)) {
        fs::remove(part);
        throw std::runtime_error("could not make " + recipe.file + " by " + Runnable(recipe, part));
    }
    fs::rename(part, path);
    // The command is stored with its placeholders, as KeptStreamFault compares it with the
    // recipe's own text.
    return {Md5Of(path), Versions(recipe.encoders), recipe.command};
}

} // namespace refs
