/*
 * Tests the serial port class on Linux, from its defaults, copies, device path, line settings and
 * gap times down to real exchanges over a pseudo-terminal pair. Most tests open a TestComPort on
 * one end of a terminal pair or of a peer slave with PortInit(answer time-out), then write, read
 * and close it with PortDeInit. The IoState field records how the last open, read or write ended.
 * A failed read or write makes PortIsOK false until PortReInit closes and opens the line again.
 * Against the pymodbus slave and the scripted fault slave, reads are shown to end on the answer
 * time-out, on a silent gap after data, or on an abort wake.
 */
#include "portio_com.h"

#include "peers/peer_process.h"
#include "peers/stdin_freed.h"
#include "peers/test_com_port.h"
#include "serial_speed.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/port_calls.h"
#include "support/timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Checks that a new port starts closed yet counts as OK, so a first PortReInit is not forced.
TEST(PortComTest, DefaultsAndDuplicates)
{
    CPortIO_COM port;
    EXPECT_EQ(port.PortKind, CPortIOInfo::PORT_COM);
    EXPECT_EQ(port.ComNo, 1u);
    EXPECT_EQ(port.BaudRate, 9600u);
    EXPECT_EQ(port.PortFd, -1);
    EXPECT_EQ(port.IoState, CPortIO_COM::IO_NEVER_OPENED);
    EXPECT_FALSE(port.bOpened);
    EXPECT_FALSE(port.IsConnected());
    EXPECT_TRUE(port.PortIsOK());

    port.ComNo = 3;
    port.BaudRate = 19200;
    port.Parity = 2;
    CPortIO_COM copy(&port);
    EXPECT_EQ(copy.ComNo, 3u);
    EXPECT_EQ(copy.BaudRate, 19200u);
    EXPECT_EQ(copy.Parity, 2u);
    copy.BaudRate = 9600;
    // IsDublicate compares the port number and not the line settings.
    EXPECT_TRUE(copy.IsDublicate(&port)) << "same port number, other speed";
    EXPECT_TRUE(copy.MakeNextSettings());
    // MakeNextSettings moves on to the next port number: 3 becomes 4.
    EXPECT_EQ(copy.ComNo, 4u);
    EXPECT_FALSE(copy.IsDublicate(&port));

    // A null source gives the defaults instead of a copy.
    CPortIO_COM fromNull(nullptr);
    EXPECT_EQ(fromNull.ComNo, 1u);
}

TEST(PortComTest, DevicePathIsTtySFollowedByPortNumberLessOne)
{
    // The path uses ComNo less one as an unsigned 32-bit number, so 1000 gives ttyS999 and 0 wraps
    // to ttyS4294967295.
    const std::pair<uint32_t, const char*> cases[] = {
        {1, "/dev/ttyS0"}, {3, "/dev/ttyS2"}, {1000, "/dev/ttyS999"}, {0, "/dev/ttyS4294967295"}};
    for (const auto& [comNo, path] : cases) {
        TestComPort port;
        port.ComNo = comNo;
        EXPECT_EQ(port.RealPath(), path);
    }
}

TEST(PortComTest, MissingDeviceFailsEveryOpenReadAndWrite)
{
    LogCapture log;
    TestComPort port;
    // Port 0 names ttyS4294967295, which does not exist.
    port.ComNo = 0; // names no device
    EXPECT_FALSE(port.PortInit(100));
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR,
                        "CPortIO_COM::PortInit: open  /dev/ttyS4294967295 failed No such file or directory"));
    EXPECT_FALSE(port.bOpened);
    EXPECT_FALSE(port.IsConnected());
    // IoState records that an open was tried even though it failed.
    EXPECT_EQ(port.IoState, CPortIO_COM::IO_OPENED);

    uint32_t rc = 0;
    ReadOnce(port, 8, &rc);
    EXPECT_EQ(rc, PORT_E_FAIL);
    EXPECT_EQ(WriteAll(port, {1, 2, 3}), PORT_E_FAIL);
    // The failed open leaves the port closed, so the read and the write below each open again and
    // log once more: three lines in all.
    EXPECT_EQ(CountLines(log, "CPortIO_COM::PortInit"), 3u) << "read and write each try to open again";
}

