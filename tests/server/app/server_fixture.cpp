#include "server_fixture.h"

#include "configsections.h"
#include "configtext.h"
#include "tsan_suppressions.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

std::string ServerProgram()
{
    const char* other = std::getenv("SERVER_PROGRAM");
    return other != nullptr && *other != '\0' ? other : SERVER_PROGRAM;
}

std::string AppTestsDir()
{
    return APP_TESTS_DIR;
}

const char kEmulatedTable[] =
    "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
    ";E;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;502;1000\n"
    "DEVICE;1;2;3;4;5;6;7\n;Sim;1;Да;125;2000;0;Да\n"
    "GROUP;1;2;3\n;G;100;мс\n"
    "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
    ";T;Выходной регистр;1;0;0;Да;Да;Одиночная;Цел16;AB;Нет;;;;;Константа;7\n";

bool WriteServerConfig(const std::string& path, const std::string& table, uint16_t port,
                       const std::string& optionLines, const std::string& users)
{
    std::string text = table + "INIFILE\n\n[options]\nport = " + std::to_string(port) + "\n" +
        optionLines;
    if (!users.empty())
        text += "USERS\n\n[users]\nusers = " + users + "\n";
    std::wstring wide;
    DecodeUtf8(text, wide);
    return WriteConfigText(path, wide) == SectionResult::Ok;
}

std::string SlaveTable(uint16_t slavePort, uint16_t deadPort)
{
    const std::string channel = "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n";
    const std::string device = "DEVICE;1;2;3;4;5;6;7\n";
    const std::string group = "GROUP;1;2;3\n";
    const std::string tag = "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";
    std::ostringstream table;
    table << channel << ";TCP1;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;" << slavePort
          << ";1000\n"
          << device << ";PLC;1;Нет;125;2000;0;Да\n"
          << group << ";Fast;100;мс\n"
          << tag
          << ";HR1;Выходной регистр;1;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
          << ";HR2;Выходной регистр;4;0;0;Да;Да;Групповая;Цел32;DC BA;Нет;;;;;Константа;0\n"
          << ";IR1;Входной регистр;3;0;0;Да;;;Цел16;BA;Нет;;;;;Константа;0\n"
          << ";C1;Выходное состояние;2;0;0;Да;Да;Одиночная;;;;;;;;Константа;0\n"
          << ";DI1;Входное состояние;4;0;0;Да;;;;;;;;;;Константа;0\n"
          << ";HR500;Выходной регистр;500;0;0;Нет;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
          << device << ";Off;2;Нет;125;2000;0;Нет\n"
          << group << ";G;100;мс\n"
          << tag
          << ";X;Выходной регистр;11;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
          << channel << ";Dead;TCP-соединение;MODBUS TCP;300;1;0;127.0.0.1;" << deadPort
          << ";300\n"
          << device << ";D;1;Нет;125;2000;0;Да\n"
          << group << ";G;100;мс\n"
          << tag
          << ";W;Выходной регистр;2;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";
    return table.str();
}

bool RecordingSlave::Start(const std::string& logPath, int writeDelayMs, int readDelayMs)
{
    if (!Child.Start({AppTestsDir() + "/recording_slave.py", logPath, std::to_string(writeDelayMs),
                      std::to_string(readDelayMs)}))
        return false;
    const auto ready = Child.WaitReady();
    if (!ready)
        return false;
    TcpPort = static_cast<uint16_t>(std::stoi(*ready));
    return true;
}

std::string ServerRun::TsanOptions() const
{
    const std::string path = Home() + "/tsan.supp";
    std::ofstream(path) << kTsanSuppressions;
    const char* given = std::getenv("TSAN_OPTIONS");
    return (given != nullptr && *given != '\0' ? std::string(given) + ":" : "") +
        "suppressions=" + path;
}

ServerRun::ServerRun() : TcpPort(FreeTcpPort()) {}

ServerRun::ServerRun(uint16_t port) : TcpPort(port) {}

std::string ServerRun::Endpoint() const
{
    return "opc.tcp://127.0.0.1:" + std::to_string(TcpPort);
}

bool ServerRun::Launch(const std::string& table, const std::string& optionLines,
                       const std::string& users)
{
    return WriteServerConfig(ConfigPath(), table, TcpPort, optionLines, users) && LaunchOnConfigFile();
}

bool ServerRun::LaunchOnConfigFile()
{
    std::vector<std::string> argv = Launcher;
    argv.insert(argv.end(), {ServerProgram(), ConfigPath()});
    const ChildProcess::Environment environment = {{"HOME", Home()}, {"TSAN_OPTIONS", TsanOptions()}};
    return OutputPiped ? Child.Start(argv, environment)
                       : Child.Start(argv, Home() + "/console.txt", environment);
}

bool ServerRun::Start(const std::string& table, const std::string& optionLines,
                      const std::string& users)
{
    return Launch(table, optionLines, users) && WaitStarted();
}

bool ServerRun::StartOnConfigFile()
{
    return LaunchOnConfigFile() && WaitStarted();
}

bool ServerRun::WaitStarted()
{
    constexpr int kStartMs = 30000;
    for (int waited = 0; waited < kStartMs; waited += 100) {
        if (WaitListening(TcpPort, 100))
            return true;
        if (Child.WaitExit(0))
            return false;
    }
    return false;
}

std::string ServerRun::Log() const
{
    return ReadWholeFile(Home() + "/Documents/QRX ZELT/OPC UA/Log/OPCUAserver.log");
}

std::vector<std::string> WithTerminalAsSerialPort1(const std::string& terminal)
{
    struct stat port{};
    const bool namespaces = std::system("unshare --mount true >/dev/null 2>&1") == 0;
    if (!namespaces || stat("/dev/ttyS0", &port) != 0 || !S_ISCHR(port.st_mode))
        return {};
    return {"unshare", "--mount", "--propagation", "private", "sh", "-c",
            "mount --bind \"$0\" /dev/ttyS0 && exec \"$@\"", terminal};
}

namespace {

std::string PatientSlaveTable(uint16_t slavePort)
{
    std::string table = SlaveTable(slavePort, FreeTcpPort());
    const std::string fast = ";TCP1;TCP-соединение;MODBUS TCP;500;1;";
    table.replace(table.find(fast), fast.size(), ";TCP1;TCP-соединение;MODBUS TCP;3000;1;");
    const std::string firstTag = ";HR1;";
    table.insert(table.find(firstTag), ";Count;Входной регистр;201;0;0;Да;;;Цел16;BA;Нет;;;;;Константа;0\n");
    return table;
}

} // namespace

bool PolledServer::Start()
{
    return Slave.Start(SlaveLog()) && Server.Start(SlaveTable(Slave.Port(), FreeTcpPort()));
}

bool PolledServer::StartPatient(int writeDelayMs, int readDelayMs)
{
    return Slave.Start(SlaveLog(), writeDelayMs, readDelayMs) && Server.Start(PatientSlaveTable(Slave.Port()));
}
