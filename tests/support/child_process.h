#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A program run as a child process of the test: in a session of its own (no
// controlling terminal), killed when the test dies, its standard input an
// open pipe that nothing writes to.
class ChildProcess {
public:
    // Each entry replaces the variable, or removes it when its value is nullopt.
    using Environment = std::map<std::string, std::optional<std::string>>;

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child that still runs.
    ~ChildProcess();

    // Standard output into a pipe read by ReadLine and WaitReady; standard
    // error stays the test's. argv[0] is looked up in PATH when it holds no
    // "/". A child still running is stopped first.
    bool Start(const std::vector<std::string>& argv, const Environment& environment = {});
    // Standard output and error into the file at outputPath (read by Output).
    bool Start(const std::vector<std::string>& argv, const std::string& outputPath,
               const Environment& environment = {});
    // body run in a forked child, which exits with its result; output stays
    // the test's.
    bool Start(const std::function<int()>& body);

    void Signal(int signal) const;
    // The exit status (128 + the signal's number for a killed child), or
    // nullopt when the child still runs after timeoutMs or never started.
    std::optional<int> WaitExit(int timeoutMs);
    // SIGTERM, then SIGKILL when the child still runs after graceMs; the
    // exit status as WaitExit tells it.
    std::optional<int> Stop(int graceMs = 3000);
    bool Running() const { return Id > 0; }
    pid_t Pid() const { return Id; }

    // The next line of the piped output without its newline; nullopt after
    // timeoutMs or at the end of the output.
    std::optional<std::string> ReadLine(int timeoutMs);
    // Skips lines until one starts with prefix; returns the rest of it.
    std::optional<std::string> WaitLine(const std::string& prefix, int timeoutMs);
    // Waits for the "READY" line; returns what follows "READY " on it.
    std::optional<std::string> WaitReady(int timeoutMs = 10000);
    // What the child wrote into its output file so far.
    std::string Output() const;
    // Closes the test's end of the piped output, as a reader that goes away:
    // the child's further writes to its standard output fail.
    void CloseOutputReader();

private:
    // Forks a child that runs `run` with its output and errors on the given
    // descriptors (-1: the test's).
    bool Launch(const std::function<void()>& run, int output, int errors);
    void Kill();
    void CloseDescriptors();

    pid_t Id = -1;
    std::optional<int> Status;
    int StdinWriter = -1;
    int OutputReader = -1;
    std::string Pending;
    std::string OutputPath;
};

// The first line of a sanitizer's report in a child's output, or "".
std::string SanitizerReport(const std::string& output);