TEST(PortComTest, LineSettingsFollowTheFields)
{
    struct Case {
        uint8_t DataBits, StopBits, Parity;
        tcflag_t Flags;
    } const cases[] = {
        {8, 1, 0, CS8},
        {7, 2, 1, CS7 | CSTOPB | PARENB | PARODD},
        {8, 1, 2, CS8 | PARENB},
        {8, 1, 3, CS8 | CMSPAR | PARENB | PARODD},
        {8, 1, 4, CS8 | CMSPAR | PARENB},
        {8, 1, 9, CS8 | PARENB},
        {6, 1, 0, CS6},
        {5, 1, 0, CS5},
        {9, 1, 0, CS8},
    };
    // Only the size, stop and parity bits are compared, since the other control flags are checked
    // on their own below.
    const tcflag_t examined = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    for (const Case& c : cases) {
        CPortIO_COM port;
        port.DataBits = c.DataBits;
        port.StopBits = c.StopBits;
        port.Parity = c.Parity;
        const termios settings = port.LineSettings();
        EXPECT_EQ(settings.c_cflag & examined, c.Flags)
            << int(c.DataBits) << " " << int(c.StopBits) << " " << int(c.Parity);
        EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        // The line is raw: no input or output processing, no echo or canonical mode, and every
        // control character zero.
        EXPECT_EQ(settings.c_lflag, tcflag_t(IEXTEN));
        EXPECT_EQ(settings.c_iflag, 0u);
        EXPECT_EQ(settings.c_oflag, 0u);
        for (cc_t control : settings.c_cc)
            EXPECT_EQ(control, 0);
    }

    // Each standard speed goes into both the input and the output speed of the settings.
    const std::pair<uint64_t, speed_t> speeds[] = {
        {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},    {4800, B4800},
        {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},  {115200, B115200},
    };
    for (const auto& [rate, constant] : speeds) {
        CPortIO_COM port;
        port.BaudRate = rate;
        const termios settings = port.LineSettings();
        EXPECT_EQ(cfgetospeed(&settings), constant) << rate;
        EXPECT_EQ(cfgetispeed(&settings), constant) << rate;
    }
}

TEST(PortComTest, GapTimeByLineSpeed)
{
    // Gaps in milliseconds: 1200 and 2400 give 32, 4800 and 9600 give 16, 19200 and 38400 give 8,
    // 57600 and 115200 give 4. Any other speed, such as 300, 14400 or 256000, gives 50.
    const std::pair<uint64_t, unsigned> cases[] = {
        {1200, 32}, {2400, 32}, {4800, 16}, {9600, 16},  {19200, 8},  {38400, 8},
        {57600, 4}, {115200, 4}, {300, 50}, {14400, 50}, {256000, 50},
    };
    for (const auto& [rate, gap] : cases)
        EXPECT_EQ(CPortIO_COM::GapTime(rate), gap) << rate;
}

TEST(PortComTest, EverySpeedOfTheSettingsIsSetAsItself)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    // Non-standard speeds such as 14400 or 56000 must also read back as set; the one terminal pair
    // is reused, each port closed before the next opens.
    for (uint64_t rate : {9600u, 57600u, 115200u, 14400u, 56000u, 128000u, 256000u}) {
        TestComPort port(pty.PortEnd());
        port.BaudRate = rate;
        ASSERT_TRUE(port.PortInit(100)) << rate;
        EXPECT_EQ(GetSerialSpeed(port.PortFd), rate);
        port.PortDeInit();
    }
}

// The open itself is non-blocking (no wait for carrier); the line then
// reads and writes in blocking mode.
TEST(PortComTest, OpenedLineIsBlocking)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    TestComPort port(pty.PortEnd());
    ASSERT_TRUE(port.PortInit(100));
    const int flags = fcntl(port.PortFd, F_GETFL);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    // FD_CLOEXEC keeps the line from staying open in a child the server starts.
    EXPECT_NE(fcntl(port.PortFd, F_GETFD) & FD_CLOEXEC, 0) << "not inherited by child processes";
    port.PortDeInit();
}

