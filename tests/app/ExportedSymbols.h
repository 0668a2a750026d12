#pragma once
// The names a program exports: the defined entries of its dynamic symbol table, demangled.
#include <filesystem>
#include <set>
#include <string>

namespace exports {

// Reads a 64-bit little-endian ELF file. Throws std::runtime_error when the file cannot be
// read or is not such a file, or when its dynamic symbol table lies outside the file.
std::set<std::string> DefinedDynamicSymbols(const std::filesystem::path& program);

}  // namespace exports
