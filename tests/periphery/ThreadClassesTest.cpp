#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

#include "lib/periphery/LumoTimer.h"
#include "lib/periphery/TcpClient.h"
#include "lib/periphery/VideoGetThread.h"

namespace {

struct Pair {
    int ours = -1, peer = -1;
    Pair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            ours = fds[0];
            peer = fds[1];
        }
    }
    ~Pair() { ::close(peer); }
    bool PeerSeesEof() const
    {
        char c;
        return ::recv(peer, &c, 1, 0) == 0;
    }
};

TEST(TcpSendThread, DestructionDrainsTheQueueIntoThePool)
{
    TTcpSendThread thread(true, nullptr);
    for (int i = 0; i < 3; ++i) {
        TQelMemoryStream* s = thread.TakeStream();
        s->WriteInt32(i);
        thread.Queue()->Add(s);   // queued without waking the (never started) thread
    }
    EXPECT_EQ(thread.Pool()->ObjectCount(), 3);
    thread.DrainSendQueue();
    EXPECT_EQ(thread.Queue()->Count, 0);
    EXPECT_EQ(thread.Pool()->FreeCount(), 3);
    // Queue more and let the destructor drain them: the pool deletes each stream once (ASan).
    thread.Queue()->Add(thread.TakeStream());
    thread.Queue()->Add(thread.TakeStream());
}

TEST(TcpSendThread, SendsQueuedStreamsAndReturnsThem)
{
    Pair pair;
    TQelTcpClient client(pair.ours);
    {
        TTcpSendThread thread(true, &client);
        TQelMemoryStream* s = thread.TakeStream();
        s->Write("hello", 5);
        thread.Send(s);
        char got[5];
        size_t have = 0;
        while (have < sizeof got) {
            const ssize_t n = ::recv(pair.peer, got + have, sizeof got - have, 0);
            ASSERT_GT(n, 0);
            have += static_cast<size_t>(n);
        }
        EXPECT_EQ(std::string(got, 5), "hello");
    }
    client.Disconnect();
    EXPECT_TRUE(pair.PeerSeesEof());
}

TEST(QelTcpClient, DisconnectsOnlyWhenASocketIsHeld)
{
    { TQelTcpClient none; }
    Pair pair;
    auto client = std::make_unique<TQelTcpClient>(pair.ours);
    client.reset();
    EXPECT_TRUE(pair.PeerSeesEof());
}

TEST(LumoTcpClient, ShutsDownBeforeJoiningABlockedReceiver)
{
    Pair pair;
    std::atomic<int> received{0};
    {
        TLumoTcpClient client;
        client.tcpClient = std::make_unique<TQelTcpClient>(pair.ours);
        client.receiveThread = std::make_unique<TTcpReceiveThread>(true, client.tcpClient.get());
        client.receiveThread->OnReceive = [&](const uint8_t*, int n) { received += n; };
        client.sendThread = std::make_unique<TTcpSendThread>(true, client.tcpClient.get());
        client.parser = std::make_unique<TNVPacketParser>();
        client.lock = std::make_unique<TCriticalSection>();
        client.receiveThread->SetActive(true);
        ASSERT_EQ(::send(pair.peer, "abc", 3, 0), 3);
        while (received < 3)
            std::this_thread::yield();
        // The receiver is (or soon is) blocked in recv again; destruction must not hang.
    }
    EXPECT_EQ(received, 3);
    EXPECT_TRUE(pair.PeerSeesEof());
    { TLumoTcpClient empty; }
}

TEST(LumoTimer, SwitchSetsFlagEventAndActivation)
{
    TLumoTimer timer(true);
    EXPECT_FALSE(timer.Enabled());
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_TRUE(timer.Active());
    EXPECT_EQ(timer.WakeUp()->WaitFor(0), wrSignaled);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Active());
}

TEST(ThreadClasses, StoppedThreadIsNotStoppedAgain)
{
    auto thread = std::make_unique<TVideoGetThread>(true);
    thread->processData->Add(new TProcessData);
    thread->signals->Add(new TSignalInfo{"Motion"});
    thread->times->Add(new TDateTime(1.5));
    thread->Items()->Add(new TProcessItem);
    thread->Stop();
    EXPECT_TRUE(thread->Terminated());
    EXPECT_TRUE(thread->Finished());
    thread.reset();   // finds the thread ended; releases the members

    TProcessThread never(true);   // never activated: ends without Work
}

// A thread told to terminate elsewhere and still on its way out (here in its end hook, past
// Execute): the destructor must wait for its full end before the members go. The item records
// whether the thread had ended when it was released.
struct Gate {
    std::atomic<bool> inEnd{false};
    std::atomic<int> finishedAtRelease{-1};
};

class WatchItem : public TProcessItem {
public:
    WatchItem(TThread* owner, Gate& gate) : owner(owner), gate(gate) {}
    ~WatchItem() override { gate.finishedAtRelease = owner->Finished() ? 1 : 0; }

private:
    TThread* owner;
    Gate& gate;
};

TEST(ThreadClasses, TerminatedButRunningThreadEndsBeforeTheMembers)
{
    Gate gate;
    auto thread = std::make_unique<TProcessThread>(true);
    thread->Items()->Add(new WatchItem(thread.get(), gate));
    thread->OnTerminate = [&gate](TThread*) {
        gate.inEnd = true;
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();   // still ending when the owner's members would go
    };
    thread->Terminate();
    thread->SetActive(true);
    while (!gate.inEnd)
        std::this_thread::yield();
    thread.reset();
    EXPECT_EQ(gate.finishedAtRelease, 1);
}

// The same for a derived class that ends its thread itself, as a class whose Work uses its own
// members must: terminated elsewhere while inside Work, it is waited for in its own destructor.
class BusyThread : public TProcessThread {
public:
    explicit BusyThread(std::atomic<bool>& inWork) : TProcessThread(true), inWork(inWork) {}
    ~BusyThread() override
    {
        EndOwnThread();
        EXPECT_TRUE(Finished());
    }

protected:
    void Work() override
    {
        inWork = true;
        while (!Terminated())
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
    }

private:
    std::atomic<bool>& inWork;
};

TEST(ThreadClasses, DerivedClassEndsATerminatedThreadInsideWork)
{
    std::atomic<bool> inWork{false};
    auto thread = std::make_unique<BusyThread>(inWork);
    thread->SetActive(true);
    while (!inWork)
        std::this_thread::yield();
    thread->Terminate();
    thread.reset();
}

TEST(ThreadClasses, ProcessItemReleasesWhatIsSet)
{
    std::vector<std::string> released;
    struct Logged : TObject {
        Logged(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
        ~Logged() override { log.push_back(name); }
        std::vector<std::string>& log;
        std::string name;
    };
    auto item = std::make_unique<TProcessItem>();
    item->first[3] = std::make_unique<Logged>(released, "first3");
    item->first[1] = std::make_unique<Logged>(released, "first1");
    item->picture = std::make_unique<TQelBitmap>(true);
    item->picture->SetSize(8, 8, false);
    item->last[0] = std::make_unique<Logged>(released, "last0");
    item.reset();
    EXPECT_EQ(released, (std::vector<std::string>{"first1", "first3", "last0"}));

    released.clear();
    {
        TProcessItem bare;
        bare.last[1] = std::make_unique<Logged>(released, "last1");
    }
    EXPECT_EQ(released, std::vector<std::string>{"last1"});
}

}  // namespace
