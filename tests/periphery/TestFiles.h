/*
 * Gives the periphery tests a fresh path to write to and a way to read a file back byte for byte.
 */
#pragma once
// Scratch files of the periphery tests, under the build folder.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TestFiles.h"

using lumo_test::WriteFile;

inline std::string PeripheryScratch(const std::string& name)
{
    const auto dir = std::filesystem::path(LUMO_TEST_DATA_DIR) / "periphery";
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    // Clears what an earlier run left, so the returned path names nothing yet.
    std::filesystem::remove_all(path);
    return path.string();
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}
