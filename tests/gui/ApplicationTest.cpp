// The application's message loop in scripted mode: posted messages from another thread all
// arrive, in order, and the application closes by itself once the pressed button is usable
// again; the open dialog's scripted answers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/gui/Application.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Form.h"
#include "platform/gui/ScriptProgress.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kCount = WM_USER + 1;
constexpr UINT kDone = WM_USER + 2;

TEST(ApplicationTest, PostedMessagesArriveInOrderAndTheScriptClosesWhenIdle)
{
    setenv("LUMO2AVI_SCRIPT", "", 1);
    Application->Initialize();
    ASSERT_TRUE(Application->Scripted());
    ASSERT_FALSE(Application->Windowed());

    TForm form;
    TButton button(&form);
    button.SetDefault(true);
    std::vector<WPARAM> received;
    bool closed = false;
    std::thread poster;
    constexpr int kMessages = 20000;

    button.OnClick = [&](TObject*) {
        button.SetEnabled(false);   // busy until the last message has been handled
        poster = std::thread([&] {
            for (int i = 0; i < kMessages; ++i)
                PostMessage(Application->Handle(), kCount, static_cast<WPARAM>(i), 0);
            PostMessage(Application->Handle(), kDone, 0, 0);
        });
    };
    const int hook = Application->HookMainWindow([&](TMessage& m) {
        if (m.Msg == kCount)
            received.push_back(m.WParam);
        else if (m.Msg == kDone)
            button.SetEnabled(true);
        return m.Msg == kCount || m.Msg == kDone;
    });
    form.OnClose = [&](TObject*, TCloseAction&) {
        closed = true;
        PostQuitMessage(0);
    };
    form.Show();

    Application->Run();
    poster.join();
    Application->UnhookMainWindow(hook);

    ASSERT_EQ(received.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i)
        ASSERT_EQ(received[i], static_cast<WPARAM>(i));
    EXPECT_TRUE(closed);
    EXPECT_EQ(Application->ExitCode(), 1);   // no message shown, nothing cancelled

    // Once the loop has ended nothing more is queued, and marshalled work is refused.
    EXPECT_FALSE(PostMessage(Application->Handle(), kCount, 0, 0));
    bool ran = false;
    std::thread([&] { EXPECT_FALSE(Application->InvokeOnGuiThread([&] { ran = true; })); }).join();
    EXPECT_FALSE(ran);
}

TEST(OpenDialogScriptTest, TakesNamesOrAListFile)
{
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "gui-open-dialog";
    fs::create_directories(folder);
    const fs::path list = folder / "chosen.txt";
    std::ofstream(list) << "/data/a.Video.index\n\n  /data/b.Video.index  \r\n";

    using Names = std::vector<AnsiString>;
    EXPECT_EQ(TOpenDialog::ScriptedNames(""), Names {});
    EXPECT_EQ(TOpenDialog::ScriptedNames("/x/cam.Video.index"), Names { "/x/cam.Video.index" });
    EXPECT_EQ(TOpenDialog::ScriptedNames("/x/a.Video.index\n/x/b.Video.index\n"),
              (Names { "/x/a.Video.index", "/x/b.Video.index" }));
    EXPECT_EQ(TOpenDialog::ScriptedNames(list.string()), (Names { "/data/a.Video.index", "/data/b.Video.index" }));

    // A byte-order mark is no part of the first name; relative names are the list folder's.
    const fs::path marked = folder / "marked.txt";
    std::ofstream(marked) << "\xEF\xBB\xBF" "a.Video.index\r\nsub/../b.Video.index\n/x/c.Video.index\n";
    AnsiString listFile;
    EXPECT_EQ(TOpenDialog::ScriptedNames(marked.string(), nullptr, &listFile),
              (Names { (folder / "a.Video.index").string(), (folder / "b.Video.index").string(), "/x/c.Video.index" }));
    EXPECT_EQ(listFile, marked.string());
    // Names standing in the value itself come from no list.
    TOpenDialog::ScriptedNames("/x/cam.Video.index", nullptr, &listFile);
    EXPECT_EQ(listFile, "");
}

