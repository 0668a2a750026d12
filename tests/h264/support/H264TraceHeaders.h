#pragma once
// The values of one syntax element as ffmpeg's trace_headers filter reads them from a stream, in
// stream order: what a test's encoder options really wrote. The trace is cached beside the stream.
#include <fstream>
#include <string>
#include <vector>

#include "tests/h264/support/H264Material.h"

namespace h264_test {

inline std::vector<long> TracedValues(const std::string& stream, const std::string& element)
{
    const std::string trace = stream + ".trace.txt";
    const bool made = lumo_test::MakeOnce(trace, [&](const std::string& tmp) {
        return "ffmpeg -nostdin -i " + stream + " -c copy -bsf:v trace_headers -f null - 2>" + tmp;
    });
    std::vector<long> values;
    if (!made)
        return values;
    std::ifstream in(trace);
    const std::string key = " " + element + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.find("trace_headers") == std::string::npos || line.find(key) == std::string::npos)
            continue;
        const size_t eq = line.rfind(" = ");
        if (eq != std::string::npos)
            values.push_back(std::stol(line.substr(eq + 3)));
    }
    return values;
}

} // namespace h264_test