// The errno of an open of the terminal by an unprivileged process, 0 when it
// opened; run as root, the child drops to "nobody" first.
int UnprivilegedOpenError(const std::string& path)
{
    // The child's exit status carries the errno of its open, 0 on success and 255 if dropping
    // privileges failed. -1 means the fork or the wait failed, or the child did not exit normally.
    const pid_t child = fork();
    if (child == 0) {
        // Used as both user and group identifier of the unprivileged child.
        constexpr uid_t kNobody = 65534;
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(255);
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One port holds its line: another port object (as a second server would)
// fails to open it and says why, another program is refused by the
// terminal, and closing the port frees the line for both.
TEST(PortComTest, OpenLineIsHeldByOnePortAlone)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    // The terminal itself, not the link in the test's private folder.
    const std::string terminal = std::filesystem::canonical(pty.PortEnd()).string();
    ASSERT_EQ(chmod(terminal.c_str(), 0666), 0) << "open to the unprivileged process";
    // Before the port opens, the unprivileged open passes, so the EBUSY below comes from the
    // port's hold.
    ASSERT_EQ(UnprivilegedOpenError(terminal), 0);
    LogCapture log;
    TestComPort first(pty.PortEnd());
    ASSERT_TRUE(first.PortInit(100));

    TestComPort second(pty.PortEnd());
    EXPECT_FALSE(second.PortInit(100));
    EXPECT_FALSE(second.IsConnected());
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "CPortIO_COM::PortInit: open  " + pty.PortEnd() +
                                 " failed Device or resource busy: the line is held by another program"));
    // The refusal comes from the terminal itself and not only from the port class, since a
    // separate process is refused too.
    EXPECT_EQ(UnprivilegedOpenError(terminal), EBUSY);
    EXPECT_TRUE(first.IsConnected()) << "the holder keeps its line";

    first.PortDeInit();
    // Closing the port must end the exclusive hold, or the line would stay busy for everyone.
    EXPECT_EQ(UnprivilegedOpenError(terminal), 0);
    EXPECT_TRUE(second.PortInit(100));
    second.PortDeInit();
}

// Whether anything in a folder was opened since the last ask (inotify; a
// refused open is no event).
class FolderOpens {
public:
    // Watches the folder's entries for opens only; the descriptor is non-blocking so AnySince
    // never waits.
    explicit FolderOpens(const std::string& folder)
        : m_Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_Watch(inotify_add_watch(m_Fd, folder.c_str(), IN_OPEN))
    {
    }
    // Closing the inotify descriptor also ends its watch; copies are deleted so it is closed only
    // once.
    ~FolderOpens() { close(m_Fd); }
    FolderOpens(const FolderOpens&) = delete;
    FolderOpens& operator=(const FolderOpens&) = delete;

    // False when inotify_add_watch failed, in which case AnySince could not see any open.
    bool Watching() const { return m_Watch >= 0; }
    bool AnySince()
    {
        alignas(inotify_event) char events[4096];
        bool opened = false;
        // Drains every queued event; the events themselves are not looked at, only whether there
        // were any.
        while (read(m_Fd, events, sizeof events) > 0)
            opened = true;
        return opened;
    }

private:
    int m_Fd;
    int m_Watch;
};