TEST(OpenDialogScriptTest, RefusesWhatTheDialogCouldNotHaveChosen)
{
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "gui-open-refusals";
    fs::remove_all(folder);
    fs::create_directories(folder / "dir.Video.index");
    std::ofstream(folder / "cam.Video.index") << "index";
    std::ofstream(folder / "cam.video.index") << "index";
    std::ofstream(folder / "cam.Video.data") << std::string("LUMO\0\0\0\2", 8);
    std::ofstream(folder / "notes.txt") << "text";

    TOpenDialog dialog;
    dialog.Filter = "LUMO Video Files|*.Video.index";
    dialog.Options |= ofFileMustExist | ofPathMustExist;
    struct Case {
        const char* name;
        const char* refusal;   // empty: accepted
    } cases[] = {
        { "cam.Video.index", "" },
        { "gone.Video.index", "does not exist" },
        { "dir.Video.index", "is a folder" },
        { "notes.txt", "is not one of the LUMO Video Files (*.Video.index)" },
        { "cam.Video.data", "is not one of the LUMO Video Files" },
        { "cam.video.index", "is not one of the LUMO Video Files" },   // names keep their case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnsiString refusal = dialog.Refusal((folder / c.name).string());
        if (*c.refusal == 0) {
            EXPECT_TRUE(refusal.IsEmpty()) << refusal;
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            EXPECT_NE(refusal.find((folder / c.name).string()), std::string::npos) << refusal;
        }
    }

    // The owner's rule speaks before the filter, and only for files that are there.
    dialog.NameRule = [](const AnsiString& name) {
        return name.find("cam") != std::string::npos ? AnsiString("\"" + name + "\" is refused by the rule") : AnsiString();
    };
    EXPECT_NE(dialog.Refusal((folder / "cam.video.index").string()).find("is refused by the rule"), std::string::npos);
    EXPECT_NE(dialog.Refusal((folder / "cam.Video.index").string()).find("is refused by the rule"), std::string::npos);
    EXPECT_NE(dialog.Refusal((folder / "gone.Video.index").string()).find("does not exist"), std::string::npos);
    EXPECT_TRUE(dialog.Refusal((folder / "dir.Video.index").string()).find("is a folder") != std::string::npos);

    // A value naming a binary file is no list of names.
    AnsiString error;
    EXPECT_TRUE(TOpenDialog::ScriptedNames((folder / "cam.Video.data").string(), &error).empty());
    EXPECT_NE(error.find((folder / "cam.Video.data").string()), std::string::npos) << error;
    error = "";
    EXPECT_EQ(TOpenDialog::ScriptedNames((folder / "notes.txt").string(), &error), std::vector<AnsiString> { (folder / "text").string() });
    EXPECT_TRUE(error.IsEmpty());
    // A list that names nothing gives no names and says so; an empty value is a cancel.
    std::ofstream(folder / "empty.txt") << "\xEF\xBB\xBF\r\n";
    EXPECT_TRUE(TOpenDialog::ScriptedNames((folder / "empty.txt").string(), &error).empty());
    EXPECT_EQ(error, "LUMO2AVI_SCRIPT: the list \"" + (folder / "empty.txt").string() + "\" names no recording");
    error = "";
    EXPECT_TRUE(TOpenDialog::ScriptedNames(" \n", &error).empty());
    EXPECT_TRUE(error.IsEmpty());
}

TEST(ScriptProgressTest, PrintsChangesAtMostOncePerIntervalAndNeverLosesTheLast)
{
    using namespace std::chrono_literals;
    std::vector<std::string> printed;
    TScriptProgress progress(250ms, [&](const std::string& line) { printed.push_back(line); });
    const auto t0 = TScriptProgress::Clock::time_point {} + 1h;
    progress.Baseline("0 of 0");

    struct Step {
        int atMs;
        const char* shown;   // nullptr: a tick
        std::vector<std::string> printedSoFar;
    } steps[] = {
        { 0, "0 of 0", {} },                                   // the baseline is not news
        { 10, "0 of 9", { "0 of 9" } },                        // the first change at once
        { 20, "1 of 9", { "0 of 9" } },                        // held back
        { 30, "2 of 9", { "0 of 9" } },                        // replaces the held-back text
        { 200, nullptr, { "0 of 9" } },                        // not yet due
        { 260, nullptr, { "0 of 9", "2 of 9" } },              // due: the latest text
        { 300, "3 of 9", { "0 of 9", "2 of 9" } },
        { 400, "2 of 9", { "0 of 9", "2 of 9" } },             // back to what was printed
        { 600, nullptr, { "0 of 9", "2 of 9" } },              // nothing held back
        { 700, "4 of 9", { "0 of 9", "2 of 9", "4 of 9" } },   // the interval has passed
        { 710, "5 of 9", { "0 of 9", "2 of 9", "4 of 9" } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atMs);
        const auto now = t0 + std::chrono::milliseconds(step.atMs);
        if (step.shown)
            progress.Show(step.shown, now);
        else
            progress.Tick(now);
        EXPECT_EQ(printed, step.printedSoFar);
    }
    EXPECT_EQ(progress.DueAt(), t0 + 950ms);
    progress.Flush(t0 + 720ms);   // the end: the last text whatever the time
    EXPECT_EQ(printed.back(), "5 of 9");
    EXPECT_EQ(progress.DueAt(), TScriptProgress::Clock::time_point::max());
}

} // namespace
