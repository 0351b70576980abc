// Every path of both port kinds, failures and destruction included, gives
// back the descriptors it opened: a server that retries a broken line for
// years must not run out of them.
#include "portio_tcp.h"

#include "peers/peer_process.h"
#include "peers/test_com_port.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace {

size_t OpenDescriptors()
{
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

// A loopback port with a socket bound to it that does not listen: a
// connect to it is refused, and no other process can take the port.
class RefusingPort {
public:
    RefusingPort()
    {
        Socket = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = LoopbackAddress(0);
        if (Socket >= 0 && bind(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            TcpPort = BoundPort(Socket);
    }
    ~RefusingPort()
    {
        if (Socket >= 0)
            close(Socket);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t Port() const { return TcpPort; }

private:
    int Socket = -1;
    uint16_t TcpPort = 0;
};

uint32_t Send(CPortIO& port)
{
    unsigned char frame[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
    unsigned int size = sizeof frame;
    return port.Write(frame, &size);
}

void AimTcp(CPortIO_TCP& port, uint16_t tcpPort)
{
    AimAtLoopback(port, tcpPort);
    port.TimeoutConnect = 200;
    port.PortInit(200);
}

TEST(PortDescriptors, NoPathLeavesADescriptorOpen)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    UnansweredListener unanswered;
    ASSERT_TRUE(unanswered.Start());
    TcpScriptedSlave slave;
    ASSERT_TRUE(slave.Start({"silent", "silent", "silent"}));
    RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);

    const size_t before = OpenDescriptors();
    for (int round = 0; round < 3; ++round) {
        {
            TestComPort missing("/nonexistent/tty");
            EXPECT_FALSE(missing.PortInit(100));
            EXPECT_EQ(Send(missing), PORT_E_FAIL);
        }
        {
            TestComPort noLine("/dev/null"); // opens, but is no terminal
            EXPECT_FALSE(noLine.PortInit(100));
        }
        {
            TestComPort noSpeed(pty.PortEnd());
            noSpeed.BaudRate = uint64_t(1) << 32; // opens, but takes no such speed
            EXPECT_FALSE(noSpeed.PortInit(100));
        }
        {
            TestComPort open(pty.PortEnd());
            EXPECT_TRUE(open.PortInit(100));
            EXPECT_TRUE(open.PortInit(100)) << "opened again over the open line";
            EXPECT_TRUE(open.PortReInit());
        } // destroyed open
        {
            CPortIO_TCP refused;
            AimTcp(refused, refusing.Port());
            EXPECT_EQ(Send(refused), PORT_FAIL);
        }
        {
            CPortIO_TCP timedOut;
            AimTcp(timedOut, unanswered.Port());
            EXPECT_EQ(Send(timedOut), PORT_FAIL);
        }
        {
            CPortIO_TCP connected;
            AimTcp(connected, slave.Port());
            EXPECT_EQ(Send(connected), PORT_OK);
            EXPECT_TRUE(connected.PortReInit());
            EXPECT_EQ(Send(connected), PORT_OK);
        } // destroyed connected
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace
