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
}

} // namespace
