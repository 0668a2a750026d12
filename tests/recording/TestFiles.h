#pragma once
// Files and recordings the recording tests share.
#include <cstdint>
#include <string>
#include <vector>

namespace RecordingTest {

// A fresh, empty folder under the build's test data folder, ending with '/'.
std::string FreshDir(const std::string& name);
std::vector<uint8_t> ReadAll(const std::string& fileName);
void WriteAll(const std::string& fileName, const std::vector<uint8_t>& bytes);
// n bytes that encode the record number, so a payload read from the wrong place shows.
std::vector<uint8_t> PayloadFor(int record, size_t n);
// TDateTime of ms milliseconds after 2024-01-01.
double AtMs(double ms);

}  // namespace RecordingTest
