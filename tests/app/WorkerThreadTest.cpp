// The activatable worker thread and the conversion worker's end messages, seen through a
// posted-message sink of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "app/AppMessages.h"
#include "app/AviThread.h"
#include "app/DVThread.h"
#include "platform/vcl/SyncObjs.h"

namespace {

// Counts finished Work calls; a waiter waits for a given count, so no signal is ever lost.
class WorkCounter {
public:
    void Add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    void WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return count >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

class CountingThread : public TDVThread {
public:
    CountingThread() : TDVThread(true) {}
    ~CountingThread() override { Stop(); }

    std::atomic<int> runs { 0 };
    std::atomic<bool> throwOnce { false };
    WorkCounter done;

protected:
    void Work() override
    {
        ++runs;
        if (throwOnce.exchange(false)) {
            done.Add();
            throw Exception("boom");
        }
        SetActive(false);
        done.Add();
    }
};

TEST(DVThreadTest, NeverActivatedThreadEndsWithoutWork)
{
    auto thread = std::make_unique<CountingThread>();
    thread->Stop(); // what the destructor does: wakes the thread only to end it
    EXPECT_TRUE(thread->Finished());
    EXPECT_EQ(thread->runs.load(), 0);
    thread.reset();
}

TEST(DVThreadTest, EachActivationRunsWorkUntilItDeactivates)
{
    CountingThread thread;
    for (int i = 1; i <= 3; ++i) {
        thread.SetActive(true);
        // The idle wait is a minute long: being woken at once is what lets this loop finish.
        thread.done.WaitFor(i);
        EXPECT_EQ(thread.runs.load(), i);
    }
}

TEST(DVThreadTest, AnExceptionInWorkKeepsTheThreadRunning)
{
    CountingThread thread;
    thread.throwOnce = true;
    thread.SetActive(true);
    thread.done.WaitFor(2);   // the throwing pass, then Work again at once
    EXPECT_EQ(thread.runs.load(), 2);
}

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
