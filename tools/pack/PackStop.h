#pragma once
// Why lumo-pack stops before packing, and with which exit status: 1 for a usage error (an option
// value that is none, or one that packs no picture or no date), 2 for a refused input, an output
// that cannot be written there, or reading or writing that failed.
#include <cstdio>
#include <string>

namespace Lumo::Pack {

struct TPackStop {
    int status = 1;
    std::string why;   // one line, without the program's name
};

inline TPackStop UsageError(std::string why) { return {1, std::move(why)}; }
inline TPackStop Failure(std::string why) { return {2, std::move(why)}; }

// A line on standard error of what is packed, or why nothing is.
inline void Tell(const std::string& line) { std::fprintf(stderr, "lumo-pack: %s\n", line.c_str()); }

}  // namespace Lumo::Pack
