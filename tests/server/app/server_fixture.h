#pragma once

#include "peers/peer_process.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/loopback.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Path of the server program (the built one, or the environment's
// SERVER_PROGRAM) and of the files of these tests.
std::string ServerProgram();
std::string AppTestsDir();

// A table of one emulated tag: enough for a configuration that loads.
extern const char kEmulatedTable[];

// Writes a scrambled configuration file: the plain table rows, then the
// start-options section with the port and further option lines, then a
// users section when `users` is not empty. False when it cannot be written.
bool WriteServerConfig(const std::string& path, const std::string& table, uint16_t port,
                       const std::string& optionLines = "", const std::string& users = "");

// A table with one TCP channel "TCP1" polling the slave at slavePort (values
// big-endian, configured addresses as the table holds them; the slave sees
// each one less one):
//   TCP1.PLC.Fast: HR1 holding register 1 (UInt16, single write),
//                  HR2 holding registers 4-5 (UInt32, group write),
//                  IR1 input register 3 (UInt16, read only),
//                  C1 coil 2 (single write), DI1 discrete input 4;
//   TCP1.Off (exchange off).G.X holding register 11, writable;
// and "Dead" whose device D polls deadPort, where nothing answers:
//   Dead.D.G.W holding register 2, writable.
std::string SlaveTable(uint16_t slavePort, uint16_t deadPort);

// The recording Modbus slave (recording_slave.py) writing its log to logPath;
// it answers each write writeDelayMs and each read readDelayMs after it came.
class RecordingSlave {
public:
    bool Start(const std::string& logPath, int writeDelayMs = 0, int readDelayMs = 0);
    uint16_t Port() const { return TcpPort; }
    ChildProcess& Process() { return Child; }

private:
    ChildProcess Child;
    uint16_t TcpPort = 0;
};

// The server program run with HOME in a temporary folder and a free port.
class ServerRun {
public:
    ServerRun();
    // Configured for a port of the caller's choice.
    explicit ServerRun(uint16_t port);
    const std::string& Home() const { return HomeDir.Path(); }
    std::string ConfigPath() const { return Home() + "/plant.cfg"; }
    uint16_t Port() const { return TcpPort; }
    std::string Endpoint() const;
    // Before Launch or Start: the program's standard output goes into a pipe
    // (Process().ReadLine) and its errors stay the test's, instead of both
    // into the console file that Output reads.
    void PipeOutput() { OutputPiped = true; }
    // Before Launch or Start: the program runs under this command, which
    // runs the arguments that follow it (the program's command line).
    void RunUnder(std::vector<std::string> launcher) { Launcher = std::move(launcher); }
    // Writes the configuration and starts the server on it without waiting.
    bool Launch(const std::string& table, const std::string& optionLines = "",
                const std::string& users = "");
    // Launch, then true once its endpoint accepts connections.
    bool Start(const std::string& table, const std::string& optionLines = "",
               const std::string& users = "");
    // Start on the file at ConfigPath() as it stands (its port, Port()).
    bool StartOnConfigFile();
    ChildProcess& Process() { return Child; }
    // What the program wrote on its console.
    std::string Output() const { return Child.Output(); }
    // The program's log file.
    std::string Log() const;

private:
    bool LaunchOnConfigFile();
    // True once the endpoint accepts connections, false when the program ended.
    bool WaitStarted();
    // The caller's ThreadSanitizer options with the tests' suppressions.
    std::string TsanOptions() const;

    TempDir HomeDir;
    ChildProcess Child;
    uint16_t TcpPort = 0;
    bool OutputPiped = false;
    std::vector<std::string> Launcher;
};

// The command that runs a program (the arguments after it) in a mount
// namespace of its own, where the terminal at `terminal` stands in for
// serial port 1 (/dev/ttyS0). Empty where this machine gives no such
// namespace (it takes root) or has no /dev/ttyS0 to stand in for.
std::vector<std::string> WithTerminalAsSerialPort1(const std::string& terminal);

// The recording slave and the server program polling it (SlaveTable, nothing
// answering on the dead channel), beside a scratch folder for the slave's log
// and the test's own files.
struct PolledServer {
    // True once the slave and the server run.
    bool Start();
    // The same with a slave that answers each write writeDelayMs and each
    // read readDelayMs after it came, TCP1's time-out (3 s) above its
    // slowest answer, and TCP1.PLC.Fast.Count, the slave's counter
    // register, which changes on every poll.
    bool StartPatient(int writeDelayMs, int readDelayMs);
    std::string SlaveLog() const { return Scratch.Path() + "/slave.log"; }

    TempDir Scratch;
    RecordingSlave Slave;
    ServerRun Server;
};