// Only a free terminal is a line to take. Anything else is refused at every
// try, with its reason, and left as it was: a path that is no character
// device is never opened (a file without write permission included, which a
// privileged server could open), a file keeps its content, a line that
// another program keeps in exclusive mode keeps it, also where the open
// itself passes that mode (a privileged server).
TEST(PortComTest, RefusedLineIsLeftAsItWas)
{
    TempDir dir;
    const std::string file = dir.Path() + "/keep.txt";
    std::ofstream(file) << "KEEP-ME";
    const std::string readOnly = dir.Path() + "/read-only.txt";
    // The file is created with no content.
    std::ofstream{readOnly};
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    const std::string fifo = dir.Path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Path() + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    // This descriptor plays the other program; TIOCEXCL puts the line in exclusive mode.
    const int holder = open(pty.PortEnd().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);

    const std::string noLine = "not a serial line";
    const std::pair<std::string, std::string> cases[] = {
        {file, noLine},
        {readOnly, noLine},
        {fifo, noLine},
        {folder, noLine},
        {"/dev/null", noLine},
        {"/dev/zero", noLine},
        {pty.PortEnd(), "Device or resource busy: the line is held by another program"},
    };
    // The watch starts after the files are made, so their creation is not counted as an open.
    FolderOpens opens(dir.Path());
    ASSERT_TRUE(opens.Watching());
    for (const auto& [path, reason] : cases) {
        LogCapture log;
        {
            // The port lives only in this block, so it is destroyed before the log and the folder
            // are checked.
            TestComPort port(path);
            EXPECT_FALSE(port.PortInit(100)) << path;
            // The write tries the open again, which gives the second refusal line counted below.
            EXPECT_EQ(WriteAll(port, FromHex("010300000001840a")), PORT_E_FAIL) << path;
            EXPECT_FALSE(port.IsConnected()) << path;
        }
        EXPECT_EQ(CountLines(log, "CPortIO_COM::PortInit: open  " + path + " failed " + reason), 2u)
            << path << ": refused by the open and by the write's try again";
        // Only opens inside the temporary folder are seen: the file, the read-only file, the fifo
        // and the folder.
        EXPECT_FALSE(opens.AnySince()) << path << " was opened";
    }
    EXPECT_EQ(ReadWholeFile(file), "KEEP-ME");
    // The refused open must not have changed the line's mode, or the holder would lose its hold.
    EXPECT_TRUE(InExclusiveMode(holder)) << "the holder's exclusive mode was cleared";
    close(holder);
}

TEST(PortComTest, SpeedTheLineCannotTakeIsAnOpenFailure)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    LogCapture log;
    TestComPort port(pty.PortEnd());
    port.BaudRate = uint64_t(1) << 32; // beyond what the terminal's settings carry
    EXPECT_FALSE(port.PortInit(100));
    EXPECT_FALSE(port.IsConnected());
    EXPECT_FALSE(port.bOpened);
    // The message names COM1, the default port number, even though the port opens a path of its
    // own.
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "CComPortIO::SetConfig: COM1 does not take 4294967296 bit/s"));
}

// Puts a descriptor whose reads and writes fail with EIO (the process's own
// memory at offset 0) under the port's open line: a device whose calls
// fail. The line's exclusive mode is cleared first, as the port's close
// would, so that the line opens again.
void BreakOpenLine(const CPortIO_COM& port)
{
    ioctl(port.PortFd, TIOCNXCL);
    const int failing = open("/proc/self/mem", O_RDWR | O_CLOEXEC);
    ASSERT_GE(failing, 0);
    // dup2 closes the terminal under that number and puts the failing descriptor there, so the
    // port keeps using the same PortFd.
    ASSERT_EQ(dup2(failing, port.PortFd), port.PortFd);
    close(failing);
}

