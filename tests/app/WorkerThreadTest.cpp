// The conversion worker's end messages, seen through a posted-message sink of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "app/AppMessages.h"
#include "app/AviThread.h"
#include "platform/vcl/SyncObjs.h"

namespace {

class PostedMessages {
public:
    PostedMessages()
    {
        SetPostedMessageSink([this](HWND, const TMessage& m) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(m);
            if (m.Msg == WM_CONVERT_FINISHED || m.Msg == WM_CONVERT_FAILED)
                ended.SetEvent();
            return true;
        });
    }
    ~PostedMessages() { SetPostedMessageSink(nullptr); }

    std::vector<TMessage> WaitForEnd()
    {
        ended.WaitFor(INFINITE);
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

private:
    std::mutex mutex;
    std::vector<TMessage> messages;
    TEvent ended { true, false };
};

TEST(AviThreadTest, ARunWithoutRecordingsEndsAsFailedAndTheWorkerGoesIdle)
{
    PostedMessages posted;
    TAviThread worker(reinterpret_cast<HWND>(1));
    const auto folder = std::filesystem::path(LUMO_TEST_DATA_DIR) / "app-worker";
    std::filesystem::create_directories(folder);
    TStringList names;
    names.Add("missing");
    worker.sourcePath = folder.string() + "/";
    worker.SetFileList(&names);
    worker.outputName = (folder / "missing.avi").string();
    worker.SetActive(true);
    const auto messages = posted.WaitForEnd();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Msg, WM_FRAME_TOTAL);
    EXPECT_EQ(messages[0].WParam, 0u);
    EXPECT_EQ(messages[1].Msg, WM_CONVERT_FAILED);
    EXPECT_FALSE(worker.Active());
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.avi"));
}

} // namespace
