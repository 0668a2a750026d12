// The controller and its model, driven through the form's slots with the GUI layer in
// scripted mode (no window): message boxes print their text on standard output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/AppMessages.h"
#include "app/AviThread.h"
#include "app/Version.h"
#include "app/foMain.h"
#include "app/foMainCtrl.h"
#include "platform/gui/Application.h"

namespace fs = std::filesystem;

namespace {

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("LUMO2AVI_SCRIPT", "", 1);
        Application->Initialize();
    }

    void SetUp() override
    {
        folder = fs::path(LUMO_TEST_DATA_DIR) / "app-controller";
        fs::create_directories(folder);
        ctrl = std::make_unique<foMainCtrl>();
    }

    // Chooses the files in the open dialog and presses Go; returns what was printed.
    std::string Go(const std::vector<std::string>& names)
    {
        std::string script;
        for (const auto& name : names) {
            const fs::path file = folder / name;
            std::ofstream(file) << "";   // the dialog only asks that the file exists
            script += file.string() + "\n";
        }
        setenv("LUMO2AVI_SCRIPT", script.c_str(), 1);
        testing::internal::CaptureStdout();
        ctrl->OnGo();
        return testing::internal::GetCapturedStdout();
    }

    std::string Handle(UINT msg, WPARAM wParam, bool* handled = nullptr)
    {
        TMessage message { msg, wParam, 0, 0 };
        bool wasHandled = false;
        testing::internal::CaptureStdout();
        ctrl->OnAppMessage(message, wasHandled);
        if (handled)
            *handled = wasHandled;
        return testing::internal::GetCapturedStdout();
    }

    std::string CloseQuery(bool& canClose)
    {
        testing::internal::CaptureStdout();
        ctrl->OnCloseQuery(canClose);
        return testing::internal::GetCapturedStdout();
    }

    // Waits until the worker has finished its run, so that the next test starts idle.
    void WaitIdle()
    {
        ctrl.reset();
    }

    void TearDown() override { WaitIdle(); }

    fs::path folder;
    std::unique_ptr<foMainCtrl> ctrl;
};

TEST_F(ControllerTest, StartsIdleWithTheProgramVersion)
{
    const foMainModel* model = ctrl->Model();
    EXPECT_EQ(model->version, TVersion().versionString);
    EXPECT_FALSE(model->version.empty());
    EXPECT_FALSE(model->busy);
    EXPECT_EQ(model->progressPosition, 0);
    EXPECT_EQ(model->progressMaximum, 0);
    TMainForm* form = ctrl->MainForm();
    EXPECT_EQ(form->Caption(), "Lumo2Avi");
    EXPECT_EQ(form->laVersionNumber->Caption(), model->version);
    EXPECT_EQ(form->laFrameCount->Caption(), "0 of 0");
    EXPECT_TRUE(form->btGo->Enabled());
}

TEST_F(ControllerTest, ProgressMessagesUpdateModelAndView)
{
    bool handled = false;
    EXPECT_EQ(Handle(WM_FRAME_TOTAL, 480, &handled), "");
    EXPECT_TRUE(handled);
    EXPECT_EQ(Handle(WM_FRAMES_WRITTEN, 120, &handled), "");
    EXPECT_TRUE(handled);
    EXPECT_EQ(ctrl->Model()->progressMaximum, 480);
    EXPECT_EQ(ctrl->Model()->progressPosition, 120);
    EXPECT_EQ(ctrl->MainForm()->laFrameCount->Caption(), "120 of 480");
    EXPECT_EQ(ctrl->MainForm()->pbProgress->Max(), 480);
    EXPECT_EQ(ctrl->MainForm()->pbProgress->Position(), 120);

    // More frames than records (slow recordings): the text says so, the bar is full.
    Handle(WM_FRAME_TOTAL, 20);
    Handle(WM_FRAMES_WRITTEN, 48);
    EXPECT_EQ(ctrl->MainForm()->laFrameCount->Caption(), "48 of 20");
    EXPECT_EQ(ctrl->MainForm()->pbProgress->Position(), 20);
}

TEST_F(ControllerTest, OtherMessagesAreLeftAlone)
{
    bool handled = false;
    EXPECT_EQ(Handle(WM_USER + 1, 5, &handled), "");
    EXPECT_FALSE(handled);
    EXPECT_EQ(ctrl->Model()->progressPosition, 0);
}