TEST(PortComTest, FailedSystemCallsReportAndMarkTheLine)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    LogCapture log;
    TestComPort port(pty.PortEnd());
    ASSERT_TRUE(port.PortInit(100));
    EXPECT_EQ(port.IoState, CPortIO_COM::IO_OPENED);

    ASSERT_NO_FATAL_FAILURE(BreakOpenLine(port));
    EXPECT_EQ(WriteAll(port, {1, 2, 3}), PORT_E_FAIL);
    // Error 5 is EIO, the errno of the failed write.
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "\t!!!CComPortIO write error: 5\n"));
    // The failed write closes nothing; the port only marks itself through IoState and PortIsOK.
    EXPECT_TRUE(port.IsConnected()) << "a failed write leaves the port open";
    EXPECT_EQ(port.IoState, CPortIO_COM::IO_WRITE_FAILED);
    EXPECT_FALSE(port.PortIsOK()) << "a failed write marks the line for reopening";
    // PortReInit opens the line again and clears the mark.
    EXPECT_TRUE(port.PortReInit());
    EXPECT_TRUE(port.PortIsOK());

    ASSERT_NO_FATAL_FAILURE(BreakOpenLine(port));
    uint32_t rc = 0;
    EXPECT_TRUE(ReadOnce(port, 4, &rc).empty());
    EXPECT_EQ(rc, PORT_E_FAIL);
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "CPortIO_COM::Read : read error 5"));
    // A failed read is also logged as a time-out and returns nothing.
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "CPortIO_COM::Read COM1 TimeOut\n"));
    EXPECT_EQ(port.IoState, CPortIO_COM::IO_READ_FAILED);
    EXPECT_FALSE(port.PortIsOK());

    // The reinit closes the broken descriptor, with PortDeInit logged, then opens the terminal
    // again.
    EXPECT_TRUE(port.PortReInit());
    EXPECT_TRUE(port.PortIsOK());
    EXPECT_EQ(port.IoState, CPortIO_COM::IO_OPENED);
    EXPECT_GE(CountLines(log, "PortDeInit()"), 1u);
}

TEST(PortComTest, FlushAndEmptyRequests)
{
    LogCapture log;
    CPortIO_COM port;
    // A flush on a port never opened touches no device.
    EXPECT_EQ(port.Read(nullptr, nullptr), PORT_OK);
    EXPECT_EQ(port.IoState, CPortIO_COM::IO_COMPLETED);
    EXPECT_EQ(port.PortFd, -1);

    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    TestComPort open(pty.PortEnd());
    ASSERT_TRUE(open.PortInit(100));
    unsigned char byte = 0;
    unsigned int size = 0;
    // A read asking for zero bytes fails on an open port, unlike the flush above.
    EXPECT_EQ(open.Read(&byte, &size), PORT_FAIL);
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_DEBUG, "CPortIO_COM::Read result 1"));
    // The logged time-out carries the 100 given to PortInit.
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_DEBUG, "CPortIO_COM::Read timeout <0 100>\n"));
    open.PortDeInit();
    EXPECT_FALSE(open.IsConnected());
}

TEST(PortComTest, DescriptorZeroIsAnOpenPort)
{
    PtyPair pty;
    ASSERT_TRUE(pty.Start());
    // Descriptor 0 is freed so that the port's open gets it.
    StdinFreed stdinFreed;
    TestComPort port(pty.PortEnd());
    ASSERT_TRUE(port.PortInit(100));
    // Descriptor 0 must count as an open line and not be mistaken for "no descriptor".
    ASSERT_EQ(port.PortFd, 0);
    EXPECT_TRUE(port.IsConnected());
    EXPECT_EQ(WriteAll(port, {1}), PORT_OK);
    port.PortDeInit();
    EXPECT_EQ(port.PortFd, -1);
    EXPECT_EQ(fcntl(0, F_GETFD), -1) << "descriptor 0 was closed";
}

// Raw frames through the port to a pymodbus slave.
struct SlaveExchange {
    // Framing is the slave's mode ("rtu" or "ascii"); Request and Answer are the raw bytes on the
    // line.
    const char* Framing;
    Bytes Request;
    Bytes Answer;
};

class PortComSlaveTest : public ::testing::TestWithParam<SlaveExchange> {};

TEST_P(PortComSlaveTest, AnswerArrivesWholeAndByteExact)
{
    const SlaveExchange& exchange = GetParam();
    SerialModbusSlave slave;
    ASSERT_TRUE(slave.Start(exchange.Framing));
    TestComPort port(slave.PortEnd());
    ASSERT_TRUE(port.PortInit(2000));

    ASSERT_EQ(WriteAll(port, exchange.Request), PORT_OK);
    // rc starts as non-zero, so the check below proves the read set PORT_OK itself.
    uint32_t rc = 1;
    const Bytes answer = ReadOnce(port, static_cast<unsigned int>(exchange.Answer.size()), &rc);
    EXPECT_EQ(rc, PORT_OK);
    // Compared as hex so a mismatch prints readable bytes.
    EXPECT_EQ(ToHex(answer.data(), answer.size()), ToHex(exchange.Answer.data(), exchange.Answer.size()));
    port.PortDeInit();
}

