// Debug lines reach standard error only when LUMO2AVI_DEBUG asks for them; the program's own
// messages always do.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win32/Win32.h"

namespace {

TEST(DebugLines, ShownOnlyWhenTheSettingAsksForThem)
{
    // The setting changes within one process, from off to on, so a value remembered from the first
    // call would fail the later rows. "yes" shows that "1" is not the only value that turns the
    // lines on.
    const struct {
        const char* value;   // nullptr: unset
        bool shown;
    } cases[] = { { nullptr, false }, { "", false }, { "0", false }, { "1", true }, { "yes", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv(kDebugLinesSetting, c.value, 1);
        else
            ::unsetenv(kDebugLinesSetting);
        ::testing::internal::CaptureStderr();
        OutputDebugTrace("[h264 @ 0x1] No start code is found.");
        OutputDebugStringA("Converting ended: 1 frame written, 0 damaged records skipped");
        // This also ends the capture, so it comes before the checks, whose failure messages then
        // reach the real standard error.
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(DebugLinesShown(), c.shown);
        // Each call ends its text with a newline that the caller did not pass.
        EXPECT_EQ(errors, std::string(c.shown ? "[h264 @ 0x1] No start code is found.\n" : "")
                              + "Converting ended: 1 frame written, 0 damaged records skipped\n");
    }
    ::unsetenv(kDebugLinesSetting);
}

} // namespace
