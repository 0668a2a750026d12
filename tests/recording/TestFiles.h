#pragma once
// Files and recordings the recording tests share.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"

namespace RecordingTest {

using Bytes = std::vector<uint8_t>;

// A little-endian number in a file's bytes, as the recording files hold them.
template <typename T>
T Get(const Bytes& b, size_t at)
{
    T v {};
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

template <typename T>
void Put(Bytes& b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}

// A fresh, empty folder under the build's test data folder, ending with '/'.
std::string FreshDir(const std::string& name);
using lumo_test::ReadFile;
using lumo_test::WriteFile;
// n bytes that encode the record number, so a payload read from the wrong place shows.
std::vector<uint8_t> PayloadFor(int record, size_t n);
// TDateTime of ms milliseconds after 2024-01-01.
double AtMs(double ms);

}  // namespace RecordingTest
