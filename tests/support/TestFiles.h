#pragma once
// Test files shared by the test folders: the test-data folder, files read and written whole, commands
// whose output is made once and cached there, and PSNR.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace lumo_test {

#ifdef LUMO_SOURCE_DIR
// A file of the source tree, by its folder from the top and its name.
inline std::string SourceFile(const char* folder, const char* name = "")
{
    // Appended piece by piece: GCC 12 warns wrongly (-Warray-bounds) on the chained form.
    std::string path = LUMO_SOURCE_DIR;
    path += '/';
    path += folder;
    path += name;
    return path;
}
#endif

// <test data>/<area>, made when missing.
inline std::string DataDir(const std::string& area)
{
    // Appended piece by piece: GCC 12 warns wrongly (-Warray-bounds) on the chained form.
    std::string dir = LUMO_TEST_DATA_DIR;
    dir += '/';
    dir += area;
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    // In blocks: a character at a time takes seconds over the raw pictures of an HD stream.
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(path, ec); !ec)
        bytes.reserve(size);
    uint8_t block[1 << 16];
    while (f.read(reinterpret_cast<char*>(block), sizeof block) || f.gcount() > 0)
        bytes.insert(bytes.end(), block, block + f.gcount());
    return bytes;
}

// Writes the bytes as the whole file; false when they could not all be written.
inline bool WriteFile(const std::string& path, std::span<const uint8_t> bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    return !f.fail();
}
inline bool WriteFile(const std::string& path, std::string_view bytes)
{
    return WriteFile(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Runs a command line with its output discarded; true when it exited with 0.
inline bool RunQuiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// What a command line writes to its standard output (its errors discarded).
inline std::string CommandOutput(const std::string& cmd)
{
    std::string out;
    std::FILE* pipe = ::popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return out;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

// True when the file is there and not empty.
inline bool NonEmptyFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::file_size(path, ec) > 0 && !ec;
}

// Makes `path` once: the command line command(tmp) writes a temporary file, which is put in
// place only on success, so that an interrupted run leaves nothing half-made behind. The
// temporary name is the process's own: tests running side by side may make the same material
// at the same time. The first one made stays (encoders need not give the same bytes twice, and
// what was derived from the first must stay true of it). An empty file counts as missing.
// False when the command failed.
template <class Command>
bool MakeOnce(const std::string& path, Command command)
{
    if (NonEmptyFile(path))
        return true;
    const std::string tmp =
        path + ".tmp" + std::to_string(::getpid()) + std::filesystem::path(path).extension().string();
    std::error_code ec;
    if (std::system(command(tmp).c_str()) != 0) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    // The first complete file stays: another test of the run may be reading it already. Only an
    // empty leftover gives way, replaced in one step, so the name never stands empty or missing.
    bool placed = ::link(tmp.c_str(), path.c_str()) == 0;
    if (!placed && errno == EEXIST)
        placed = NonEmptyFile(path) || ::rename(tmp.c_str(), path.c_str()) == 0;
    std::filesystem::remove(tmp, ec);
    return placed;
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        se += d * d;
    }
    if (se == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

} // namespace lumo_test
