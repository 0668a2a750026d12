// The open dialog's filter in FLTK's words, for the desktop's dialog: FLTK's matching lists the
// names ours lists, and of the others only names that differ from them in the case of a small
// letter of the pattern.
#include <gtest/gtest.h>

#include <FL/filename.H>
#include <fnmatch.h>
#include <string>
#include <vector>

#include "platform/gui/DesktopFileDialog.h"

namespace {

struct FilterCase {
    const char* name;
    std::string description;
    std::vector<std::string> patterns;
    std::string filter;                 // as FLTK takes it
    std::vector<std::string> listed;    // by both
    std::vector<std::string> refused;   // by both
    std::vector<std::string> lenient;   // by FLTK only
};

class DesktopFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DesktopFilterTest, ListsWhatOurDialogLists)
{
    const FilterCase& c = GetParam();
    TFileChooserSetup setup;
    setup.description = c.description;
    setup.patterns = c.patterns;
    const std::string filter = DesktopFilter(setup);
    EXPECT_EQ(filter, c.filter);
    const std::string pattern = filter.substr(filter.find('\t') + 1);
    for (const std::string& name : c.listed) {
        EXPECT_TRUE(setup.Lists(name)) << name;
        EXPECT_TRUE(fl_filename_match(name.c_str(), pattern.c_str())) << name;
    }
    for (const std::string& name : c.refused) {
        EXPECT_FALSE(setup.Lists(name)) << name;
        EXPECT_FALSE(fl_filename_match(name.c_str(), pattern.c_str())) << name;
    }
    for (const std::string& name : c.lenient) {
        EXPECT_FALSE(setup.Lists(name)) << name;
        EXPECT_TRUE(fl_filename_match(name.c_str(), pattern.c_str())) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, DesktopFilterTest,
    ::testing::Values(
        FilterCase { "video_index", "LUMO Video Files", { "*.Video.index" }, "LUMO Video Files\t*.[V]ideo.index",
                     { "cam.Video.index", "a b.Video.index" },
                     { "cam.video.index", "cam.Video.data", "cam.Video.index.part" },
                     { "cam.Video.INDEX", "cam.VIDEO.index" } },
        FilterCase { "several", "Texts", { "*.Video.index", "*.txt" }, "Texts\t{*.[V]ideo.index|*.txt}",
                     { "cam.Video.index", "list.txt" }, { "cam.video.index", "list.text" }, { "list.TXT" } },
        // Characters FLTK's filter reads otherwise stand for any one character; a description
        // loses its brackets, which FLTK would read as the pattern's.
        FilterCase { "fltk_characters", "Some (odd) names", { "a(b),{c}|d" }, "Some odd names\ta?b???c??d",
                     { "a(b),{c}|d" }, { "a(b),{c}|e" }, { "axbxx{c}xd", "axbxx}c{xd" } }),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

} // namespace
