/*
 * Runs a program as a child process in its own session, with standard input a pipe the parent
 * keeps open and standard output and error sent to one file. Its environment is the parent's with
 * named variables replaced or removed. The parent can signal the child and poll for its exit
 * status until a deadline, and the destructor kills and reaps a child that still runs. Free
 * helpers find a loopback port the kernel picked, poll until a port accepts connections, pick a
 * sanitizer report line out of output, and read a whole file.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The name is the text before the first '='. With parent entries A=0, B=2, C=3 and changes {A:
// "1", B: nullopt}, the result is C=3, A=1: a nullopt only removes the variable.
std::vector<std::string> ChildEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (changes.count(text.substr(0, text.find('='))) == 0)
            result.push_back(text);
    }
    for (const auto& change : changes)
        if (change.second)
            result.push_back(change.first + "=" + *change.second);
    return result;
}

// The pointers point into the strings' buffers, so texts must outlive them and must not change.
// The trailing null ends the list as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "srvtest.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place. If it fails, Dir stays empty and the destructor
    // removes nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        Dir = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!Dir.empty())
        std::filesystem::remove_all(Dir, ec);
}

ChildProcess::~ChildProcess()
{
    if (Pid > 0) {
        kill(Pid, SIGKILL);
        // Reaping after SIGKILL leaves no zombie behind.
        waitpid(Pid, nullptr, 0);
    }
    if (StdinWriter >= 0)
        close(StdinWriter);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outputPath,
                         const std::map<std::string, std::optional<std::string>>& environment)
{
    OutputPath = outputPath;
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int input[2];
    if (output < 0 || pipe2(input, O_CLOEXEC) != 0) {
        if (output >= 0)
            close(output);
        return false;
    }
    // Everything exec needs is built before fork, so the child only makes system calls between
    // fork and exec.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = ChildEnvironment(environment);
    std::vector<char*> argumentPointers = Pointers(arguments);
    std::vector<char*> variablePointers = Pointers(variables);
    Pid = fork();
    if (Pid == 0) {
        setsid();
        dup2(input[0], 0);
        dup2(output, 1);
        dup2(output, 2);
        environ = variablePointers.data();
        execvp(argumentPointers[0], argumentPointers.data());
        // Reached only if execvp failed. _exit skips the parent's destructors and atexit handlers
        // in the copied process.
        _exit(127);
    }
    // The write end is kept open, so the child's standard input never reaches end of file.
    close(input[0]);
    close(output);
    StdinWriter = input[1];
    return Pid > 0;
}

void ChildProcess::Signal(int signal) const
{
    if (Pid > 0)
        kill(Pid, signal);
}

std::optional<int> ChildProcess::WaitExit(int timeoutMs)
{
    if (Pid <= 0)
        return Status;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (waitpid(Pid, &status, WNOHANG) == Pid) {
            // Pid becomes -1, so later calls return the stored Status. A child ended by SIGTERM
            // (15) gives 128 + 15 = 143.
            Pid = -1;
            Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return Status;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ChildProcess::Output() const
{
    return ReadWholeFile(OutputPath);
}

uint16_t FreeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    // Binding to port 0 lets the kernel pick the port. The socket is then closed, so another
    // process may take the port. Returns 0 on failure.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool WaitListening(uint16_t port, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The do-while tries at least once, even with a timeout of 0.
    do {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return false;
}

std::string SanitizerReport(const std::string& output)
{
    // The markers are tried in this order, so the first marker found wins, not the earliest report
    // in the output. With no newline after it, the slice runs to the end.
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "WARNING: ThreadSanitizer", "runtime error:"}) {
        const size_t at = output.find(marker);
        if (at != std::string::npos)
            return output.substr(at, output.find('\n', at) - at);
    }
    return {};
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
