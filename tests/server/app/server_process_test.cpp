// The server program as a process: command line, start-up failures, the
// stop on SIGTERM, SIGINT and SIGHUP, and a console that goes away.
#include "server_fixture.h"
#include "support/timing.h"
#include "support/ua_connect.h"
#include "test_pki.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

constexpr int kExitMs = 20000;
const char kHelp[] =
    "// Parameters\n// Help - -help\n// Configuration file - <path to file *.cfg>\n";

int RunToEnd(const std::vector<std::string>& arguments,
             const std::map<std::string, std::optional<std::string>>& environment,
             std::string& output)
{
    TempDir scratch;
    ChildProcess child;
    std::vector<std::string> argv = {ServerProgram()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!child.Start(argv, scratch.Path() + "/out.txt", environment))
        return -1;
    const auto status = child.WaitExit(kExitMs);
    output = child.Output();
    return status ? *status : -2;
}

bool Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// An emulated device with groups of holding-register tags: a file whose load
// and address-space build take measurable time.
std::string LargeTable(int groups, int tagsPerGroup)
{
    std::string table = "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
                        ";E;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;502;1000\n"
                        "DEVICE;1;2;3;4;5;6;7\n;Sim;1;Да;125;2000;0;Да\n";
    for (int group = 0; group < groups; ++group) {
        table += "GROUP;1;2;3\n;G" + std::to_string(group) +
            ";100;мс\nTAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";
        for (int tag = 1; tag <= tagsPerGroup; ++tag)
            table += ";T" + std::to_string(tag) + ";Выходной регистр;" + std::to_string(tag) +
                ";0;0;Да;Да;Одиночная;Цел16;AB;Нет;;;;;Константа;7\n";
    }
    return table;
}

// Waits until the child's output holds the text; false when it ends first.
// Generous: under a sanitizer a large file takes tens of seconds to load.
bool WaitForOutput(ServerRun& server, const std::string& text)
{
    bool shown = false;
    WaitUntil(
        [&] {
            shown = server.Output().find(text) != std::string::npos;
            return shown || server.Process().WaitExit(0).has_value();
        },
        std::chrono::minutes(4));
    return shown;
}

} // namespace

TEST(ServerCommandLine, HelpAndBadArguments)
{
    TempDir home;
    const std::string config = home.Path() + "/plant.cfg";
    ASSERT_TRUE(WriteServerConfig(config, kEmulatedTable, FreeTcpPort()));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool help;
    };
    const Case cases[] = {
        {{}, 0, true},
        {{"-help"}, 0, true},
        {{config, "-help"}, 0, true},
        {{"-x", config}, 1, false},
        {{home.Path() + "/missing.cfg"}, 1, false},
    };
    for (const Case& c : cases) {
        std::string output;
        const int status = RunToEnd(c.arguments, {{"HOME", home.Path()}}, output);
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(status, c.status) << shown << "\n" << output;
        EXPECT_EQ(output == kHelp, c.help) << shown << "\n" << output;
        if (!c.help) {
            EXPECT_NE(output.find("Failed call Load, exit"), std::string::npos) << output;
        }
    }
}

TEST(ServerCommandLine, NoHomeOrNoLogDirectoryEndsWithStatusOne)
{
    TempDir home;
    const std::string config = home.Path() + "/plant.cfg";
    ASSERT_TRUE(WriteServerConfig(config, kEmulatedTable, FreeTcpPort()));
    std::string output;
    EXPECT_EQ(RunToEnd({config}, {{"HOME", std::nullopt}}, output), 1) << output;
    EXPECT_NE(output.find("HOME is not set"), std::string::npos) << output;

    // A file where the log's folder would have to be.
    std::ofstream(home.Path() + "/Documents") << "not a folder";
    EXPECT_EQ(RunToEnd({config}, {{"HOME", home.Path()}}, output), 1) << output;
    EXPECT_NE(output.find("Cannot create the log directory"), std::string::npos) << output;
}

