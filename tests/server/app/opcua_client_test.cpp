// An independent OPC UA client (node-opcua, opcua-client/*.js) drives the
// server program, which polls a recording Modbus slave. Each script runs
// against a server of its own and ends with status 0 when all its checks hold.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

// Time in milliseconds that a script has to exit; its exit status is then expected to be 0.
constexpr int kScriptMs = 120000;
constexpr int kExitMs = 20000;

class OpcUaClientTest : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(OpcUaClientTest, ScriptPasses)
{
    const std::string clientDir = AppTestsDir() + "/opcua-client";
    // The scripts load node-opcua from this folder, so the test fails at once with a hint rather
    // than letting node fail later.
    ASSERT_TRUE(std::filesystem::is_directory(clientDir + "/node_modules"))
        << "node-opcua is missing: run scripts/setup-deps.sh";
    PolledServer polled;
    ASSERT_TRUE(polled.Start()) << polled.Server.Output();
    ServerRun& server = polled.Server;

    ChildProcess client;
    // The client's console goes to client.txt in the scratch folder. Its environment hands the
    // script the server endpoint, the slave's log file and port, and a HOME inside scratch.
    ASSERT_TRUE(client.Start({"node", clientDir + "/" + GetParam() + ".js"},
                             polled.Scratch.Path() + "/client.txt",
                             {{"HOME", polled.Scratch.Path()},
                              {"ENDPOINT", server.Endpoint()},
                              {"SLAVE_LOG", polled.SlaveLog()},
                              {"SLAVE_PORT", std::to_string(polled.Slave.Port())}}));
    const auto clientStatus = client.WaitExit(kScriptMs);
    EXPECT_EQ(clientStatus, std::optional<int>(0)) << client.Output();

    // Once the script is done, SIGTERM must bring the server down with status 0 within kExitMs,
    // and its output must carry no sanitizer report.
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().WaitExit(kExitMs), std::optional<int>(0)) << server.Output();
    EXPECT_EQ(SanitizerReport(server.Output()), "");
    // The server console is dumped only when a check has failed, so passing runs stay quiet.
    if (HasFailure())
        std::cout << "--- server console ---\n" << server.Output() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Scripts, OpcUaClientTest,
                         testing::Values("browse", "readwrite", "methods", "sessions", "sampling", "writers",
                                         "tagsettings"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Each instance is named after its script, so a run reads as
                             // Scripts/OpcUaClientTest.ScriptPasses/browse.
                             return std::string(info.param);
                         });
