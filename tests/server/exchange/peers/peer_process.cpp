#include "peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr const char* PYTHON = "/usr/bin/python3";
constexpr const char* SOCAT = "/usr/bin/socat";

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::optional<uint16_t> PortFromReady(const std::optional<std::string>& ready)
{
    if (!ready)
        return std::nullopt;
    const long port = std::strtol(ready->c_str(), nullptr, 10);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

std::optional<std::string> NextRequestOf(PeerProcess& process, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (auto line = process.ReadLine(MillisecondsLeft(deadline))) {
        if (line->rfind("REQ ", 0) == 0)
            return line->substr(4);
    }
    return std::nullopt;
}

std::vector<std::string> ScriptedArgs(std::vector<std::string> head, const std::vector<std::string>& actions)
{
    head.insert(head.end(), actions.begin(), actions.end());
    return head;
}

uint16_t BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

std::string PeerScript(const std::string& name)
{
    return std::string(PEERS_DIR) + "/" + name;
}

bool PeerProcess::Start(const std::vector<std::string>& argv)
{
    Stop();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    Pid = fork();
    if (Pid == 0) {
        // The peer must not outlive a test that crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(pipeFds[1], STDOUT_FILENO);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (Pid < 0) {
        close(pipeFds[0]);
        return false;
    }
    OutFd = pipeFds[0];
    Pending.clear();
    return true;
}

std::optional<std::string> PeerProcess::ReadLine(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = Pending.find('\n');
        if (end != std::string::npos) {
            std::string line = Pending.substr(0, end);
            Pending.erase(0, end + 1);
            return line;
        }
        if (OutFd < 0)
            return std::nullopt;
        pollfd pfd{OutFd, POLLIN, 0};
        const int rc = poll(&pfd, 1, MillisecondsLeft(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return std::nullopt;
        char chunk[512];
        const ssize_t n = read(OutFd, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        Pending.append(chunk, static_cast<size_t>(n));
    }
}

std::optional<std::string> PeerProcess::WaitReady(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (auto line = ReadLine(MillisecondsLeft(deadline))) {
        if (line->rfind("READY", 0) == 0)
            return line->size() > 6 ? line->substr(6) : std::string();
    }
    return std::nullopt;
}

void PeerProcess::Stop()
{
    if (Pid > 0) {
        kill(Pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (waitpid(Pid, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(Pid, SIGKILL);
                waitpid(Pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Pid = -1;
    }
    if (OutFd >= 0) {
        close(OutFd);
        OutFd = -1;
    }
}

bool TcpModbusSlave::Start()
{
    if (!Process.Start({PYTHON, PeerScript("modbus_slave.py"), "tcp"}))
        return false;
    const auto port = PortFromReady(Process.WaitReady());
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
    return NextRequestOf(Process, timeoutMs);
}

PtyPair::~PtyPair()
{
    Socat.Stop();
    if (!Dir.empty()) {
        unlink(PeerPath.c_str());
        unlink(PortPath.c_str());
        rmdir(Dir.c_str());
    }
}

bool PtyPair::Start()
{
    char pattern[] = "/tmp/ptypair.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    Dir = pattern;
    PeerPath = Dir + "/peer";
    PortPath = Dir + "/port";
    if (!Socat.Start({SOCAT, "pty,raw,echo=0,link=" + PeerPath, "pty,raw,echo=0,link=" + PortPath}))
        return false;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    struct stat info{};
    while (stat(PeerPath.c_str(), &info) != 0 || stat(PortPath.c_str(), &info) != 0) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool SerialModbusSlave::Start(const std::string& framing)
{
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
    return NextRequestOf(Process, timeoutMs);
}

uint16_t ClosedTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = Loopback(0);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        port = BoundPort(fd);
    close(fd);
    return port;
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
    sockaddr_in address = Loopback(0);
    if (Listener < 0 || bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(Listener, 0) != 0)
        return false;
    TcpPort = BoundPort(Listener);
    address = Loopback(TcpPort);
    // Connect (never accepted) until a connect stays unanswered: the queue
    // is full from then on.
    for (int i = 0; i < 16; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        Fillers.push_back(fd);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            continue;
        if (errno != EINPROGRESS)
            return false;
        pollfd pfd{fd, POLLOUT, 0};
        if (poll(&pfd, 1, 200) == 0)
            return true;
    }
    return false;
}
