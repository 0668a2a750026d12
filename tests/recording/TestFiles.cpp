/*
 * Gives the recording tests an emptied folder, payloads recomputable from the record number, and
 * times counted from one fixed day.
 */
#include "tests/recording/TestFiles.h"

#include <filesystem>

#include "platform/vcl/DateTime.h"

namespace RecordingTest {

std::string FreshDir(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(LUMO_TEST_DATA_DIR) / "recording" / name;
    // A second call with the same name deletes the first one's files.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}


std::vector<uint8_t> PayloadFor(int record, size_t n)
{
    std::vector<uint8_t> p(n);
    // The i >> 8 term keeps 256-byte stretches from repeating; record 1 starts 31, 38, and records
    // 256 apart get equal bytes.
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(record * 31 + i * 7 + (i >> 8));
    return p;
}

double AtMs(double ms)
{
    // Val counts days, so 43200000 ms adds 0.5.
    return EncodeDate(2024, 1, 1).Val + ms / MSecsPerDay;
}

}  // namespace RecordingTest