INSTANTIATE_TEST_SUITE_P(
    Framings, PortComSlaveTest,
    ::testing::Values(
        // Holding registers 0..9.
        SlaveExchange{"rtu", FromHex("01030000000ac5cd"),
                      FromHex("010314100010011002100310041005100610071008100" "9dded")},
        SlaveExchange{"ascii", FromText(":01030000000AF2\r\n"),
                      FromText(":01031410001001100210031004100510061007100810091B\r\n")},
        // Write holding register 1 (the echo).
        SlaveExchange{"rtu", FromHex("010600011234d57d"), FromHex("010600011234d57d")},
        SlaveExchange{"ascii", FromText(":010600011234B2\r\n"), FromText(":010600011234B2\r\n")}),
    [](const auto& info) { return std::string(info.param.Framing) + std::to_string(info.index); });

TEST(PortComSlaveTest, WrittenRegisterReadsBack)
{
    SerialModbusSlave slave;
    ASSERT_TRUE(slave.Start("rtu"));
    TestComPort port(slave.PortEnd());
    ASSERT_TRUE(port.PortInit(2000));

    ASSERT_EQ(WriteAll(port, FromHex("010600011234d57d")), PORT_OK);
    EXPECT_EQ(ReadOnce(port, 8), FromHex("010600011234d57d"));
    // The second answer carries the register written just before, so the slave kept the write.
    ASSERT_EQ(WriteAll(port, FromHex("010300000002c40b")), PORT_OK);
    EXPECT_EQ(ReadOnce(port, 9), FromHex("01030410001234f384"));
    port.PortDeInit();
}

// Faults from the scripted slave.
class PortComFaultTest : public ::testing::Test {
protected:
    // Returns false instead of asserting, so each test wraps it in ASSERT_TRUE.
    bool Open(const std::vector<std::string>& actions, uint64_t baudRate = 9600, unsigned long timeout = 2000)
    {
        if (!Slave.Start(actions))
            return false;
        Port = std::make_unique<TestComPort>(Slave.PortEnd());
        Port->BaudRate = baudRate;
        return Port->PortInit(timeout);
    }
    void TearDown() override
    {
        if (Port)
            Port->PortDeInit();
    }

    SerialScriptedSlave Slave;
    std::unique_ptr<TestComPort> Port;
    // The RTU request for holding registers 0 to 9 used above; the scripted slave's answers are
    // not bound to it.
    const Bytes Request = FromHex("01030000000ac5cd");
};

TEST_F(PortComFaultTest, RequestLeavesWholeAndIsDumped)
{
    LogCapture log;
    ASSERT_TRUE(Open({"silent"}));
    EXPECT_EQ(WriteAll(*Port, Request), PORT_OK);
    EXPECT_EQ(Slave.NextRequest(), "01030000000ac5cd");
    // The dump gives the byte count, then each byte in hex.
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_DEBUG, "PORT 1: CPortIO_COM::Write(8): 0x01 0x03 0x00 0x00 0x00 0x0a 0xc5 0xcd "));
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_DEBUG, "CPortIO_COM::Write result 0"));
}

TEST_F(PortComFaultTest, SilenceEndsTheReadAfterTheAnswerTimeout)
{
    ASSERT_TRUE(Open({"silent"}, 9600, 200));
    ASSERT_EQ(WriteAll(*Port, Request), PORT_OK);
    const auto start = Clock::now();
    uint32_t rc = 1;
    EXPECT_TRUE(ReadOnce(*Port, 10, &rc).empty());
    EXPECT_EQ(rc, PORT_OK);
    // Ten milliseconds of slack below the 200 ms answer time-out.
    EXPECT_GE(MillisecondsSince(start), 190);
    // Silence is no error: the read completes with PORT_OK and no bytes.
    EXPECT_EQ(Port->IoState, CPortIO_COM::IO_COMPLETED);
}

