// The program fills the library's signal-type table and constants while it starts, before its
// main runs: a preloaded probe reads them in place of main.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "Lumo2AviRunner.h"

namespace {

TEST(Startup, SignalTypeTableAndConstantsAreFilledBeforeMain)
{
    const e2e::RunResult run =
        e2e::Shell("LD_PRELOAD=" + e2e::Quote(LUMO_STARTUP_PROBE) + " " + e2e::Quote(e2e::ProgramPath()));
    ASSERT_EQ(run.status, 0) << run.output;
    std::map<std::string, std::string> seen;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        seen[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    const std::map<std::string, std::string> want = {
        {"entries", "73"}, {"AlarmInputHigh", "68"}, {"AlarmInputLow", "69"}, {"None", "255"},
        {"<eventid>", "35"}, {"RegionClick", "80"}, {"MissedText", "MISSED"}, {"UnknownText", "UNKNOWN"},
    };
    for (const auto& [name, value] : want)
        EXPECT_EQ(seen[name], value) << name;
}

}  // namespace
