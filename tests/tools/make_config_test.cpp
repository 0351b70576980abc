// make_config run as a program against the size limit: a configuration of
// the limit is written, read by the configurator's loader and served by the
// server program; one byte more, or a write cut short by the file-size
// limit, ends with an error line and status 1 and leaves the old file.

#include "server_fixture.h"
#include "support/child_process.h"
#include "support/file_limit.h"
#include "support/files.h"

#include "configtext.h"
#include "csvimporter.h"
#include "item.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class MakeConfig : public ::testing::Test {
protected:
    // Builds Output() from the example's table and start options whose
    // trust folder is filler of fillerBytes, make_config run under the
    // launcher; its exit status (what it said in Said).
    int Run(std::size_t fillerBytes, std::vector<std::string> launcher = {})
    {
        const std::string options = Scratch.Path() + "/options.ini";
        std::ofstream(options) << "[options]\nport = 4840\nlog = warning\nallowanonimus = true\ntrustFolder = "
                               << FillerUtf8(fillerBytes) << "\n";
        launcher.insert(launcher.end(), {MAKE_CONFIG, EXAMPLE_TABLE, options, Output(), "--port",
                                         std::to_string(Server.Port())});
        ChildProcess program;
        if (!program.Start(launcher, Scratch.Path() + "/make_config.out"))
            return -1;
        const int status = program.WaitExit(60000).value_or(-1);
        Said = program.Output();
        return status;
    }

    std::string Output() const { return Server.ConfigPath(); }

    // Builds Output() with an empty filler; its size.
    std::size_t BaseBytes()
    {
        EXPECT_EQ(Run(0), 0) << Said;
        return std::filesystem::file_size(Output());
    }

    bool NoTemporaryLeft() const
    {
        const std::string prefix = std::filesystem::path(Output()).filename().string() + ".";
        for (const auto& entry : std::filesystem::directory_iterator(Server.Home()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                return false;
        return true;
    }

    TempDir Scratch;
    ServerRun Server;
    std::string Said;
};

TEST_F(MakeConfig, AConfigurationOfTheSizeLimitIsWrittenAndServed)
{
    const std::size_t base = BaseBytes();
    ASSERT_EQ(Run(kMaxConfigFileBytes - base), 0) << Said;
    EXPECT_EQ(std::filesystem::file_size(Output()), kMaxConfigFileBytes);
    CTreeItemRoot configurator;
    EXPECT_TRUE(CCsvLoader(&configurator).Load(Output(), false));
    EXPECT_TRUE(Server.StartOnConfigFile()) << Server.Output();
}

TEST_F(MakeConfig, OneByteMoreIsRefusedAndTheOldFileKept)
{
    const std::size_t base = BaseBytes();
    const std::string before = ReadWholeFile(Output());
    EXPECT_EQ(Run(kMaxConfigFileBytes + 1 - base), 1);
    EXPECT_EQ(Said, "make_config: " + Output() +
                        " not written: it would take 67108865 bytes, more than the 67108864 bytes (64 MiB) "
                        "that the server and the configurator read\n");
    EXPECT_TRUE(ReadWholeFile(Output()) == before);
    EXPECT_TRUE(NoTemporaryLeft());
}

// Not ended by SIGXFSZ: the write fails, as on a full disk, and is reported.
TEST_F(MakeConfig, AWriteCutShortKeepsTheOldFile)
{
    const std::size_t base = BaseBytes();
    const std::string before = ReadWholeFile(Output());
    EXPECT_EQ(Run(1 << 16, {"prlimit", "--fsize=" + std::to_string(base)}), 1) << Said;
    EXPECT_EQ(Said, "make_config: cannot write " + Output() + "\n");
    EXPECT_EQ(ReadWholeFile(Output()), before);
    EXPECT_TRUE(NoTemporaryLeft());
}

} // namespace
