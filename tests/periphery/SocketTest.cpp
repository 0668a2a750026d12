#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "lib/periphery/NVProxy.h"
#include "lib/periphery/ProxyClient.h"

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
    ~Pair()
    {
        if (peer >= 0)
            ::close(peer);
    }
    // The peer sees the end of the stream once our side is shut down.
    bool PeerSeesEof() const
    {
        char c;
        return ::recv(peer, &c, 1, 0) == 0;
    }
};

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(NVProxy, CloseAllSocketsEmptiesTheSetAndFiresOnce)
{
    std::vector<Pair> pairs(4);
    TNVProxy proxy;
    for (const Pair& p : pairs)
        ASSERT_TRUE(proxy.AddSocket(p.ours));
    EXPECT_FALSE(proxy.AddSocket(pairs[0].ours));   // already in the set
    Pair foreign;
    int fired = 0;
    proxy.OnSocketsClosed = [&](TNVProxy* who) {
        EXPECT_EQ(who, &proxy);
        ++fired;
    };
    // A descriptor the proxy does not hold is never shut down or closed.
    EXPECT_FALSE(proxy.ShutdownSocket(foreign.ours));
    EXPECT_TRUE(IsOpen(foreign.ours));
    EXPECT_EQ(proxy.Sockets().Count(), 4);

    proxy.CloseAllSockets();
    EXPECT_EQ(proxy.Sockets().Count(), 0);
    EXPECT_EQ(fired, 1);
    for (const Pair& p : pairs)
        EXPECT_TRUE(p.PeerSeesEof());
    EXPECT_TRUE(IsOpen(foreign.ours));
    ::close(foreign.ours);

    proxy.CloseAllSockets();   // an empty set only raises the event
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(TNVProxy::ShutdownLogLine(5), "TNVProxy::ShutdownSocket Close socket 5");
}

TEST(NVProxy, ShutdownSocketKeepsSetOrder)
{
    TSocketSet set;
    for (int s : {10, 11, 12, 13})
        set.Add(s);
    EXPECT_TRUE(set.Remove(11));
    EXPECT_FALSE(set.Remove(11));
    ASSERT_EQ(set.Count(), 3);
    EXPECT_EQ(set[0], 10);
    EXPECT_EQ(set[1], 12);
    EXPECT_EQ(set[2], 13);
    TSocketSet full;
    for (int s = 0; s < TSocketSet::Capacity; ++s)
        EXPECT_TRUE(full.Add(100 + s));
    EXPECT_FALSE(full.Add(7));
    EXPECT_FALSE(full.Add(-1));
}

// A client whose thread is blocked in recv on its proxy's socket.
class BlockedClient : public TProxyClient {
public:
    BlockedClient(std::unique_ptr<TNVProxy> proxy, int socket) : TProxyClient(true, std::move(proxy)), socket(socket) {}
    ~BlockedClient() override { Stop(); }
    std::atomic<bool> inRecv{false};
    std::atomic<long> recvResult{-2};

protected:
    void Execute() override
    {
        char c;
        inRecv = true;
        recvResult = ::recv(socket, &c, 1, 0);
    }

private:
    int socket;
};

TEST(ProxyClient, WakesItsThreadBeforeClosing)
{
    Pair pair;
    auto proxy = std::make_unique<TNVProxy>();
    proxy->AddSocket(pair.ours);
    int fired = 0;
    proxy->OnSocketsClosed = [&](TNVProxy*) { ++fired; };
    auto client = std::make_unique<BlockedClient>(std::move(proxy), pair.ours);
    client->Resume();
    while (!client->inRecv)
        std::this_thread::yield();
    BlockedClient* raw = client.get();
    client.reset();   // would hang if the thread were joined before its socket was shut down
    (void)raw;
    EXPECT_TRUE(pair.PeerSeesEof());
    EXPECT_EQ(fired, 1);
}

TEST(ProxyClient, NeverStartedClientClosesItsSockets)
{
    Pair pair;
    auto proxy = std::make_unique<TNVProxy>();
    proxy->AddSocket(pair.ours);
    { TProxyClient client(true, std::move(proxy)); }
    EXPECT_TRUE(pair.PeerSeesEof());
}

}  // namespace
