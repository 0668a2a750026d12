// The compressor choice: the installed dialog, or LUMO2AVI_COMPRESSOR without one, and what
// AVISaveOptions makes of it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/avifile/AviFile.h"
#include "platform/avifile/CompressorDialog.h"

namespace {

// The choice has two process-wide inputs, the installed dialog and the environment variable. Both
// are cleared before and after each test, so that no test sees what an earlier one or the calling
// shell left behind.
class CompressorChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCompressorDialog({});
        ::unsetenv("LUMO2AVI_COMPRESSOR");
    }
    void TearDown() override
    {
        // A dialog installed by a test may hold references to locals of the test body, which are
        // gone by now, so it must not stay installed.
        SetCompressorDialog({});
        ::unsetenv("LUMO2AVI_COMPRESSOR");
    }
};

// Gives -1 for a name that is not offered. Real defaults lie in 0..100, so a misspelt name in a
// table makes the comparison fail instead of matching by chance.
int DefaultQualityOf(const std::string& name)
{
    for (const TCompressorOption& option : AviCompressorOptions())
        if (option.shortName == name)
            return option.defaultQuality;
    return -1;
}

TEST_F(CompressorChoiceTest, OffersTheFiveCompressorsUncompressedFirst)
{
    std::vector<std::string> names;
    for (const TCompressorOption& option : AviCompressorOptions()) {
        names.push_back(option.shortName);
        EXPECT_FALSE(option.displayName.empty());
        EXPECT_GE(option.defaultQuality, 0);
        EXPECT_LE(option.defaultQuality, 100);
    }
    // Comparing the whole list catches a compressor that is added, missing or out of order, not
    // only a wrong name.
    EXPECT_EQ(names, (std::vector<std::string>{"uncompressed", "mjpeg", "ffv1", "mpeg4", "h264"}));
}

