/*
 * Checks how TVersion turns version text into its display string, and that a default-constructed
 * one carries the project's major and minor numbers.
 */
#include <gtest/gtest.h>

#include "app/Version.h"

namespace {

TEST(VersionTest, ShowsTheBuildNumberOnlyWithoutARelease)
{
    // A nonzero third number hides the fourth, missing numbers count as zero, and 70000 wraps to
    // 70000 - 65536 = 4464.
    struct Case {
        const char* fileVersion;
        const char* text;
    } cases[] = {
        { "1.2.5.1", "1.2.5" },
        { "3.0.0.0", "3.0.0.0" },
        { "1.2.0.7", "1.2.0.7" },
        { "", "0.0.0.0" },
        { "2.1", "2.1.0.0" },
        { "70000.1.1.1", "4464.1.1" },   // each number is a 16-bit half
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileVersion);
        EXPECT_EQ(TVersion(c.fileVersion).versionString, c.text);
    }
}

TEST(VersionTest, TheProgramCarriesTheProjectVersion)
{
    const TVersion version;
    EXPECT_EQ(version.major, LUMO_PROJECT_VERSION_MAJOR);
    EXPECT_EQ(version.minor, LUMO_PROJECT_VERSION_MINOR);
    // Empty version text gives this same string in the table above.
    EXPECT_NE(version.versionString, "0.0.0.0");
}

} // namespace