// A configured certificate or key that cannot be used ends start-up, also a
// key that would need a password: nothing ever waits for input.
TEST(ServerCommandLine, UnusableCertificateOrKeyEndsWithStatusOne)
{
    TempDir home;
    const std::string dir = home.Path() + "/pki";
    ASSERT_TRUE(Shell("mkdir -p '" + dir + "/trust'"));
    ASSERT_TRUE(MakeCertificate(dir, "cert", kServerUri));
    ASSERT_TRUE(Shell("cp '" + dir + "/cert.der' '" + dir + "/trust/client.der'"));
    ASSERT_TRUE(Shell("openssl pkey -in '" + dir + "/cert.key.pem' -aes256 -passout pass:secret -out '" +
                    dir + "/encrypted.pem'"));
    std::ofstream(dir + "/garbage.pem") << "-----BEGIN PRIVATE KEY-----\nnot a key\n";

    struct Case {
        const char* der;
        const char* pem;
        const char* logged;
    };
    const Case cases[] = {
        {"cert.der", "encrypted.pem", "cannot be used"},
        {"cert.der", "garbage.pem", "cannot be used"},
        {"cert.der", "missing.pem", "Cannot read the private key"},
        {"missing.der", "cert.key.pem", "Cannot read the server certificate"},
    };
    for (const Case& c : cases) {
        ServerRun server;
        const std::string options = std::string("derFile = ") + dir + "/" + c.der +
            "\npemFile = " + dir + "/" + c.pem + "\ntrustFolder = " + dir + "/trust\n";
        EXPECT_FALSE(server.Start(kEmulatedTable, options)) << c.pem;
        const auto status = server.Process().WaitExit(kExitMs);
        EXPECT_EQ(status, std::optional<int>(1)) << c.der << " " << c.pem << "\n" << server.Output();
        EXPECT_NE(server.Output().find(c.logged), std::string::npos) << server.Output();
        EXPECT_NE(server.Output().find("Failed call Create, exit"), std::string::npos);
    }

    // The usable pair starts the secured server.
    ServerRun server;
    const std::string options = "derFile = " + dir + "/cert.der\npemFile = " + dir +
        "/cert.key.pem\ntrustFolder = " + dir + "/trust\n";
    EXPECT_TRUE(server.Start(kEmulatedTable, options)) << server.Output();
}

// A configuration the server refuses: the console and the log name the
// file, the row and the reason, whatever log level the file asks for.
TEST(ServerCommandLine, RefusedConfigurationNamesFileRowAndReason)
{
    std::string badType = kEmulatedTable;
    badType.replace(badType.find("Цел16"), std::strlen("Цел16"), "Цел99");
    std::string serviceGroup = kEmulatedTable;
    serviceGroup.replace(serviceGroup.find(";G;"), 3, ";_Emulation;");
    const struct {
        std::string table;
        const char* level;
        std::string row;
    } cases[] = {
        {badType, "error", "Строка 7: ошибка поля <9>."},
        {std::string(kEmulatedTable) + "BOGUS;1;2\n", "none",
         "Строка 8: неизвестное ключевое слово 'BOGUS'."},
        {serviceGroup, "error", "Строка 5: ошибка поля <1> - имя занято служебным узлом сервера."},
    };
    for (const auto& c : cases) {
        ServerRun server;
        EXPECT_FALSE(server.Start(c.table, std::string("log = ") + c.level + "\n"));
        EXPECT_EQ(server.Process().WaitExit(kExitMs), std::optional<int>(1)) << server.Output();
        for (const std::string& text : {server.Output(), server.Log()}) {
            EXPECT_NE(text.find(c.row), std::string::npos) << text;
            EXPECT_NE(text.find(server.ConfigPath()), std::string::npos) << text;
            EXPECT_NE(text.find("Failed call Load, exit"), std::string::npos) << text;
        }
    }
}

