/*
 * Looks at the target folder and the two file names before a recording is started, and returns the
 * first obstacle found as a sentence, creating and changing nothing.
 */
#include "tools/pack/OutputCheck.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/recording/IndexFile.h"

namespace Lumo::Pack {

std::optional<std::string> OutputRefusal(const std::string& baseName, const std::string& streamName)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(baseName).parent_path();
    std::error_code ec;
    // With an error code passed, a failed lookup gives false instead of throwing.
    if (!folder.empty() && !fs::is_directory(folder, ec))
        return "the output folder " + folder.string() + " does not exist (or is no folder)";
    const std::string shownFolder = folder.empty() ? std::string(".") : folder.string();
    // Creating a file in a folder takes both write and search permission on it.
    if (::access(shownFolder.c_str(), W_OK | X_OK) != 0)
        return "the output folder " + shownFolder + " cannot be written: " + std::strerror(errno);
    for (const std::string name : {std::string(::IndexFileName(baseName, streamName)), std::string(::DataFileName(baseName, streamName))}) {
        if (fs::is_directory(name, ec))
            return "cannot write " + name + ": a folder of that name is in its place";
    }
    return std::nullopt;
}

}  // namespace Lumo::Pack
