#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return Dir; }

private:
    std::string Dir;
};

// A program run as a child process: its own session (no controlling
// terminal), standard input an open pipe that nothing writes to, standard
// output and error into one file.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child that still runs.
    ~ChildProcess();

    // argv[0] is looked up in PATH when it holds no "/". Each environment
    // entry replaces the variable, or removes it when its value is nullopt.
    bool Start(const std::vector<std::string>& argv, const std::string& outputPath,
               const std::map<std::string, std::optional<std::string>>& environment = {});
    void Signal(int signal) const;
    // The exit status (128 + the signal's number for a killed child), or
    // nullopt when the child still runs after timeoutMs or never started.
    std::optional<int> WaitExit(int timeoutMs);
    bool Running() const { return Pid > 0; }
    // What the child wrote so far.
    std::string Output() const;

private:
    pid_t Pid = -1;
    std::optional<int> Status;
    int StdinWriter = -1;
    std::string OutputPath;
};

// A loopback TCP port that was free a moment ago.
uint16_t FreeTcpPort();
// True once a TCP connect to the loopback port succeeds within timeoutMs.
bool WaitListening(uint16_t port, int timeoutMs);
// The first line of a sanitizer's report in a child's output, or "".
std::string SanitizerReport(const std::string& output);
// Reads a whole file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
