/*
 * Checks the table from signal names to numbers, first through sample lookups and then over the
 * whole table. The whole-table checks copy the names and the values into vectors, so order and
 * distinctness are tested separately.
 */
#include "lib/periphery/SignalTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(SignalTypes, LookupsAndOrder)
{
    // The exact size makes an added or dropped name fail here, so this number changes with the
    // table.
    EXPECT_EQ(SignalTypeMap.size(), 73u);
    EXPECT_EQ(SignalTypeMap.at("AlarmInputHigh"), 68);
    EXPECT_EQ(SignalTypeMap.at("AlarmInputLow"), 69);
    EXPECT_EQ(SignalTypeMap.at("None"), 0xFF);
    EXPECT_EQ(SignalTypeMap.at("<eventid>"), 35);
    EXPECT_EQ(SignalTypeMap.at("RegionClick"), 80);
    EXPECT_EQ(SignalTypeMap.count("motion"), 0u);
    EXPECT_EQ(SignalTypeMap.count(""), 0u);

    // Bytewise order: the bracketed names come before the capitalised ones.
    std::vector<std::string> names;
    for (const auto& entry : SignalTypeMap)
        names.push_back(entry.first);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "<devicedescription>");
    EXPECT_EQ(names[18], "AlarmInput1");   // after the 18 bracketed names

    // Every named value is distinct, and no name reaches 20-23, 49, 50, 75, 76 or 79.
    std::vector<int> values;
    for (const auto& entry : SignalTypeMap)
        values.push_back(entry.second);
    // Both checks below need sorted values: adjacent_find sees only equal neighbours, and
    // binary_search requires order.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());
    for (int unused : {20, 21, 22, 23, 49, 50, 75, 76, 79})
        EXPECT_FALSE(std::binary_search(values.begin(), values.end(), unused)) << unused;
}

TEST(SignalTypes, CreateBuildsAFreshEqualTable)
{
    EXPECT_EQ(CreateSignalTypeMap(), SignalTypeMap);
}

}  // namespace
