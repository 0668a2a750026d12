// The record times waiting in a decoder: which time each picture that comes out takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/video/PictureTimes.h"

namespace {

// One record into the decoder and what came of it: 'p' a picture, '-' none, 'r' refused;
// 'd' a picture drained after the records ended (no record goes in), 'e' the decoder emptied.
struct Step {
    char what;
    double time;   // of the record (unused for 'd' and 'e')
};

struct Case {
    std::string name;
    size_t maxHeld;
    std::vector<Step> steps;
    std::vector<double> taken;   // the times of the pictures, in the order they came
};

TEST(PictureTimes, EachPictureTakesItsOwnRecordsTime)
{
    const Case cases[] = {
        {"no delay", 0, {{'p', 1}, {'p', 2}, {'p', 3}}, {1, 2, 3}},
        {"no delay, a record without picture shifts nothing", 0, {{'p', 1}, {'-', 2}, {'p', 3}}, {1, 3}},
        {"no delay, the first record gives nothing", 0, {{'-', 1}, {'p', 2}, {'p', 3}}, {2, 3}},
        {"one behind, drained", 1, {{'-', 1}, {'p', 2}, {'p', 3}, {'d', 0}, {'e', 0}}, {1, 2, 3}},
        // Decode order I0 P3 B1 B2 P6 B4 B5 with its records at 1..7: the pictures come
        // I0 B1 B2 P3 B4 B5 P6 and take the times in ascending order.
        {"B pictures reordered",
         1,
         {{'-', 1}, {'p', 2}, {'p', 3}, {'p', 4}, {'p', 5}, {'p', 6}, {'p', 7}, {'d', 0}},
         {1, 2, 3, 4, 5, 6, 7}},
        {"one behind, a damaged record under way", 1, {{'-', 1}, {'p', 2}, {'-', 3}, {'p', 4}, {'d', 0}},
         {1, 2, 4}},
        {"one behind, damaged records before the first key picture",
         1,
         {{'-', 1}, {'-', 2}, {'-', 3}, {'-', 4}, {'p', 5}, {'p', 6}, {'d', 0}},
         {4, 5, 6}},
        {"refused records keep no time", 1, {{'r', 1}, {'-', 2}, {'r', 3}, {'p', 4}, {'d', 0}}, {2, 4}},
        {"a reordering buffer of two", 16, {{'-', 10}, {'-', 20}, {'p', 30}, {'p', 40}, {'d', 0}, {'d', 0}},
         {10, 20, 30, 40}},
        {"two pictures for one record take the time before again", 1, {{'-', 1}, {'p', 2}, {'d', 0}, {'d', 0}},
         {1, 2, 2}},
        {"emptied between two series", 1,
         {{'-', 1}, {'p', 2}, {'d', 0}, {'e', 0}, {'-', 5}, {'-', 6}, {'p', 7}, {'d', 0}},
         {1, 2, 6, 7}},
    };
    for (const Case& c : cases) {
        TPictureTimes times(c.maxHeld);
        std::vector<double> taken;
        for (const Step& s : c.steps) {
            switch (s.what) {
            case 'p': times.Fed(s.time); taken.push_back(times.Taken()); break;
            case '-': times.Fed(s.time); times.Missed(); break;
            case 'r': times.Fed(s.time); times.Refused(); break;
            case 'd': taken.push_back(times.Taken()); break;
            case 'e': times.Clear(); break;
            }
        }
        EXPECT_EQ(taken, c.taken) << c.name;
    }
}

} // namespace