// A path the server cannot load a tree from ends start-up with status 1,
// after a line that says why; nothing waits on a FIFO or reads a device.
TEST(ServerCommandLine, UnloadableConfigurationSaysWhy)
{
    TempDir home;
    const std::string dir = home.Path();
    std::ofstream(dir + "/empty.cfg").close();
    ASSERT_TRUE(WriteServerConfig(dir + "/options.cfg", "", FreeTcpPort()));
    ASSERT_TRUE(WriteServerConfig(dir + "/orphan.cfg", std::string(";Sim;1;Да;125;2000;0;Да\n") + kEmulatedTable,
                                  FreeTcpPort()));
    ASSERT_TRUE(Shell("mkdir '" + dir + "/folder' && ln -s loop-b '" + dir + "/loop-a' && ln -s loop-a '" + dir +
                      "/loop-b' && mkfifo '" + dir + "/fifo'"));
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir + "/missing.cfg", "No such file or directory"},
        {dir + "/empty.cfg", "no channel row"},
        {dir + "/options.cfg", "no channel row"},
        {dir + "/orphan.cfg", "no channel row"},
        {dir + "/folder", "Is a directory"},
        {dir + "/loop-a", "Too many levels of symbolic links"},
        {dir + "/fifo", "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(RunToEnd({c.path}, {{"HOME", dir}}, output), 1) << c.path << "\n" << output;
        const size_t why = output.find("CCsvLoader::Load " + c.path + " failed: " + c.reason);
        EXPECT_NE(why, std::string::npos) << output;
        EXPECT_LT(why, output.find("Failed call Load, exit")) << output;
    }
}

// A port that another program listens on ends start-up: the library's
// listening sockets would otherwise share it and split the clients.
TEST(ServerCommandLine, PortInUseEndsWithStatusOne)
{
    ServerRun first;
    ASSERT_TRUE(first.Start(kEmulatedTable)) << first.Output();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(FreeTcpPort());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    for (const uint16_t port : {first.Port(), BoundPort(listener)}) {
        ServerRun second(port);
        second.Start(kEmulatedTable);
        EXPECT_EQ(second.Process().WaitExit(kExitMs), std::optional<int>(1)) << second.Output();
        const std::string expected = "Port " + std::to_string(port) + " is in use";
        EXPECT_NE(second.Output().find(expected), std::string::npos) << second.Output();
        EXPECT_NE(second.Log().find(expected), std::string::npos);
    }
    close(listener);
    EXPECT_TRUE(first.Process().Running());

    // A restart on the port right after a stop with a session open starts.
    UA_Client* client = UA_Client_new();
    UA_ClientConfig_setDefault(UA_Client_getConfig(client));
    EXPECT_EQ(UA_Client_connect(client, first.Endpoint().c_str()), UA_STATUSCODE_GOOD);
    first.Process().Signal(SIGTERM);
    EXPECT_EQ(first.Process().WaitExit(kExitMs), std::optional<int>(0)) << first.Output();
    UA_Client_delete(client);
    ServerRun restarted(first.Port());
    EXPECT_TRUE(restarted.Start(kEmulatedTable)) << restarted.Output();
}

// Two servers started together on one port: exactly one keeps it, the other
// ends with status 1 and says why, also while the first one still loads.
TEST(ServerCommandLine, SimultaneousStartsOnOnePortLeaveOneServer)
{
    for (const std::string& table : {std::string(kEmulatedTable), LargeTable(1, 20000)}) {
        ServerRun first;
        ServerRun second(first.Port());
        ASSERT_TRUE(first.Launch(table));
        ASSERT_TRUE(second.Launch(table));
        ServerRun* ended = nullptr;
        WaitUntil(
            [&] {
                for (ServerRun* run : {&first, &second})
                    if (ended == nullptr && run->Process().WaitExit(0))
                        ended = run;
                return ended != nullptr;
            },
            std::chrono::milliseconds(kExitMs));
        ASSERT_NE(ended, nullptr) << "both servers run on port " << first.Port();
        ServerRun& serving = ended == &first ? second : first;
        EXPECT_EQ(ended->Process().WaitExit(0), std::optional<int>(1)) << ended->Output();
        const std::string expected = "Port " + std::to_string(first.Port()) + " is in use";
        EXPECT_NE(ended->Output().find(expected), std::string::npos) << ended->Output();
        EXPECT_TRUE(WaitListening(serving.Port(), kExitMs));
        EXPECT_EQ(serving.Process().WaitExit(0), std::nullopt) << serving.Output();
        EXPECT_EQ(serving.Process().Stop(kExitMs), std::optional<int>(0)) << serving.Output();
    }
}