TEST_F(ControllerTest, EndMessagesShowTheirTextAndEndTheRun)
{
    struct Case {
        UINT message;
        const char* text;
    } cases[] = {
        { WM_CONVERT_FINISHED, "Converting finished.\n" },
        { WM_CONVERT_FAILED, "Error! Convert failed.\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Go({ "cam1.Video.index" }), "");
        ASSERT_TRUE(ctrl->Model()->busy);
        EXPECT_FALSE(ctrl->MainForm()->btGo->Enabled());
        bool handled = false;
        EXPECT_EQ(Handle(c.message, 0, &handled), c.text);
        EXPECT_TRUE(handled);
        EXPECT_FALSE(ctrl->Model()->busy);
        EXPECT_TRUE(ctrl->MainForm()->btGo->Enabled());
    }
}

TEST_F(ControllerTest, CloseIsRefusedWhileBusy)
{
    bool canClose = true;
    EXPECT_EQ(CloseQuery(canClose), "");
    EXPECT_TRUE(canClose);

    ASSERT_EQ(Go({ "cam1.Video.index" }), "");
    canClose = true;
    EXPECT_EQ(CloseQuery(canClose), "While processing frames you can not close the program.\n");
    EXPECT_FALSE(canClose);

    Handle(WM_CONVERT_FINISHED, 0);
    canClose = false;
    EXPECT_EQ(CloseQuery(canClose), "");
    EXPECT_TRUE(canClose);
}

// Recordings the plan cannot order (here: none can be read) keep the order they were chosen in,
// and the first chosen names the AVI.
TEST_F(ControllerTest, GoHandsTheChosenBaseNamesWithTheirFoldersToTheWorker)
{
    const std::string dir = folder.string() + "/";
    const struct {
        std::vector<std::string> chosen;
        std::string output;
    } cases[] = {
        { { "b.Video.index", "a.Video.index" }, dir + "b.avi" },
        // Each recording keeps its own folder: the first chosen file's folder is not the others'.
        { { "f2/a.Video.index", "f1/b.Video.index" }, dir + "f2/a.avi" },
    };
    fs::create_directories(folder / "f1");
    fs::create_directories(folder / "f2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_EQ(Go(c.chosen), "");
        TAviThread* worker = ctrl->Worker();
        EXPECT_EQ(worker->sourcePath, "");   // the names carry their folders
        EXPECT_EQ(worker->outputName, c.output);
        EXPECT_TRUE(ctrl->Model()->busy);
        WaitIdle();
        ctrl = std::make_unique<foMainCtrl>();
    }
}

TEST_F(ControllerTest, NamesThatAreNoRecordingAreRefusedBeforeTheRun)
{
    // The recorder writes Name.Video.index; another case or nothing before it names no
    // recording the run could read. Refused by the dialog, on standard error, with the path.
    for (const char* name : { "x.video.index", "x.VIDEO.INDEX", ".Video.index" }) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        const std::string printed = Go({ name });
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "");
        EXPECT_NE(errors.find("\"" + (folder / name).string() + "\" is not a recording: choose its video index"), std::string::npos)
            << errors;
        EXPECT_FALSE(ctrl->Model()->busy);
        EXPECT_TRUE(ctrl->MainForm()->btGo->Enabled());
    }
}

TEST_F(ControllerTest, TheBaseNameIsAllBeforeTheIndexSuffix)
{
    ASSERT_EQ(Go({ "a.Videos.Video.index" }), "");
    EXPECT_EQ(ctrl->Worker()->outputName, (folder / "a.Videos.avi").string());
}

TEST_F(ControllerTest, EachRunStartsItsCounterAtZero)
{
    // The run before: more frames than records, then its end.
    Handle(WM_FRAME_TOTAL, 100);
    Handle(WM_FRAMES_WRITTEN, 300);
    Handle(WM_CONVERT_FINISHED, 0);
    ASSERT_EQ(ctrl->MainForm()->laFrameCount->Caption(), "300 of 100");

    ASSERT_EQ(Go({ "cam1.Video.index" }), "");
    EXPECT_EQ(ctrl->Model()->progressPosition, 0);
    EXPECT_EQ(ctrl->Model()->progressMaximum, 0);
    EXPECT_EQ(ctrl->MainForm()->laFrameCount->Caption(), "0 of 0");
    EXPECT_EQ(ctrl->MainForm()->pbProgress->Position(), 0);
}

TEST_F(ControllerTest, CancelledDialogChangesNothing)
{
    EXPECT_EQ(Go({}), "");
    EXPECT_FALSE(ctrl->Model()->busy);
}

TEST_F(ControllerTest, FormForwardsNothingOnceTheControllerIsGone)
{
    TMainForm* form = ctrl->MainForm();
    TMessage message { WM_FRAME_TOTAL, 7, 0, 0 };
    EXPECT_TRUE(form->AppHook(message));
    ctrl.reset();
    EXPECT_FALSE(form->AppHook(message));
}

} // namespace
