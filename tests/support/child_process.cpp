/*
 * Runs test subjects as forked children and talks to them through pipes and files. Each Start
 * first stops any previous child, then Launch forks with stdin on a pipe the test keeps open and
 * stdout and stderr on the chosen descriptors. The test then reads piped lines through ReadLine,
 * WaitLine and WaitReady, which share the Pending buffer, or it reads the output file. WaitExit,
 * Stop and Kill reap the child and record its status, after which Id is -1.
 */
#include "support/child_process.h"

#include "support/files.h"
#include "support/timing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because a negative timeout makes poll wait forever, so a deadline already passed
// means one last check that does not block.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Copies the inherited environment minus every name that is a key in changes, then appends the
// changes that carry a value; {"HOME": nullopt} only removes HOME, while {"LANG": "C"} replaces
// LANG.
std::vector<std::string> ChildEnvironment(const ChildProcess::Environment& changes)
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

// The pointers point into the strings themselves, so texts must outlive them and must not change
// size; the list ends with the null that execvp and environ expect.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs argv with the environment changed (in the child). The strings are
// prepared before the fork: the child only switches pointers and execs.
std::function<void()> Exec(const std::vector<std::string>& argv, const ChildProcess::Environment& environment)
{
    // Held by shared_ptr so that copies of the returned function share one set of strings on the
    // heap, which keeps the pointer lists built from them valid.
    auto arguments = std::make_shared<std::vector<std::string>>(argv);
    auto variables = std::make_shared<std::vector<std::string>>(ChildEnvironment(environment));
    return [arguments, variables, argumentPointers = Pointers(*arguments),
            variablePointers = Pointers(*variables)]() mutable {
        environ = variablePointers.data();
        execvp(argumentPointers[0], argumentPointers.data());
    };
}

void CloseDescriptor(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

ChildProcess::~ChildProcess()
{
    Kill();
    CloseDescriptors();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Environment& environment)
{
    Stop();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // The write end becomes the child's stdout; the parent's copy is closed right after, so the
    // reader sees the end of output once the child's copies are closed too.
    const bool started = Launch(Exec(argv, environment), pipeFds[1], -1);
    close(pipeFds[1]);
    if (!started) {
        close(pipeFds[0]);
        return false;
    }
    OutputReader = pipeFds[0];
    return true;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outputPath,
                         const Environment& environment)
{
    Stop();
    OutputPath = outputPath;
    // Truncated so that Output shows only this run; the same descriptor serves as both stdout and
    // stderr.
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0)
        return false;
    const bool started = Launch(Exec(argv, environment), output, output);
    close(output);
    return started;
}

bool ChildProcess::Start(const std::function<int()>& body)
{
    Stop();
    // body is captured by reference, which holds because the lambda runs only inside Launch's
    // fork.
    return Launch([&body] { _exit(body()); }, -1, -1);
}

bool ChildProcess::Launch(const std::function<void()>& run, int output, int errors)
{
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return false;
    // Taken before fork: if the parent dies before prctl takes effect, the child sees another
    // parent and leaves.
    const pid_t parent = getpid();
    Id = fork();
    if (Id == 0) {
        // The child must not outlive a test that crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        setsid();
        // The read end becomes stdin, and the parent keeps the write end open as StdinWriter, so a
        // child that reads stdin blocks instead of meeting end of input.
        dup2(input[0], STDIN_FILENO);
        if (output >= 0)
            dup2(output, STDOUT_FILENO);
        if (errors >= 0)
            dup2(errors, STDERR_FILENO);
        run();
        // Reached only when run returns, for example when execvp fails.
        _exit(127);
    }
    close(input[0]);
    if (Id < 0) {
        close(input[1]);
        return false;
    }
    StdinWriter = input[1];
    // A new child has no status yet and no leftover text from the child before it.
    Status.reset();
    Pending.clear();
    return true;
}

void ChildProcess::Signal(int signal) const
{
    if (Id > 0)
        kill(Id, signal);
}

std::optional<int> ChildProcess::WaitExit(int timeoutMs)
{
    if (Id <= 0)
        return Status;
    int status = 0;
    // Polls with WNOHANG until the child is reaped; a timeout leaves Id set, so a later WaitExit,
    // Stop or the destructor can still reap it.
    if (!WaitUntil([&] { return waitpid(Id, &status, WNOHANG) == Id; }, std::chrono::milliseconds(timeoutMs)))
        return std::nullopt;
    Id = -1;
    // A child killed by SIGKILL (9) gives 137, and one that exits normally with 2 gives 2.
    Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return Status;
}

std::optional<int> ChildProcess::Stop(int graceMs)
{
    Signal(SIGTERM);
    // With no child, WaitExit returns the old Status; when that is nullopt, Kill returns at once
    // because Id is not positive.
    if (!WaitExit(graceMs))
        Kill();
    CloseDescriptors();
    return Status;
}

void ChildProcess::Kill()
{
    if (Id <= 0)
        return;
    kill(Id, SIGKILL);
    int status = 0;
    waitpid(Id, &status, 0);
    Id = -1;
    Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ChildProcess::CloseOutputReader()
{
    CloseDescriptor(OutputReader);
}

void ChildProcess::CloseDescriptors()
{
    CloseDescriptor(StdinWriter);
    CloseDescriptor(OutputReader);
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Text past the first newline stays in Pending for the next call; a final line with no
        // newline is never returned.
        const size_t end = Pending.find('\n');
        if (end != std::string::npos) {
            std::string line = Pending.substr(0, end);
            Pending.erase(0, end + 1);
            return line;
        }
        if (OutputReader < 0)
            return std::nullopt;
        pollfd pfd{OutputReader, POLLIN, 0};
        // Each pass waits only for what is left of the one deadline, so several partial reads
        // cannot stretch the timeout.
        const int rc = poll(&pfd, 1, MillisecondsLeft(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return std::nullopt;
        char chunk[512];
        const ssize_t n = read(OutputReader, chunk, sizeof chunk);
        // A result of 0 means every writer has closed the pipe; that and a failed read both end
        // with nullopt.
        if (n <= 0)
            return std::nullopt;
        Pending.append(chunk, static_cast<size_t>(n));
    }
}

std::optional<std::string> ChildProcess::WaitLine(const std::string& prefix, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (auto line = ReadLine(MillisecondsLeft(deadline))) {
        // rfind from position 0 can only match at the start, so this is a prefix test; lines that
        // do not match are dropped.
        if (line->rfind(prefix, 0) == 0)
            return line->substr(prefix.size());
    }
    return std::nullopt;
}

std::optional<std::string> ChildProcess::WaitReady(int timeoutMs)
{
    const auto rest = WaitLine("READY", timeoutMs);
    if (!rest)
        return std::nullopt;
    // "READY 8080" leaves " 8080" and gives "8080"; a bare "READY" gives "".
    return rest->empty() ? std::string() : rest->substr(1);
}

std::string ChildProcess::Output() const
{
    return ReadWholeFile(OutputPath);
}

std::string SanitizerReport(const std::string& output)
{
    // The markers are tried in this order, so an earlier marker wins even when a later one appears
    // first in the output; with no newline after it, the report runs to the end.
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "WARNING: ThreadSanitizer", "runtime error:"}) {
        const size_t at = output.find(marker);
        if (at != std::string::npos)
            return output.substr(at, output.find('\n', at) - at);
    }
    return {};
}