// A stop wakes the wait at once; what the slave may still send is discarded.
TEST_F(PortComFaultTest, AbandonedWaitEndsTheReadAtOnce)
{
    std::atomic<bool> abandoned{false};
    const CWaitAbort abort([&] { return abandoned.load(); });
    ASSERT_TRUE(Open({"silent"}, 9600, 30000));
    Port->SetWaitAbort(&abort);
    ASSERT_EQ(WriteAll(*Port, Request), PORT_OK);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The flag is set before the wake, so the woken wait sees the stop.
        abandoned = true;
        abort.Wake();
    });
    const auto start = Clock::now();
    uint32_t rc = PORT_OK;
    EXPECT_TRUE(ReadOnce(*Port, 10, &rc).empty());
    stopper.join();
    EXPECT_EQ(rc, PORT_FAIL);
    // Far below the 30-second answer time-out, so the wake ended the read.
    EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(PortComFaultTest, ShortAnswerEndsAfterTheGapWithTheCountReceived)
{
    LogCapture log;
    ASSERT_TRUE(Open({"reply:0103041000100163c5"}, 9600, 3000));
    ASSERT_EQ(WriteAll(*Port, Request), PORT_OK);
    // Filler 0xEE shows which bytes the read left untouched.
    Bytes buffer(11, 0xEE);
    unsigned int size = 11;
    const auto start = Clock::now();
    EXPECT_EQ(Port->Read(buffer.data(), &size), PORT_OK);
    // At 9600 bit/s the gap is 16 ms, so the read ends soon after the ninth byte.
    EXPECT_LT(MillisecondsSince(start), 2000) << "ended by the gap, not the answer time-out";
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(buffer[9], 0xEE);
    EXPECT_EQ(buffer[10], 0xEE);
    // The dump shows the whole 11-byte buffer, untouched filler included.
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_DEBUG, "PORT 1: CPortIO_COM::Read(11): 0x01 0x03 0x04 0x10 0x00 0x10 0x01 "
                                           "0x63 0xc5 0xee 0xee "));
}

TEST_F(PortComFaultTest, PauseLongerThanTheGapSplitsTheAnswer)
{
    // 115200 bit/s: 4 ms gap.
    ASSERT_TRUE(Open({"split:01030410,00100163c5:300"}, 115200));
    ASSERT_EQ(WriteAll(*Port, Request), PORT_OK);
    // The pause between the two parts is longer than the gap, so the first read ends after four
    // bytes and the rest needs a read of its own.
    EXPECT_EQ(ReadOnce(*Port, 9), FromHex("01030410"));
    EXPECT_EQ(ReadOnce(*Port, 5), FromHex("00100163c5"));
}

TEST_F(PortComFaultTest, PauseShorterThanTheGapKeepsTheAnswerWhole)
{
    // 14400 bit/s: 50 ms gap.
    ASSERT_TRUE(Open({"split:01030410,00100163c5:5"}, 14400));
    ASSERT_EQ(WriteAll(*Port, Request), PORT_OK);
    // The pause is shorter than the gap, so one read gets all nine bytes.
    EXPECT_EQ(ReadOnce(*Port, 9), FromHex("0103041000100163c5"));
}

TEST_F(PortComFaultTest, FlushDiscardsAPendingAnswer)
{
    ASSERT_TRUE(Open({"reply:0103041000100163c5"}, 9600, 200));
    ASSERT_EQ(WriteAll(*Port, Request), PORT_OK);
    ASSERT_TRUE(Slave.NextRequest().has_value());
    // Gives the slave time to send, so the answer is waiting in the line before the flush.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Port->Read(nullptr, nullptr), PORT_OK);
    // After the flush, this read finds nothing and ends on the 200 ms answer time-out.
    EXPECT_TRUE(ReadOnce(*Port, 9).empty());
}

} // namespace
