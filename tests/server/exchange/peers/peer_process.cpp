/*
 * Starts and drives real helper peers for the exchange tests. For TCP, a Python script is started
 * with "tcp", its ready line is awaited and parsed as the port it serves. For serial, a socat
 * pseudo-terminal pair is brought up first and the script gets the peer end. Scripted slaves
 * report each received request as a "REQ " line, and faulty slaves report "FAULT" lines, both read
 * through the child process. Mbap builds frame hex for scripted actions, and UnansweredListener
 * fills a loopback accept queue so that later connects hang.
 */
#include "peer_process.h"

#include "portio_tcp.h"
#include "support/bytes.h"
#include "support/timing.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr const char* PYTHON = "/usr/bin/python3";
constexpr const char* SOCAT = "/usr/bin/socat";

// head is taken by value and extended, so the actions come after the script, mode and optional
// device arguments.
std::vector<std::string> ScriptedArgs(std::vector<std::string> head, const std::vector<std::string>& actions)
{
    head.insert(head.end(), actions.begin(), actions.end());
    return head;
}

// strtol stops at the first non-digit, so "5020\n" gives 5020. Text with no leading digits gives
// 0, and "0" or "70000" also yield nullopt, as does a missing ready line.
std::optional<uint16_t> PortFromReady(const std::optional<std::string>& ready)
{
    if (!ready)
        return std::nullopt;
    const long port = std::strtol(ready->c_str(), nullptr, 10);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

} // namespace

std::string Mbap(uint16_t transaction, const std::string& bodyHex)
{
    // The MBAP length counts the body bytes, unit identifier included. For example, transaction
    // 0x0102 with body "010300000001" gives header bytes 01 02 00 00 00 06, with the protocol
    // identifier always zero.
    const size_t length = bodyHex.size() / 2;
    const unsigned char header[] = {uint8_t(transaction >> 8), uint8_t(transaction), 0, 0, uint8_t(length >> 8),
                                    uint8_t(length)};
    return ToHex(header, sizeof header) + bodyHex;
}

std::string PeerScript(const std::string& name)
{
    return std::string(PEERS_DIR) + "/" + name;
}

bool TcpModbusSlave::Start()
{
    if (!Process.Start({PYTHON, PeerScript("modbus_slave.py"), "tcp"}))
        return false;
    const auto port = PortFromReady(Process.WaitReady());
    // On failure TcpPort becomes 0, so Port() never reports a port from an earlier start.
    TcpPort = port.value_or(0);
    return port.has_value();
}

bool TcpScriptedSlave::Start(const std::vector<std::string>& actions)
{
    if (!Process.Start(ScriptedArgs({PYTHON, PeerScript("scripted_slave.py"), "tcp"}, actions)))
        return false;
    const auto port = PortFromReady(Process.WaitReady());
    TcpPort = port.value_or(0);
    return port.has_value();
}

std::optional<std::string> TcpScriptedSlave::NextRequest(int timeoutMs)
{
    return Process.WaitLine("REQ ", timeoutMs);
}

bool PtyPair::Start()
{
    if (Dir.Path().empty())
        return false;
    PeerPath = Dir.Path() + "/peer";
    PortPath = Dir.Path() + "/port";
    if (!Socat.Start({SOCAT, "pty,raw,echo=0,link=" + PeerPath, "pty,raw,echo=0,link=" + PortPath}))
        return false;
    // socat creates the links asynchronously, so both paths must exist before a peer or port can
    // open them.
    return WaitUntil([this] {
        struct stat info{};
        return stat(PeerPath.c_str(), &info) == 0 && stat(PortPath.c_str(), &info) == 0;
    });
}

bool InExclusiveMode(int fd)
{
    int exclusive = 0;
    // Any ioctl failure, for example on a non-terminal descriptor, counts as not exclusive.
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

bool SerialModbusSlave::Start(const std::string& framing)
{
    // Short-circuits at the first failing step. For serial peers only the arrival of a ready line
    // matters, not its content.
    return Pair.Start() &&
           Process.Start({PYTHON, PeerScript("modbus_slave.py"), framing, Pair.PeerEnd()}) &&
           Process.WaitReady().has_value();
}

bool SerialScriptedSlave::Start(const std::vector<std::string>& actions)
{
    return Pair.Start() &&
           Process.Start(ScriptedArgs({PYTHON, PeerScript("scripted_slave.py"), "serial", Pair.PeerEnd()}, actions)) &&
           Process.WaitReady().has_value();
}

std::optional<std::string> SerialScriptedSlave::NextRequest(int timeoutMs)
{
    return Process.WaitLine("REQ ", timeoutMs);
}

bool FaultySlave::StartTcp(const std::string& fault, unsigned every)
{
    if (!Process.Start({PYTHON, PeerScript("faulty_slave.py"), "tcp", fault, std::to_string(every)}))
        return false;
    const auto port = PortFromReady(Process.WaitReady());
    TcpPort = port.value_or(0);
    return port.has_value();
}

bool FaultySlave::StartRtu(const std::string& fault, unsigned every)
{
    return Pair.Start() &&
           Process.Start({PYTHON, PeerScript("faulty_slave.py"), "rtu", Pair.PeerEnd(), fault, std::to_string(every)}) &&
           Process.WaitReady().has_value();
}

bool FaultySlave::WaitFaults(int count, int timeoutMs)
{
    // The timeout applies to each fault separately, so the total wait can reach count times
    // timeoutMs.
    for (int i = 0; i < count; ++i)
        if (!Process.WaitLine("FAULT", timeoutMs))
            return false;
    return true;
}

UnansweredListener::~UnansweredListener()
{
    for (int fd : Fillers)
        close(fd);
    if (Listener >= 0)
        close(Listener);
}

bool UnansweredListener::Start()
{
    Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(0);
    if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(Listener, 0) != 0)
        return false;
    // The socket was bound to port 0, so the system chose the port, and BoundPort reads it back.
    TcpPort = BoundPort(Listener);
    address = LoopbackAddress(TcpPort);
    // Connect (never accepted) until a connect stays unanswered: the queue
    // is full from then on.
    for (int i = 0; i < 16; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        Fillers.push_back(fd);
        // A connect that completes at once took a queue slot, so the loop tries another.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            continue;
        if (errno != EINPROGRESS)
            return false;
        pollfd pfd{fd, POLLOUT, 0};
        // No writability within 200 ms means the handshake went unanswered and the queue is full.
        // Every filler stays in Fillers for the destructor, even when Start fails.
        if (poll(&pfd, 1, 200) == 0)
            return true;
    }
    return false;
}

void AimAtLoopback(CPortIO_TCP& port, uint16_t tcpPort)
{
    port.IP = LOOPBACK_IP;
    port.IP_Port = tcpPort;
}
