#pragma once
// One layout of the sweep: a recording cut from a kept stream as a recorder writes it, its clock
// and its files. Every time is in whole microseconds, so that the rule the sweep checks against
// takes them exactly as the program's grid does.
//
// A layout reads and writes as one line, its recipe, so that a failure names what to replay:
//   sweep_h264_b16_normal n=150 stamps=display interval=40000 rates=60:33333 jitter=0
//   cuts=60,90 left=1 events=back@60:210000,forward@100:3600000000,repeat@30,nodate@40+5
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// What a record's time is: when it arrived, pictures in the order they are stored, or when its
// picture is shown (as RTP time stamps and a container's pictures carry it).
enum class Stamps : uint8_t { Stored, Display };

enum class EventKind : uint8_t {
    Back,      // the clock set back by `us` from record `at` on
    Forward,   // ... set forward
    Repeat,    // record `at` carries the time of the record before it
    NoDate,    // records [at, at + length) carry no date (a clock reset to 0), then the clock is right
};

struct ClockEvent {
    EventKind kind = EventKind::Back;
    int at = 0;          // a record of the whole stream, in stored order
    int64_t us = 0;      // Back, Forward
    int length = 0;      // NoDate

    bool operator==(const ClockEvent&) const = default;
};

// From record `at` on, the camera records a picture every `intervalUs`.
struct RateChange {
    int at = 0;
    int64_t intervalUs = 0;

    bool operator==(const RateChange&) const = default;
};

struct Layout {
    std::string source;              // a kept stream (refs::SweepSources)
    int pictures = 0;                // its first pictures in stored order, one record each
    Stamps stamps = Stamps::Stored;
    int64_t intervalUs = 40000;      // between the camera's pictures
    std::vector<RateChange> rates;   // ascending: a camera whose rate changes
    int64_t jitterUs = 0;            // each arrival time off by up to this, either way
    uint64_t jitterSeed = 0;
    std::vector<int> cuts;           // records that begin a file, ascending, inside (0, pictures)
    int leftOut = -1;                // the file (counted from 0) not chosen
    std::vector<ClockEvent> events;  // ascending by record

    bool operator==(const Layout&) const = default;
};

std::string Recipe(const Layout& layout);
// nullopt where the text is no recipe.
std::optional<Layout> ParseRecipe(const std::string& text);

// The files of the layout: [first, first + count) of its records, each.
struct File {
    int first = 0;
    int count = 0;
};
std::vector<File> Files(const Layout& layout);

} // namespace sweep