// The "log" start option sets the least severity the log file keeps.
TEST(ServerStartOptions, LogLevelDecidesWhatTheLogKeeps)
{
    struct Case {
        const char* Level;
        bool Info, Debug;
    } const cases[] = {{"warning", false, false}, {"info", true, false}, {"debug", true, true}};
    for (const Case& c : cases) {
        ServerRun server;
        ASSERT_TRUE(server.Start(kEmulatedTable, std::string("log = ") + c.Level + "\n")) << server.Output();
        EXPECT_EQ(server.Process().Stop(kExitMs), std::optional<int>(0));
        const std::string log = server.Log();
        EXPECT_EQ(log.find(" INFO  [") != std::string::npos, c.Info) << c.Level << "\n" << log;
        EXPECT_EQ(log.find(" DEBUG [") != std::string::npos, c.Debug) << c.Level << "\n" << log;
        // A clean stop warns of nothing; a console that is a file gets no colours.
        EXPECT_EQ(log.find("WARN"), std::string::npos) << c.Level << "\n" << log;
        EXPECT_EQ(server.Output().find('\x1b'), std::string::npos) << server.Output();
    }
}

// A stop signal (SIGTERM, SIGINT, SIGHUP) with a session open and polling
// running: the loop ends, the polling threads are joined and the program
// ends with status 0.
class ServerSignalTest : public testing::TestWithParam<int> {};