// A refused value and "cancel" look the same here: both give false. The difference shows in
// CompressorEnvironmentError, which the next test checks.
TEST_F(CompressorChoiceTest, EnvironmentDecidesWithoutDialog)
{
    struct Case {
        const char* value;  // nullptr: unset
        bool chosen;
        const char* name;
        int quality;        // -1: the option's default
    };
    const Case cases[] = {
        {nullptr, true, "uncompressed", -1},
        {"", true, "uncompressed", -1},
        {"mjpeg", true, "mjpeg", -1},
        {"ffv1", true, "ffv1", -1},
        {"mpeg4:40", true, "mpeg4", 40},
        {"h264:0", true, "h264", 0},
        {"h264:100", true, "h264", 100},
        {"h264:250", false, "", 0},
        {"mjpeg:101", false, "", 0},
        {"mjpeg:-1", false, "", 0},
        {"mjpeg:+5", false, "", 0},
        {"mjpeg:", false, "", 0},
        {"cancel", false, "", 0},
        {"divx", false, "", 0},
        {"mjpeg:abc", false, "", 0},
        {"MJPEG", false, "", 0},
        // Blanks around the value are no part of it; within it they are.
        {" mjpeg:50 ", true, "mjpeg", 50},
        {"\tffv1\n", true, "ffv1", -1},
        {"  ", true, "uncompressed", -1},
        {" cancel ", false, "", 0},
        {"mjpeg: 50", false, "", 0},
        {"mjpeg :50", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("LUMO2AVI_COMPRESSOR", c.value, 1);
        else
            ::unsetenv("LUMO2AVI_COMPRESSOR");
        // Made anew for each row, so that a name or quality from the row before cannot pass for
        // this row's result.
        TCompressorChoice choice;
        ASSERT_EQ(ChooseCompressor(choice), c.chosen);
        if (c.chosen) {
            EXPECT_EQ(choice.shortName, c.name);
            // The test is for >= 0 because 0 is a real quality: "h264:0" expects 0, while "ffv1"
            // carries -1 and expects the default from the option list.
            EXPECT_EQ(choice.quality, c.quality >= 0 ? c.quality : DefaultQualityOf(c.name));
        }
    }
}

// "cancel" is a valid answer and so gives no message, although it makes ChooseCompressor return
// false. A known name in the wrong case gets a hint about small letters, and a value with blanks
// inside gets one about blanks.
TEST_F(CompressorChoiceTest, EnvironmentErrorNamesTheWrongValue)
{
    const struct {
        const char* value;
        // Only a piece of the message, looked for anywhere in it, so the rest of the wording may
        // change without breaking the row.
        const char* error;   // empty: nothing wrong
    } cases[] = {
        { nullptr, "" }, { "mjpeg:40", "" }, { "cancel", "" },
        { "xvid", "unknown compressor \"xvid\"" }, { "MJPEG", "unknown compressor \"MJPEG\" (written in small letters, one of uncompressed, mjpeg, " },
        { "FFV1:90", "unknown compressor \"FFV1\" (written in small letters, one of " },
        { "Cancel", "unknown compressor \"Cancel\" (written in small letters, one of " },
        { "mjpeg:abc", "bad quality in \"mjpeg:abc\" (name:0..100)" },
        { "mjpeg:101", "bad quality in \"mjpeg:101\" (name:0..100)" },
        { "mjpeg:-1", "bad quality in \"mjpeg:-1\"" }, { "mjpeg: 5", "bad quality in \"mjpeg: 5\"" },
        { "mjpeg:100", "" }, { "mjpeg:0", "" },
        // Blanks around the value are taken away; blanks within it are named.
        { " mjpeg:50 ", "" }, { "\th264\r\n", "" },
        { " xvid ", "unknown compressor \"xvid\" (one of " },
        { " mjpeg:101 ", "bad quality in \"mjpeg:101\" (name:0..100)" },
        { "mjpeg: 50", "bad quality in \"mjpeg: 50\" (without blanks, name:0..100)" },
        { "mjpeg :50", "unknown compressor \"mjpeg \" (without blanks, one of " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("LUMO2AVI_COMPRESSOR", c.value, 1);
        else
            ::unsetenv("LUMO2AVI_COMPRESSOR");
        const std::string error = CompressorEnvironmentError();
        // An empty piece would be found in any message, so the rows without an error need a
        // comparison for equality.
        if (*c.error == 0)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(CompressorChoiceTest, InstalledDialogWinsOverEnvironment)
{
    ::setenv("LUMO2AVI_COMPRESSOR", "cancel", 1);
    std::string presetName;
    // The dialog receives the choice by reference and answers by changing it; the return value
    // says only whether the user accepted.
    SetCompressorDialog([&](TCompressorChoice& choice) {
        presetName = choice.shortName;
        choice.shortName = "ffv1";
        choice.quality = 130;
        return true;
    });
    TCompressorChoice choice;
    ASSERT_TRUE(ChooseCompressor(choice));
    // The dialog is preset to uncompressed even though the variable says "cancel", so the variable
    // plays no part once a dialog is installed.
    EXPECT_EQ(presetName, "uncompressed");
    EXPECT_EQ(choice.shortName, "ffv1");
    // A dialog's quality above the range is cut to the limit, 130 to 100. The same kind of value
    // in the environment is refused, as "h264:250" in the table above.
    EXPECT_EQ(choice.quality, 100);
}

TEST_F(CompressorChoiceTest, DialogCancelAndUnknownAnswerBothCancel)
{
    SetCompressorDialog([](TCompressorChoice&) { return false; });
    TCompressorChoice choice;
    EXPECT_FALSE(ChooseCompressor(choice));
    // Accepting with a name that is not among the offered compressors counts as a cancel, so a
    // caller that gets true has a known compressor.
    SetCompressorDialog([](TCompressorChoice& c) {
        c.shortName = "cinepak";
        return true;
    });
    EXPECT_FALSE(ChooseCompressor(choice));
}

TEST_F(CompressorChoiceTest, SaveOptionsFillsTheHandlerOfTheChoice)
{
    struct Case {
        const char* value;
        FOURCC handler;
        DWORD quality;
    };
    // The quality is scaled by 100, from 0..100 to 0..10000: "h264:65" gives 6500. The rows
    // without a quality expect 10000, which is a default of 100.
    const Case cases[] = {
        {"uncompressed", mmioFOURCC('D', 'I', 'B', ' '), 10000},
        {"mjpeg:50", mmioFOURCC('M', 'J', 'P', 'G'), 5000},
        {"ffv1", mmioFOURCC('F', 'F', 'V', '1'), 10000},
        {"mpeg4:10", mmioFOURCC('F', 'M', 'P', '4'), 1000},
        {"h264:65", mmioFOURCC('H', '2', '6', '4'), 6500},
    };
    // Any non-null stream handle will do: AVISaveOptions does not look into it.
    auto* stream = reinterpret_cast<PAVISTREAM>(alignof(std::max_align_t));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ::setenv("LUMO2AVI_COMPRESSOR", c.value, 1);
        AVICOMPRESSOPTIONS options{};
        // AVISaveOptions takes an array with one options pointer for each stream. With one stream,
        // the address of a single pointer serves as that array.
        AVICOMPRESSOPTIONS* list = &options;
        ASSERT_TRUE(AVISaveOptions(nullptr, 0, 1, &stream, &list));
        EXPECT_EQ(options.fccType, streamtypeVIDEO);
        EXPECT_EQ(options.fccHandler, c.handler);
        EXPECT_EQ(options.dwQuality, c.quality);
        EXPECT_TRUE(options.dwFlags & AVICOMPRESSF_VALID);
    }
    ::setenv("LUMO2AVI_COMPRESSOR", "cancel", 1);
    AVICOMPRESSOPTIONS options{};
    AVICOMPRESSOPTIONS* list = &options;
    EXPECT_FALSE(AVISaveOptions(nullptr, 0, 1, &stream, &list));
    EXPECT_FALSE(AVISaveOptions(nullptr, 0, 2, &stream, &list));
}

}  // namespace