TEST_P(ServerSignalTest, EndsWithStatusZeroWhilePolling)
{
    PolledServer run;
    ASSERT_TRUE(run.Start()) << run.Server.Output();
    ServerRun& server = run.Server;

    UA_Client* client = UA_Client_new();
    UA_ClientConfig_setDefault(UA_Client_getConfig(client));
    ASSERT_EQ(UA_Client_connect(client, server.Endpoint().c_str()), UA_STATUSCODE_GOOD);
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(run.SlaveLog()).find("R 3 ") != std::string::npos; },
                          std::chrono::seconds(10)))
        << "no polling reached the slave";

    server.Process().Signal(GetParam());
    const auto status = server.Process().WaitExit(kExitMs);
    UA_Client_delete(client);
    EXPECT_EQ(status, std::optional<int>(0)) << server.Output();
    EXPECT_EQ(SanitizerReport(server.Output()), "");
    // The closing lines in their order: the stop, the loop's end, the session's.
    const std::string log = server.Log();
    size_t closing = 0;
    for (const char* line : {"received ctrl-c", "The EventLoop has stopped", "Client disconnected. Session ID: "}) {
        closing = log.find(line, closing);
        EXPECT_NE(closing, std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(server.Log().find("Timeout during poll"), std::string::npos) << server.Log();
    // The session messages end with a line feed of their own.
    EXPECT_NE(server.Log().find("Client connected. Session ID: "), std::string::npos);
    EXPECT_EQ(server.Log().find("\n\n"), std::string::npos) << server.Log();
    EXPECT_EQ(server.Output().find("\n\n"), std::string::npos) << server.Output();
}

// A stop request while a large configuration still loads ends the program at
// once with status 1: no server ever starts on a half-read tree.
TEST_P(ServerSignalTest, EndsWithStatusOneWhileLoading)
{
    ServerRun server;
    ASSERT_TRUE(server.Launch(LargeTable(8, 50000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto signalled = std::chrono::steady_clock::now();
    server.Process().Signal(GetParam());
    const auto status = server.Process().WaitExit(kExitMs);
    EXPECT_EQ(status, std::optional<int>(1)) << server.Output();
    EXPECT_LT(MillisecondsSince(signalled), 1000);
    EXPECT_NE(server.Output().find("Stopped while starting"), std::string::npos) << server.Output();
}

// The same while the address space is built: the stop comes long before the
// build would have ended.
TEST_P(ServerSignalTest, EndsWithStatusOneWhileBuildingTheAddressSpace)
{
    const std::string table = LargeTable(1, 50000);
    const std::string built = "Add variable time (seconds): ";
    ServerRun measured;
    ASSERT_TRUE(measured.Launch(table));
    ASSERT_TRUE(WaitForOutput(measured, built)) << measured.Output();
    const std::string output = measured.Output();
    const double buildMs = 1000 * std::stod(output.substr(output.find(built) + built.size()));
    measured.Process().Stop(kExitMs);
    ASSERT_GT(buildMs, 100) << "the build is too short to stop in";

    ServerRun server;
    ASSERT_TRUE(server.Launch(table));
    // Logged by the last step before the build.
    ASSERT_TRUE(WaitForOutput(server, "User tokens offered")) << server.Output();
    const auto signalled = std::chrono::steady_clock::now();
    server.Process().Signal(GetParam());
    const auto status = server.Process().WaitExit(kExitMs);
    const long stopMs = MillisecondsSince(signalled);
    EXPECT_EQ(status, std::optional<int>(1)) << server.Output();
    EXPECT_LT(stopMs, buildMs / 2) << "the build took " << buildMs << " ms";
    EXPECT_EQ(server.Output().find(built), std::string::npos) << server.Output();
    EXPECT_NE(server.Output().find("Stopped while starting"), std::string::npos) << server.Output();
}

// The serial line is given back as the server found it: out of exclusive
// mode and unlocked. The server's port 1 is a pseudo-terminal that the test
// holds open as well.
TEST_P(ServerSignalTest, ReleasesItsSerialLine)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    const std::vector<std::string> launcher =
        WithTerminalAsSerialPort1(std::filesystem::canonical(pty.PortEnd()).string());
    if (launcher.empty())
        GTEST_SKIP() << "no mount namespace with /dev/ttyS0 to stand a terminal in for";
    ServerRun server;
    server.RunUnder(launcher);
    ASSERT_TRUE(server.Start("CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
                             ";Line;COM-порт;MODBUS RTU;200;1;0;1;9600;8;1;Нет;Нет;Нет;Нет\n"
                             "DEVICE;1;2;3;4;5;6;7\n;D;1;Нет;125;2000;0;Да\n"
                             "GROUP;1;2;3\n;G;100;мс\n"
                             "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
                             ";R;Выходной регистр;1;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"))
        << server.Output();
    const int line = open(pty.PortEnd().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(line, 0);
    // A session starts polling, which opens the line.
    UA_Client* client = UA_Client_new();
    UA_ClientConfig_setDefault(UA_Client_getConfig(client));
    EXPECT_EQ(UA_Client_connect(client, server.Endpoint().c_str()), UA_STATUSCODE_GOOD);
    EXPECT_TRUE(WaitUntil([&] { return InExclusiveMode(line); }, std::chrono::seconds(10)))
        << "the server never took the line\n" << server.Output();

    server.Process().Signal(GetParam());
    EXPECT_EQ(server.Process().WaitExit(kExitMs), std::optional<int>(0)) << server.Output();
    UA_Client_delete(client);
    EXPECT_FALSE(InExclusiveMode(line));
    EXPECT_EQ(flock(line, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    close(line);
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return "SIG" + std::string(sigabbrev_np(info.param));
                         });

// A console whose reader has gone (stdout into a pipe that the test closes)
// fails the server's writes to it: the server goes on serving and logging
// to its file, and stops as asked.
TEST(ServerConsole, ReaderThatWentAwayLeavesTheServerServing)
{
    ServerRun server;
    server.PipeOutput();
    ASSERT_TRUE(server.Start(kEmulatedTable));
    ASSERT_TRUE(server.Process().ReadLine(kExitMs).has_value()) << "the console was written to";
    server.Process().CloseOutputReader();

    // The new session is the next console line.
    UA_Client* client = UA_Client_new();
    UA_ClientConfig_setDefault(UA_Client_getConfig(client));
    EXPECT_EQ(UA_Client_connect(client, server.Endpoint().c_str()), UA_STATUSCODE_GOOD);
    std::optional<double> value;
    const UA_NodeId tag = UA_NODEID_STRING(2, const_cast<char*>("E.Sim.G.T"));
    WaitUntil([&] { return (value = ReadGoodNumber(client, tag)) == 7.0; }, std::chrono::seconds(10));
    EXPECT_EQ(value, std::optional<double>(7)) << "the emulated tag's constant";
    UA_Client_delete(client);
    EXPECT_EQ(server.Process().WaitExit(0), std::nullopt) << "the server ended";

    EXPECT_EQ(server.Process().Stop(kExitMs), std::optional<int>(0));
    const std::string log = server.Log();
    const size_t connected = log.find("Client connected. Session ID: ");
    EXPECT_NE(connected, std::string::npos) << log;
    EXPECT_NE(log.find("received ctrl-c", connected), std::string::npos) << log;
}
