// The device exchange against real slaves: pymodbus over TCP and over a
// pseudo-terminal, and an in-process libmodbus slave whose behaviour the
// tests switch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "channel.h"
#include "device.h"
#include "engine_config.h"
#include "global.h"
#include "group.h"
#include "libmodbus_slave.h"
#include "loader.h"
#include "peers/peer_process.h"
#include "portio_com.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/timing.h"
#include "valueconvert.h"

namespace {

double ValueOf(COPCTag& tag)
{
    return AsDouble(Published(tag));
}

uint32_t QualityOf(COPCTag& tag)
{
    return Published(tag).Quality;
}

int ConnectionOf(CDevice& device)
{
    return int(ValueOf(device._Connection));
}

// The loop of the runtime under test, which the test's thread plays.
CLoopWaits* gLoop = nullptr;

// The loop went round idle: nothing it waited for before holds a request.
void LoopIdle()
{
    if (gLoop != nullptr) {
        gLoop->MarkRound();
        gLoop->MarkRound();
    }
}

// Writes a value of the tag's type, as the OPC UA write callback does within
// a request the loop took up; the OPC UA answer goes to `answer` when given.
int WriteInRequest(CDATag& tag, double value, UA_StatusCode* answer = nullptr)
{
    UA_Variant typed;
    UA_Variant_init(&typed);
    ValueConvert::FromDouble(value, tag.UAType, typed);
    int status = int(UA_STATUSCODE_BADINTERNALERROR);
    const int result = tag.GetParent()->Write(&tag, &typed, &status);
    UA_Variant_clear(&typed);
    if (answer != nullptr)
        *answer = UA_StatusCode(status);
    return result;
}

// A write in a request of its own, the loop idle before it.
int WriteTag(CDATag& tag, double value, UA_StatusCode* answer = nullptr)
{
    LoopIdle();
    return WriteInRequest(tag, value, answer);
}

// The OPC UA answer to a write of the value.
UA_StatusCode WriteAnswer(CDATag& tag, double value)
{
    UA_StatusCode answer = UA_STATUSCODE_BADINTERNALERROR;
    WriteTag(tag, value, &answer);
    return answer;
}

// Writes a switch value to one of the device's service values.
void WriteService(CDevice& device, CBaseTag& service, bool on)
{
    UA_Boolean value = on;
    UA_Variant variant;
    UA_Variant_setScalar(&variant, &value, &UA_TYPES[UA_TYPES_BOOLEAN]);
    int status = 0;
    device.Write(&service, &variant, &status);
}

// Whether a TCP socket to the loopback port is half closed (CLOSE_WAIT).
bool CloseWaitTo(uint16_t port)
{
    char remotePort[8];
    std::snprintf(remotePort, sizeof remotePort, ":%04X", unsigned(port));
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote.size() > 5 && remote.compare(remote.size() - 5, 5, remotePort) == 0 && state == "08")
            return true;
    }
    return false;
}

// A runtime tree loaded from a configuration table.
struct Runtime
{
    Runtime() { gLoop = &Global.LoopWaits; }
    ~Runtime()
    {
        Global.StopExchange(true);
        gLoop = nullptr;
    }

    CGlobal Global;

    bool Load(const std::wstring& table)
    {
        ConfigFile file(table);
        CServerLoader loader(&Global.Root);
        return loader.Load(file.Path());
    }
    template <typename T>
    T* Find(const std::string& name)
    {
        return FindNode<T>(Global.Root, name);
    }
};

std::wstring DeviceTable(const std::wstring& channelRow, const std::wstring& device, const std::wstring& tags,
                        const std::wstring& group = L";G;0;мс\n")
{
    return kChannelKeyword + channelRow + kDeviceKeyword + device + kGroupKeyword + group + kTagKeyword + tags;
}

const std::wstring kDevice1 = L";Dev;1;Нет;125;2000;0;Да\n";

TEST(DeviceExchange, TcpSlaveValuesAndQualities)
{
    TcpModbusSlave slave;
    ASSERT_TRUE(slave.Start());
    Runtime runtime;
    ASSERT_TRUE(runtime.Load(DeviceTable(
        TcpChannelRow(L"Line", slave.Port()), kDevice1,
        L";HR1;Выходной регистр;1;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
        L";HR10;Выходной регистр;10;0;0;Да;Да;Групповая;Цел32;DC BA;Нет;;;;;Константа;0\n"
        L";Half;Выходной регистр;2;0;0;Да;Да;Групповая;Цел16;BA;Множитель;0.5;;;;Константа;0\n"
        L";Bit;Выходной регистр;20;0;0;Да;Да;Групповая;Бит12;;Нет;;;;;Константа;0\n"
        L";IR5;Входной регистр;5;0;0;Да;;;Цел16(знак);BA;Нет;;;;;Константа;0\n"
        L";Coil3;Выходное состояние;3;0;0;Да;Да;Групповая;;;;;;;;Константа;0\n"
        L";DI1;Входное состояние;1;0;0;Да;;;;;;;;;;Константа;0\n"
        L";Missing;Выходной регистр;500;0;0;Да;Да;Групповая;Цел16;BA;Нет;;;;;Константа;0\n")));
    auto* device = runtime.Find<CDevice>("Line.Dev");
    ASSERT_NE(device, nullptr);
    auto tag = [&](const char* name) { return runtime.Find<CDATag>(std::string("Line.Dev.G.") + name); };
    EXPECT_EQ(QualityOf(*tag("HR1")), QUALITY_WAITING);

    ASSERT_TRUE(runtime.Global.StartExchange());
    // One pass reads the tables in turn: wait for the last of them.
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*tag("IR5")) == QUALITY_GOOD && QualityOf(*tag("HR10")) == QUALITY_GOOD; }));
    // Configured addresses count from 1, the slave's from 0.
    EXPECT_EQ(ValueOf(*tag("HR1")), SlaveHoldingRegister(0));
    EXPECT_EQ(ValueOf(*tag("HR10")), double(uint32_t(SlaveHoldingRegister(9)) << 16 | SlaveHoldingRegister(10)));
    EXPECT_EQ(ValueOf(*tag("Half")), SlaveHoldingRegister(1) * 0.5);
    EXPECT_EQ(ValueOf(*tag("Bit")), (SlaveHoldingRegister(19) >> 12) & 1);
    EXPECT_EQ(ValueOf(*tag("IR5")), SlaveInputRegister(4));
    EXPECT_EQ(ValueOf(*tag("Coil3")), SlaveCoil(2) ? 1 : 0);
    EXPECT_EQ(ValueOf(*tag("DI1")), SlaveDiscreteInput(0) ? 1 : 0);
    // The slave answers the read of an address it does not have with an exception.
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*tag("Missing")) == QUALITY_UNCERTAIN; }));
    EXPECT_EQ(ConnectionOf(*device), 1);
    EXPECT_EQ(QualityOf(device->_ResponseTime), QUALITY_GOOD);
    EXPECT_EQ(QualityOf(device->_ScanTime), QUALITY_GOOD);
    EXPECT_GE(ValueOf(device->_ScanTime), 0.0);
}

// A serial port on the test's pseudo-terminal.
class PtyPort : public CPortIO_COM
{
public:
    explicit PtyPort(std::string path) : m_Path(std::move(path)) {}

protected:
    std::string DevicePath() const override { return m_Path; }

private:
    std::string m_Path;
};

class PtyChannel : public CChannel
{
public:
    explicit PtyChannel(std::string path) : m_Path(std::move(path)) {}

protected:
    std::unique_ptr<CPortIOInfo> NewPort(uint32_t) const override { return std::make_unique<PtyPort>(m_Path); }

private:
    std::string m_Path;
};

class PtyLoader : public CServerLoader
{
public:
    PtyLoader(CTreeItemRoot* root, std::string path) : CServerLoader(root), m_Path(std::move(path)) {}

protected:
    std::unique_ptr<CChannelInfo> NewChannel() override { return std::make_unique<PtyChannel>(m_Path); }

private:
    std::string m_Path;
};

class SerialLine : public ::testing::TestWithParam<const char*>
{
};

// The slave has no register 500: it refuses a write there with an exception
// answer (five bytes in RTU), the device's refusal, which leaves the device
// answering, not silent.
TEST_P(SerialLine, PollsAndWritesThroughASerialSlave)
{
    const std::string framing = GetParam();
    SerialModbusSlave slave;
    ASSERT_TRUE(slave.Start(framing));
    Runtime runtime;
    CGlobal& global = runtime.Global;
    const std::wstring protocol = framing == "rtu" ? L"MODBUS RTU" : L"MODBUS ASCII";
    ConfigFile file(kChannelKeyword + L";COM;COM-порт;" + protocol + L";500;3;0;1;9600;8;1;Нет;Нет;Нет;Нет\n" +
                    kDeviceKeyword + kDevice1 + kGroupKeyword + L";G;0;мс\n" + kTagKeyword +
                    L";HR4;Выходной регистр;4;0;0;Да;Да;Групповая;Цел16;BA;Нет;;;;;Константа;0\n"
                    L";Coil7;Выходное состояние;7;0;0;Да;Да;Одиночная;;;;;;;;Константа;0\n"
                    L";Far;Выходной регистр;501;0;0;Нет;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n");
    PtyLoader loader(&global.Root, slave.PortEnd());
    ASSERT_TRUE(loader.Load(file.Path()));
    auto* hr4 = FindNode<CDATag>(global.Root, "COM.Dev.G.HR4");
    auto* coil7 = FindNode<CDATag>(global.Root, "COM.Dev.G.Coil7");
    auto* device = FindNode<CDevice>(global.Root, "COM.Dev");
    ASSERT_NE(hr4, nullptr);
    ASSERT_TRUE(global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*hr4) == QUALITY_GOOD && QualityOf(*coil7) == QUALITY_GOOD; }));
    EXPECT_EQ(ValueOf(*hr4), SlaveHoldingRegister(3));
    EXPECT_EQ(ValueOf(*coil7), SlaveCoil(6) ? 1 : 0);
    EXPECT_EQ(ConnectionOf(*device), 1);
    // Writes go through the same line and come back with the next poll.
    EXPECT_EQ(WriteTag(*hr4, 1234), 0);
    EXPECT_EQ(WriteTag(*coil7, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(*hr4) == 1234 && ValueOf(*coil7) == 0; }));
    EXPECT_EQ(WriteAnswer(*FindNode<CDATag>(global.Root, "COM.Dev.G.Far"), 1), UA_STATUSCODE_BADDEVICEFAILURE);
    EXPECT_EQ(ConnectionOf(*device), 1);
    EXPECT_EQ(QualityOf(*hr4), QUALITY_GOOD);
    global.StopExchange(true);
}

INSTANTIATE_TEST_SUITE_P(DeviceExchange, SerialLine, ::testing::Values("rtu", "ascii"),
                         [](const auto& info) { return std::string(info.param); });

// A port that is missing, or no serial line, cannot be opened; a file in
// its place is left unwritten.
TEST(DeviceExchange, PortThatCannotBeOpenedMakesTagsBad)
{
    TempDir dir;
    const std::string file = dir.Path() + "/keep.txt";
    std::ofstream(file) << "KEEP-ME";
    const std::pair<std::string, std::string> ports[] = {
        {"/nonexistent/tty", "No such file or directory"},
        {file, "not a serial line"},
    };
    for (const auto& [path, reason] : ports) {
        LogCapture log;
        CGlobal global;
        ConfigFile config(kChannelKeyword + L";COM;COM-порт;MODBUS RTU;100;1;0;1;9600;8;1;Нет;Нет;Нет;Нет\n" +
                          kDeviceKeyword + kDevice1 + kGroupKeyword + L";G;0;мс\n" + kTagKeyword +
                          L";HR4;Выходной регистр;4;0;0;Да;Да;Групповая;Цел16;BA;Нет;;;;;Константа;0\n" +
                          kDeviceKeyword + L";Sim;2;Да;125;2000;0;Да\n" + kGroupKeyword + L";G;0;мс\n" +
                          kTagKeyword +
                          L";Const;Выходной регистр;1;0;0;Да;Да;Групповая;Цел16;BA;Нет;;;;;Константа;3\n");
        PtyLoader loader(&global.Root, path);
        ASSERT_TRUE(loader.Load(config.Path()));
        auto* channel = FindNode<CChannel>(global.Root, "COM");
        auto* hr4 = FindNode<CDATag>(global.Root, "COM.Dev.G.HR4");
        auto* emulated = FindNode<CDATag>(global.Root, "COM.Sim.G.Const");
        ASSERT_TRUE(global.StartExchange());
        EXPECT_TRUE(WaitUntil([&] { return QualityOf(*hr4) == QUALITY_COMM_FAILED; })) << path;
        // The emulated device of the same channel needs no line.
        EXPECT_TRUE(WaitUntil([&] { return ValueOf(*emulated) == 3; })) << path;
        EXPECT_EQ(QualityOf(*emulated), QUALITY_GOOD) << path;
        EXPECT_EQ(channel->PortState.load(), CChannel::PORT_OPEN_FAILED) << path;
        EXPECT_EQ(WriteTag(*hr4, 1), 1) << path;
        // Opening is tried again and again, but its failure is logged once.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        global.StopExchange(true);
        EXPECT_EQ(CountLines(log, "Channel COM: CPortIO_COM::PortInit: open  " + path + " failed " + reason), 1u)
            << path;
    }
    EXPECT_EQ(ReadWholeFile(file), "KEEP-ME");
}

// A channel to the in-process slave with one device and a group read on
// every pass.
struct SlaveRuntime : Runtime
{
    LibmodbusSlave Slave;
    CDevice* Device = nullptr;

    bool Load(const std::wstring& tags, unsigned timeoutMs = 300, unsigned retries = 2,
              const std::wstring& device = kDevice1, const std::wstring& group = L";G;0;мс\n")
    {
        if (!Slave.Start())
            return false;
        if (!Runtime::Load(DeviceTable(TcpChannelRow(L"Line", Slave.Port(), timeoutMs, retries), device, tags, group)))
            return false;
        Device = Find<CDevice>("Line.Dev");
        return Device != nullptr;
    }
    CDATag* Tag(const char* name) { return Find<CDATag>(std::string("Line.Dev.G.") + name); }
    // Polls a slave that never answers; true once its first request waits.
    bool StartPollingSilentSlave()
    {
        Slave.SetMode(LibmodbusSlave::Mode::Silent);
        return Global.StartExchange() && WaitUntil([&] { return Slave.Requests() >= 1; });
    }
};

const std::wstring kOneRegister = L";A;Выходной регистр;10;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;7\n";

// The group's first poll, then an idle line for a minute.
const std::wstring kRareGroup = L";G;1;мин.\n";

const std::wstring kTwoRegisters = L";A;Выходной регистр;1;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
                                   L";B;Выходной регистр;2;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";

TEST(DeviceExchange, SilentSlaveMakesTagsBadUntilItAnswersAgain)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters));
    CDATag* a = runtime.Tag("A");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_GOOD; }));

    runtime.Slave.SetMode(LibmodbusSlave::Mode::Silent);
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_COMM_FAILED; }));
    EXPECT_EQ(ConnectionOf(*runtime.Device), 3); // connected, no answer
    EXPECT_GE(ValueOf(runtime.Device->_ResponseTime), 2 * 300 - 50); // both attempts
    // The polling found the device silent: a write fails without an attempt,
    // which would wait a whole time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WriteAnswer(*a, 9), UA_STATUSCODE_BADCOMMUNICATIONERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    runtime.Slave.SetMode(LibmodbusSlave::Mode::Serve);
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_GOOD && ConnectionOf(*runtime.Device) == 1; }));
    EXPECT_EQ(WriteAnswer(*a, 9), UA_STATUSCODE_GOOD);
}

TEST(DeviceExchange, DeviceThatNeverAnsweredTurnsFromWaitingToCommunicationFailure)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, 100, 2));
    CDATag* a = runtime.Tag("A");
    EXPECT_EQ(QualityOf(*a), QUALITY_WAITING);
    ASSERT_TRUE(runtime.StartPollingSilentSlave());
    EXPECT_EQ(QualityOf(*a), QUALITY_WAITING); // the first attempt is still waiting
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_COMM_FAILED; }));
    EXPECT_GE(runtime.Slave.Requests(), 2u); // after both attempts
}

TEST(DeviceExchange, UnreachableDeviceLogsItsFirstFailureAndItsRecovery)
{
    LogCapture log;
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, 30, 2));
    runtime.Slave.SetMode(LibmodbusSlave::Mode::Silent);
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return runtime.Slave.Requests() >= 10; }));
    runtime.Slave.SetMode(LibmodbusSlave::Mode::Serve);
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("Device Line.Dev: recovered after "); }));
    runtime.Global.StopExchange(true);
    EXPECT_EQ(CountLines(log, "Device Line.Dev: ERROR_DATA_TIMEOUIT 0\n"), 1u);
    EXPECT_EQ(CountLines(log, "Device Line.Dev: ERROR_DATA_TIMEOUIT 1\n"), 0u);
}

// The poll of the silent device is under way when the switch is written: its
// attempts neither delay the emulation nor overwrite it when they fail. The
// group is due again only in a minute, so what they left would stay.
TEST(DeviceExchange, SwitchingEmulationOnPublishesGoodValuesAtOnce)
{
    constexpr unsigned kTimeoutMs = 300;
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(L";Real;Выходной регистр;1;0;0;Да;Да;Групповая;Вещ32;DC BA;Нет;;;;;Константа;12.5\n",
                             kTimeoutMs, 3, kDevice1, kRareGroup));
    CDATag* real = runtime.Tag("Real");
    CDevice& device = *runtime.Device;
    ASSERT_TRUE(runtime.StartPollingSilentSlave());
    WriteService(device, device._Emulation, true);
    EXPECT_EQ(ValueOf(*real), 12.5);
    EXPECT_EQ(QualityOf(*real), QUALITY_GOOD);
    EXPECT_EQ(QualityOf(device._Connection), QUALITY_LOCAL_OVERRIDE);

    const uint64_t requests = runtime.Slave.Requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kTimeoutMs));
    EXPECT_EQ(runtime.Slave.Requests(), requests) << "the attempt under way is the last";
    EXPECT_EQ(ValueOf(*real), 12.5);
    EXPECT_EQ(QualityOf(*real), QUALITY_GOOD);
    EXPECT_EQ(ConnectionOf(device), 1);
    EXPECT_EQ(QualityOf(device._Connection), QUALITY_LOCAL_OVERRIDE);
    EXPECT_EQ(QualityOf(device._ResponseTime), QUALITY_UNCERTAIN);
}

// Switched off, emulation leaves no emulated value Good: the tags wait for
// the device, which here stays silent, and its connection state shows its
// next failure again. The switch is flipped just after a poll's request went
// out, so that poll still waits on the device a while later.
TEST(DeviceExchange, EmulationSwitchedOffLeavesTagsWaitingForTheDevice)
{
    constexpr unsigned kTimeoutMs = 2000;
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kOneRegister, kTimeoutMs, 1));
    runtime.Slave.SetMode(LibmodbusSlave::Mode::Silent);
    CDATag* a = runtime.Tag("A");
    CDevice& device = *runtime.Device;
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return ConnectionOf(device) == 3; })); // found silent
    const uint64_t requests = runtime.Slave.Requests();
    ASSERT_TRUE(WaitUntil([&] { return runtime.Slave.Requests() > requests; })); // the next poll waits
    WriteService(device, device._Emulation, true);
    ASSERT_TRUE(WaitUntil([&] { return ValueOf(*a) == 7 && QualityOf(*a) == QUALITY_GOOD; }));
    WriteService(device, device._Emulation, false);
    EXPECT_EQ(QualityOf(*a), QUALITY_WAITING);
    EXPECT_EQ(ConnectionOf(device), 0);
    EXPECT_EQ(QualityOf(device._Connection), QUALITY_GOOD);
    std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs / 4));
    EXPECT_EQ(QualityOf(*a), QUALITY_WAITING);
    EXPECT_TRUE(WaitUntil([&] { return ConnectionOf(device) == 3 && QualityOf(*a) == QUALITY_COMM_FAILED; }));
}

// The slave has no register 2001: every poll is answered with an exception
// (illegal data address), which leaves the tag Uncertain with what it holds.
const std::wstring kRegisterTheSlaveLacks =
    L";A;Выходной регистр;2001;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;7\n";

// Once emulation ended, by a client's switch or by a restart of polling with
// the configured setting, the exception answers show no emulated value.
TEST(DeviceExchange, ExceptionAnswersAfterEmulationShowNoEmulatedValue)
{
    const struct {
        const char* Name;
        void (*EndEmulation)(SlaveRuntime& runtime);
    } endings[] = {
        {"switched off", [](SlaveRuntime& runtime) { WriteService(*runtime.Device, runtime.Device->_Emulation, false); }},
        {"polling restarted",
         [](SlaveRuntime& runtime) {
             runtime.Global.StopExchange(true);
             ASSERT_TRUE(runtime.Global.StartExchange());
             // The channel's thread makes the device ready from its settings.
             ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("A")) != QUALITY_GOOD; }));
         }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.Name);
        SlaveRuntime runtime;
        ASSERT_TRUE(runtime.Load(kRegisterTheSlaveLacks));
        CDATag* a = runtime.Tag("A");
        CDevice& device = *runtime.Device;
        ASSERT_TRUE(runtime.Global.StartExchange());
        ASSERT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_UNCERTAIN; }));
        WriteService(device, device._Emulation, true);
        ASSERT_TRUE(WaitUntil([&] { return ValueOf(*a) == 7 && QualityOf(*a) == QUALITY_GOOD; }));

        ending.EndEmulation(runtime);
        const uint64_t requests = runtime.Slave.Requests();
        bool emulatedShown = false;
        EXPECT_TRUE(WaitUntil([&] {
            emulatedShown = emulatedShown || ValueOf(*a) == 7;
            return runtime.Slave.Requests() >= requests + 3 && QualityOf(*a) == QUALITY_UNCERTAIN;
        }));
        EXPECT_FALSE(emulatedShown);
        EXPECT_EQ(ValueOf(*a), 0);
    }
}

// A device whose exchange is off is neither polled nor emulated.
TEST(DeviceExchange, EmulationOfADeviceWithItsExchangeOffWaitsForTheExchange)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kOneRegister));
    CDATag* a = runtime.Tag("A");
    CDevice& device = *runtime.Device;
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_GOOD; }));
    const double polled = ValueOf(*a);
    WriteService(device, device._Exchange, false);
    WriteService(device, device._Emulation, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ValueOf(*a), polled);
    EXPECT_NE(QualityOf(device._Connection), QUALITY_LOCAL_OVERRIDE);
    WriteService(device, device._Exchange, true);
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(*a) == 7 && QualityOf(device._Connection) == QUALITY_LOCAL_OVERRIDE; }));
}

TEST(DeviceExchange, SlaveThatGoesAwayAndComesBack)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters));
    CDATag* b = runtime.Tag("B");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*b) == QUALITY_GOOD; }));
    const uint16_t port = runtime.Slave.Port();
    runtime.Slave.Stop();
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*b) == QUALITY_COMM_FAILED; }));
    EXPECT_NE(ConnectionOf(*runtime.Device), 1);
    ASSERT_TRUE(runtime.Slave.Start(port));
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*b) == QUALITY_GOOD && ConnectionOf(*runtime.Device) == 1; }));
}

TEST(DeviceExchange, StoppedChannelKeepsNoConnectionItsPeerCloses)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters));
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("A")) == QUALITY_GOOD; }));
    runtime.Global.StopExchange(true);
    const uint16_t port = runtime.Slave.Port();
    runtime.Slave.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(CloseWaitTo(port));
    EXPECT_FALSE(runtime.Find<CChannel>("Line")->IsConnected());
    // The next start connects anew.
    ASSERT_TRUE(runtime.Slave.Start(port));
    ASSERT_TRUE(runtime.Global.StartExchange());
    EXPECT_TRUE(WaitUntil([&] { return runtime.Slave.Requests() > 0 && QualityOf(*runtime.Tag("A")) == QUALITY_GOOD; }));
}

TEST(DeviceExchange, EmulatedDeviceNeverOpensItsPort)
{
    Runtime runtime;
    ASSERT_TRUE(runtime.Load(DeviceTable(
        TcpChannelRow(L"Line", FreeTcpPort()), L";Dev;1;Да;125;2000;0;Да\n",
        L";Coil;Выходное состояние;1;0;0;Да;Да;Групповая;;;;;;;;Константа;1\n"
        L";Real;Выходной регистр;2;0;0;Да;Да;Групповая;Вещ32;DC BA;Нет;;;;;Константа;12.5\n")));
    auto* channel = runtime.Find<CChannel>("Line");
    auto* device = runtime.Find<CDevice>("Line.Dev");
    auto* coil = runtime.Find<CDATag>("Line.Dev.G.Coil");
    auto* real = runtime.Find<CDATag>("Line.Dev.G.Real");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return ValueOf(*real) == 12.5 && ConnectionOf(*device) == 1; }));
    EXPECT_EQ(QualityOf(device->_Connection), QUALITY_LOCAL_OVERRIDE);
    Published on(*coil);
    EXPECT_TRUE(on.Is(&UA_TYPES[UA_TYPES_BOOLEAN]));
    EXPECT_TRUE(on.As<UA_Boolean>());
    EXPECT_EQ(on.Quality, QUALITY_GOOD);
    EXPECT_EQ(channel->PortState.load(), CChannel::PORT_NOT_OPENED);
    // Writes to an emulated device reach no slave and are answered 0.
    EXPECT_EQ(WriteTag(*real, 3), 0);
}

TEST(DeviceExchange, AnswerThatSettlesNoTagIsNotRepeated)
{
    SlaveRuntime runtime;
    // The segment position lies at the end of its segment: no answer holds it.
    ASSERT_TRUE(runtime.Load(L";S;Выходной регистр;10;2;2;Да;Да;Групповая;Цел16;BA;Нет;;;;;Константа;0\n"
                             L";A;Выходной регистр;1;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"));
    ASSERT_TRUE(runtime.Global.StartExchange());
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("S")) == QUALITY_UNCERTAIN; }));
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("A")) == QUALITY_GOOD; }));
    const auto start = std::chrono::steady_clock::now();
    const uint64_t before = runtime.Slave.Requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t sent = runtime.Slave.Requests() - before;
    // Two requests per pass at most, and a pass takes at least 10 ms.
    const long passes = MillisecondsSince(start) / 10 + 2;
    EXPECT_LE(sent, uint64_t(2 * passes));
}

TEST(DeviceExchange, BitWriteChangesOnlyItsBitOfTheFreshRegister)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(L";Bit0;Выходной регистр;61;0;0;Да;Да;Одиночная;Бит0;;Нет;;;;;Константа;0\n"
                             L";High;Выходной регистр;62;0;0;Да;Да;Групповая;Старший байт;;Нет;;;;;Константа;0\n"));
    CDATag* bit = runtime.Tag("Bit0");
    CDATag* high = runtime.Tag("High");
    runtime.Slave.SetHoldingRegister(60, 0xABCE);
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*bit) == QUALITY_GOOD && QualityOf(*high) == QUALITY_GOOD; }));
    // The device changes the register after the poll: the write must not
    // send the image the poll saw.
    runtime.Global.StopExchange(true);
    runtime.Slave.SetHoldingRegister(60, 0x5550);
    runtime.Slave.SetHoldingRegister(61, 0x1234);
    ASSERT_TRUE(runtime.Global.StartExchange());
    EXPECT_EQ(WriteTag(*bit, 1), 0);
    EXPECT_EQ(runtime.Slave.HoldingRegister(60), 0x5551);
    EXPECT_EQ(WriteTag(*high, 0xCD), 0);
    EXPECT_EQ(runtime.Slave.HoldingRegister(61), 0xCD34);
}

TEST(DeviceExchange, ExchangeSwitchOffStopsPollsAndWrites)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters));
    CDATag* a = runtime.Tag("A");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_GOOD; }));
    WriteService(*runtime.Device, runtime.Device->_Exchange, false);
    WriteService(*runtime.Device, runtime.Device->_Connection, false); // read-only: ignored
    EXPECT_FALSE(runtime.Device->IsExchange());
    EXPECT_TRUE(runtime.Device->bExchange);
    EXPECT_EQ(ValueOf(runtime.Device->_Connection), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t requests = runtime.Slave.Requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(runtime.Slave.Requests(), requests);
    EXPECT_EQ(WriteTag(*a, 5), 1);
    EXPECT_EQ(runtime.Slave.Requests(), requests);
    // A restart publishes the switch from the settings again.
    runtime.Global.StopExchange(true);
    ASSERT_TRUE(runtime.Global.StartExchange());
    EXPECT_TRUE(WaitUntil([&] { return runtime.Device->IsExchange(); }));
}

TEST(DeviceExchange, WritesWhileStoppedReachNoDevice)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters));
    CDATag* a = runtime.Tag("A");
    EXPECT_EQ(WriteTag(*a, 77), 1);
    EXPECT_EQ(runtime.Slave.Requests(), 0u);
    auto* channel = runtime.Find<CChannel>("Line");
    uint8_t buffer[4];
    unsigned int length = sizeof buffer;
    EXPECT_EQ(channel->Read(buffer, &length), PORT_FAIL);
    EXPECT_EQ(length, 0u);
    length = sizeof buffer;
    EXPECT_EQ(channel->Write(buffer, &length), PORT_FAIL);
    EXPECT_EQ(length, 0u);
}

TEST(DeviceExchange, BroadcastWriteIsSentOnceAndLeftUncertain)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters +
                                 L";Bit3;Выходной регистр;6;0;0;Нет;Да;Одиночная;Бит3;;Нет;;;;;Константа;0\n",
                             300, 3, L";Dev;0;Нет;125;2000;0;Да\n"));
    CDATag* a = runtime.Tag("A");
    auto* channel = runtime.Find<CChannel>("Line");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return channel->PortState.load() == CChannel::PORT_READY; }));
    UA_StatusCode answer = UA_STATUSCODE_GOOD;
    EXPECT_EQ(WriteTag(*a, 42, &answer), 0);
    EXPECT_EQ(answer, UA_STATUSCODE_UNCERTAIN);
    EXPECT_TRUE(WaitUntil([&] { return runtime.Slave.Requests() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(runtime.Slave.Requests(), 1u); // never polled, never repeated
    EXPECT_EQ(runtime.Slave.HoldingRegister(0), 42);
    EXPECT_EQ(ValueOf(*a), 42); // kept, but no slave confirmed it
    EXPECT_EQ(QualityOf(*a), QUALITY_UNCERTAIN);
    // A bit needs its register read first, which no broadcast can: nothing is sent.
    runtime.Slave.SetHoldingRegister(5, 0x1234);
    EXPECT_EQ(WriteAnswer(*runtime.Tag("Bit3"), 1), UA_STATUSCODE_BADCOMMUNICATIONERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(runtime.Slave.Requests(), 1u);
    EXPECT_EQ(runtime.Slave.HoldingRegister(5), 0x1234);
}

TEST(DeviceExchange, WriteAnswersTheDevicesOutcome)
{
    SlaveRuntime runtime;
    // The slave has registers 0 to 999 and answers others with an exception.
    ASSERT_TRUE(runtime.Load(L";A;Выходной регистр;1;0;0;Нет;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
                             L";Far;Выходной регистр;1500;0;0;Нет;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
                             L";FarBit;Выходной регистр;1501;0;0;Нет;Да;Одиночная;Бит2;;Нет;;;;;Константа;0\n"
                             L";Milli;Выходной регистр;3;0;0;Да;Да;Одиночная;Цел16;BA;Множитель;0.001;;;;Константа;0\n",
                             200, 1));
    CDATag* a = runtime.Tag("A");
    auto* channel = runtime.Find<CChannel>("Line");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return channel->PortState.load() == CChannel::PORT_READY; }));

    EXPECT_EQ(WriteAnswer(*a, 7), UA_STATUSCODE_GOOD);
    EXPECT_EQ(runtime.Slave.HoldingRegister(0), 7);
    EXPECT_EQ(WriteAnswer(*runtime.Tag("Far"), 7), UA_STATUSCODE_BADDEVICEFAILURE);
    // The register of a bit cannot be read: the write is refused, not sent
    // (polling may add reads meanwhile).
    const uint64_t requestsBefore = runtime.Slave.Requests();
    const uint64_t writesBefore = runtime.Slave.Writes();
    EXPECT_EQ(WriteAnswer(*runtime.Tag("FarBit"), 1), UA_STATUSCODE_BADDEVICEFAILURE);
    EXPECT_GT(runtime.Slave.Requests(), requestsBefore);
    EXPECT_EQ(runtime.Slave.Writes(), writesBefore);

    // 100 / 0.001 does not fit 16 bits: refused unsent, the polled value stays Good.
    CDATag* milli = runtime.Tag("Milli");
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*milli) == QUALITY_GOOD; }));
    EXPECT_EQ(WriteAnswer(*milli, 100), UA_STATUSCODE_BADOUTOFRANGE);
    EXPECT_EQ(runtime.Slave.HoldingRegister(2), 0x1000 + 2);
    EXPECT_EQ(QualityOf(*milli), QUALITY_GOOD);
    EXPECT_EQ(WriteAnswer(*milli, 0.5), UA_STATUSCODE_GOOD);
    EXPECT_EQ(runtime.Slave.HoldingRegister(2), 500);

    runtime.Slave.SetMode(LibmodbusSlave::Mode::Silent);
    EXPECT_EQ(WriteAnswer(*a, 8), UA_STATUSCODE_BADCOMMUNICATIONERROR);
    runtime.Slave.SetMode(LibmodbusSlave::Mode::Serve);

    WriteService(*runtime.Device, runtime.Device->_Exchange, false);
    EXPECT_EQ(WriteAnswer(*a, 9), UA_STATUSCODE_BADOUTOFSERVICE);
    EXPECT_EQ(runtime.Slave.HoldingRegister(0), 7);
}

TEST(DeviceExchange, ConfirmedWritePublishesWhatTheDeviceReceived)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(L";Milli;Выходной регистр;3;0;0;Нет;Да;Одиночная;Цел16;BA;Множитель;0.001;;;;Константа;0\n"
                             L";Scaled;Выходной регистр;4;0;0;Нет;Да;Одиночная;Цел16;BA;Линейная шкала;0;4000;0;100;Константа;0\n"));
    ASSERT_TRUE(runtime.Global.StartExchange());
    auto* channel = runtime.Find<CChannel>("Line");
    ASSERT_TRUE(WaitUntil([&] { return channel->PortState.load() == CChannel::PORT_READY; }));
    // 500.4 is rounded to the register's 500.
    CDATag* milli = runtime.Tag("Milli");
    EXPECT_EQ(WriteAnswer(*milli, 0.5004), UA_STATUSCODE_GOOD);
    EXPECT_EQ(runtime.Slave.HoldingRegister(2), 500);
    EXPECT_NEAR(ValueOf(*milli), 0.5, 1e-6);
    // 150 is limited to the published maximum, 100, which the device gets as 4000.
    CDATag* scaled = runtime.Tag("Scaled");
    EXPECT_EQ(WriteAnswer(*scaled, 150), UA_STATUSCODE_GOOD);
    EXPECT_EQ(runtime.Slave.HoldingRegister(3), 4000);
    EXPECT_EQ(ValueOf(*scaled), 100);
    EXPECT_EQ(QualityOf(*scaled), QUALITY_GOOD);
}

TEST(DeviceExchange, ScaleWithEqualPublishedLimitsReadsThemAndRefusesWrites)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(L";Flat;Выходной регистр;5;0;0;Да;Да;Одиночная;Цел16;BA;Линейная шкала;0;65535;7.5;7.5;Константа;0\n"));
    CDATag* flat = runtime.Tag("Flat");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*flat) == QUALITY_GOOD; }));
    EXPECT_EQ(ValueOf(*flat), 7.5);
    const uint64_t requests = runtime.Slave.Requests();
    runtime.Global.StopExchange(true);
    ASSERT_TRUE(runtime.Global.StartExchange());
    EXPECT_EQ(WriteAnswer(*flat, 7.5), UA_STATUSCODE_BADOUTOFRANGE);
    EXPECT_EQ(runtime.Slave.HoldingRegister(4), 0x1000 + 4);
    EXPECT_LE(runtime.Slave.Requests(), requests + 1); // at most a poll since
}

// A write makes one attempt: it holds its OPC UA client while it runs.
TEST(DeviceExchange, UnansweredWriteFailsAfterOneAttempt)
{
    TcpScriptedSlave slave;
    ASSERT_TRUE(slave.Start({"silent", "reply:000200000006010600070005", "reply:000300000006010600070009"}));
    Runtime runtime;
    ASSERT_TRUE(runtime.Load(DeviceTable(
        TcpChannelRow(L"Line", slave.Port(), 300, 3), kDevice1,
        L";W;Выходной регистр;8;0;0;Нет;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n")));
    auto* channel = runtime.Find<CChannel>("Line");
    auto* w = runtime.Find<CDATag>("Line.Dev.G.W");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return channel->PortState.load() == CChannel::PORT_READY; }));
    EXPECT_EQ(WriteAnswer(*w, 5), UA_STATUSCODE_BADCOMMUNICATIONERROR);
    EXPECT_EQ(WriteAnswer(*w, 5), UA_STATUSCODE_GOOD);
    const auto first = slave.NextRequest();
    const auto second = slave.NextRequest();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, "000100000006010600070005");
    EXPECT_EQ(*second, "000200000006010600070005");
    EXPECT_EQ(ConnectionOf(*runtime.Find<CDevice>("Line.Dev")), 1);
    // The confirmed write is published.
    EXPECT_EQ(ValueOf(*w), 5);
    EXPECT_EQ(QualityOf(*w), QUALITY_GOOD);
    // An echo of another value fails the write, which leaves its tag
    // Uncertain: the device answered.
    EXPECT_EQ(WriteAnswer(*w, 6), UA_STATUSCODE_BADCOMMUNICATIONERROR);
    EXPECT_EQ(ValueOf(*w), 5);
    EXPECT_EQ(QualityOf(*w), QUALITY_UNCERTAIN);
    EXPECT_EQ(ConnectionOf(*runtime.Find<CDevice>("Line.Dev")), 1);
}

// --- timing and service values ---------------------------------------------

// Requests the slave received during a wait of about waitMs, and the
// milliseconds that really passed.
struct RequestCount
{
    uint64_t Requests;
    long ElapsedMs;
};

RequestCount CountRequests(LibmodbusSlave& slave, int waitMs)
{
    const auto start = std::chrono::steady_clock::now();
    const uint64_t before = slave.Requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return {slave.Requests() - before, MillisecondsSince(start)};
}

TEST(DeviceExchange, GroupPeriodAndChannelPauseSpaceTheRequests)
{
    struct Case {
        const char* Name;
        unsigned PauseMs;
        std::wstring Group;
        long SpacingMs;
    } const cases[] = {
        {"group period", 0, L";G;200;мс\n", 200},
        {"channel pause", 50, L";G;0;мс\n", 50},
    };
    for (const Case& c : cases) {
        LibmodbusSlave slave;
        ASSERT_TRUE(slave.Start());
        Runtime runtime;
        ASSERT_TRUE(runtime.Load(DeviceTable(TcpChannelRow(L"Line", slave.Port(), 500, 3, c.PauseMs), kDevice1,
                                             kOneRegister, c.Group)));
        ASSERT_TRUE(runtime.Global.StartExchange());
        ASSERT_TRUE(WaitUntil([&] { return slave.Requests() >= 1; })) << c.Name;
        const RequestCount count = CountRequests(slave, 1000);
        EXPECT_LE(count.Requests, uint64_t(count.ElapsedMs / c.SpacingMs + 1)) << c.Name;
        EXPECT_GE(count.Requests, 2u) << c.Name << ": polling goes on";
    }
}

TEST(DeviceExchange, ServiceTimesMeasureTheExchange)
{
    SlaveRuntime runtime;
    // Two registers far apart: two requests per pass.
    ASSERT_TRUE(runtime.Load(kOneRegister + L";B;Выходной регистр;300;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"));
    runtime.Slave.SetReplyDelayMs(30);
    ASSERT_TRUE(runtime.Global.StartExchange());
    CDevice& device = *runtime.Device;
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(device._ResponseTime) >= 30 && ValueOf(device._ScanTime) >= 60; }))
        << ValueOf(device._ResponseTime) << " " << ValueOf(device._ScanTime);
    EXPECT_EQ(QualityOf(device._ResponseTime), QUALITY_GOOD);
    EXPECT_EQ(QualityOf(device._ScanTime), QUALITY_GOOD);
}

TEST(DeviceExchange, ConnectionCodesWhileConnectingAndAfterAFailedConnect)
{
    UnansweredListener listener;
    ASSERT_TRUE(listener.Start());
    Runtime runtime;
    ASSERT_TRUE(runtime.Load(DeviceTable(TcpChannelRow(L"Line", listener.Port(), 300, 1), kDevice1, kOneRegister)));
    auto* device = runtime.Find<CDevice>("Line.Dev");
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(runtime.Global.StartExchange());
    EXPECT_TRUE(WaitUntil([&] { return ConnectionOf(*device) == 2; })) << "connecting";
    EXPECT_TRUE(WaitUntil([&] { return ConnectionOf(*device) == 0; })) << "not connected";
}

TEST(DeviceExchange, EmulationSwitchedAtRunTime)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kOneRegister));
    CDATag* a = runtime.Tag("A");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_GOOD; }));
    EXPECT_NE(ValueOf(*a), 7); // the slave's value, not the emulated constant

    WriteService(*runtime.Device, runtime.Device->_Emulation, true);
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(*a) == 7 && QualityOf(*a) == QUALITY_GOOD; }));
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(runtime.Device->_Connection) == QUALITY_LOCAL_OVERRIDE; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a request under way ends
    EXPECT_EQ(CountRequests(runtime.Slave, 200).Requests, 0u) << "an emulated device is not polled";

    WriteService(*runtime.Device, runtime.Device->_Emulation, false);
    EXPECT_TRUE(WaitUntil([&] { return ValueOf(*a) != 7 && QualityOf(*a) == QUALITY_GOOD; }));
    EXPECT_GT(runtime.Slave.Requests(), 0u);
}

// A write waits for the poll's request under way, not for the rest of its pass.
TEST(DeviceExchange, PollGivesWayToAPendingWrite)
{
    SlaveRuntime runtime;
    std::wstring tags;
    for (int i = 0; i < 20; ++i) // far apart: one request each
        tags += L";R" + std::to_wstring(i) + L";Выходной регистр;" + std::to_wstring(10 + 20 * i) +
                L";0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";
    tags += L";W;Выходной регистр;600;0;0;Нет;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";
    ASSERT_TRUE(runtime.Load(tags, 1000));
    runtime.Slave.SetReplyDelayMs(5);
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("R19")) == QUALITY_GOOD; }));
    for (int i = 1; i <= 5; ++i) {
        const uint64_t before = runtime.Slave.Requests();
        EXPECT_EQ(WriteAnswer(*runtime.Tag("W"), i), UA_STATUSCODE_GOOD);
        EXPECT_LE(runtime.Slave.Requests() - before, 3u) << "write " << i; // not a whole pass of 20 reads
    }
}

// --- writes through the polling thread ------------------------------------------

// Time-outs far above the write's half-second wait: a write that waited for
// the device would show at once.
constexpr unsigned kLongTimeoutMs = 5000;
constexpr int kSlowReplyMs = 1500;
constexpr long kWriteBoundMs = 1000;

UA_StatusCode TimedWriteAnswer(CDATag& tag, double value, long& tookMs)
{
    const auto start = std::chrono::steady_clock::now();
    const UA_StatusCode answer = WriteAnswer(tag, value);
    tookMs = MillisecondsSince(start);
    return answer;
}

TEST(WriteWait, WriteBehindASlowPollIsWithdrawnUnsent)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, kLongTimeoutMs, 1));
    runtime.Slave.SetReplyDelayMs(kSlowReplyMs);
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return runtime.Slave.Requests() >= 1; })); // the poll waits 1.5 s

    long took = 0;
    EXPECT_EQ(TimedWriteAnswer(*runtime.Tag("B"), 77, took), CWriteQueue::kNotWritten);
    EXPECT_LT(took, kWriteBoundMs);
    // Polling goes on; the withdrawn write never reaches the device.
    ASSERT_TRUE(WaitUntil([&] { return runtime.Slave.Requests() >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(runtime.Slave.Writes(), 0u);
    EXPECT_NE(runtime.Slave.HoldingRegister(1), 77);
}

TEST(WriteWait, SentWriteAnsweredLateAnswersBadTimeoutAndLogsItsOutcome)
{
    LogCapture log;
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, kLongTimeoutMs, 1, kDevice1, kRareGroup));
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("B")) == QUALITY_GOOD; }));
    runtime.Slave.SetReplyDelayMs(kSlowReplyMs);

    long took = 0;
    EXPECT_EQ(TimedWriteAnswer(*runtime.Tag("B"), 77, took), UA_STATUSCODE_BADTIMEOUT);
    EXPECT_LT(took, kWriteBoundMs);
    EXPECT_TRUE(WaitUntil([&] { return runtime.Slave.HoldingRegister(1) == 77; }, std::chrono::seconds(5)));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return log.Contains(UA_LOGLEVEL_WARNING,
                                "Device Line.Dev: write of Line.Dev.G.B ended after its client was answered: Good");
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(runtime.Slave.Writes(), 1u);
}

// An edit stops the channel's thread: a poll's request under way is
// abandoned, the connection closed so that its late answer meets no request.
TEST(WriteWait, PauseAbandonsAPollsRequestAndReconnects)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, kLongTimeoutMs, 3));
    auto* channel = runtime.Find<CChannel>("Line");
    ASSERT_TRUE(runtime.StartPollingSilentSlave());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runtime.Global.PauseChannel(*channel, std::chrono::seconds(1)), CGlobal::EPause::Paused);
    EXPECT_LT(MillisecondsSince(start), 500);
    EXPECT_FALSE(channel->IsConnected());
    runtime.Slave.SetMode(LibmodbusSlave::Mode::Serve);
    runtime.Global.ResumeChannel(*channel);
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("A")) == QUALITY_GOOD; }));
    EXPECT_EQ(runtime.Slave.Connections(), 2u);
}

// A write's request under way is answered before the thread stops for an
// edit; an edit waits for it no longer than the loop's waits leave room for,
// is told so and changes nothing.
TEST(WriteWait, PauseWaitsForAWritesAnswer)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, kLongTimeoutMs, 1, kDevice1, kRareGroup));
    auto* channel = runtime.Find<CChannel>("Line");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("B")) == QUALITY_GOOD; }));
    runtime.Slave.SetReplyDelayMs(kSlowReplyMs);
    std::thread writer([&] { WriteAnswer(*runtime.Tag("B"), 55); });
    ASSERT_TRUE(WaitUntil([&] { return runtime.Slave.Writes() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runtime.Global.PauseChannel(*channel, std::chrono::seconds(3)), CGlobal::EPause::Busy);
    EXPECT_LT(MillisecondsSince(start), CLoopWaits::kHoldBound.count() + 300);
    writer.join();
    // The answer is taken, not abandoned.
    ASSERT_TRUE(WaitUntil([&] { return ValueOf(*runtime.Tag("B")) == 55; }));
    EXPECT_EQ(QualityOf(*runtime.Tag("B")), QUALITY_GOOD);
    // A thread that waits for no answer stops.
    EXPECT_EQ(runtime.Global.PauseChannel(*channel, std::chrono::seconds(3)), CGlobal::EPause::Paused);
}

// The edit of a channel whose write's answer is under way used up the room
// the bound leaves in this round: the edit of an idle channel still gets its
// least wait, time enough for that channel's thread to stop.
TEST(WriteWait, EditOfAnIdleChannelStopsItOnceTheRoomIsUsedUp)
{
    LibmodbusSlave slow;
    LibmodbusSlave idle;
    ASSERT_TRUE(slow.Start());
    ASSERT_TRUE(idle.Start());
    const auto line = [](const std::wstring& name, uint16_t port) {
        return kChannelKeyword + TcpChannelRow(name, port, kLongTimeoutMs, 1) + kDeviceKeyword + kDevice1 +
               kGroupKeyword + kRareGroup + kTagKeyword + kTwoRegisters;
    };
    Runtime runtime;
    ASSERT_TRUE(runtime.Load(line(L"Slow", slow.Port()) + line(L"Idle", idle.Port())));
    auto* slowB = runtime.Find<CDATag>("Slow.Dev.G.B");
    auto* idleB = runtime.Find<CDATag>("Idle.Dev.G.B");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*slowB) == QUALITY_GOOD && QualityOf(*idleB) == QUALITY_GOOD; }));
    slow.SetReplyDelayMs(kSlowReplyMs);
    std::thread writer([&] { WriteAnswer(*slowB, 55); });
    EXPECT_TRUE(WaitUntil([&] { return slow.Writes() == 1; }));
    EXPECT_EQ(runtime.Global.PauseChannel(*runtime.Find<CChannel>("Slow"), std::chrono::seconds(3)),
              CGlobal::EPause::Busy);
    EXPECT_EQ(runtime.Global.LoopWaits.Room(), std::chrono::milliseconds(0));
    EXPECT_EQ(runtime.Global.PauseChannel(*runtime.Find<CChannel>("Idle"), std::chrono::seconds(3)),
              CGlobal::EPause::Paused);
    writer.join();
}

// An edit of the channel (its thread paused, then restarted) and a stop of polling.
struct Interruption
{
    const char* Name;
    std::function<void(CGlobal&, CChannel&)> Interrupt;
};
const Interruption kEditAndStop[] = {
    {"edit",
     [](CGlobal& global, CChannel& channel) {
         EXPECT_EQ(global.PauseChannel(channel, std::chrono::seconds(1)), CGlobal::EPause::Paused);
         global.ResumeChannel(channel);
     }},
    {"stop", [](CGlobal& global, CChannel&) { global.StopExchange(false); }},
};

// One request naming tags of three channels whose devices keep their lines
// busy: the loop's waits for them stay within the bound instead of adding
// up, and none of the withdrawn or declined writes is sent later.
TEST(WriteWait, WritesToSeveralBusyChannelsInOneRequestHoldTheLoopWithinTheBound)
{
    LibmodbusSlave slaves[3];
    std::wstring table;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(slaves[i].Start());
        slaves[i].SetReplyDelayMs(kSlowReplyMs);
        table += kChannelKeyword + TcpChannelRow(L"Line" + std::to_wstring(i), slaves[i].Port(), kLongTimeoutMs, 1) +
                 kDeviceKeyword + kDevice1 + kGroupKeyword + L";G;0;мс\n" + kTagKeyword + kTwoRegisters;
    }
    Runtime runtime;
    ASSERT_TRUE(runtime.Load(table));
    ASSERT_TRUE(runtime.Global.StartExchange());
    for (auto& slave : slaves)
        ASSERT_TRUE(WaitUntil([&] { return slave.Requests() >= 1; })); // each poll waits 1.5 s

    LoopIdle();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        auto* tag = runtime.Find<CDATag>("Line" + std::to_string(i) + ".Dev.G.B");
        UA_StatusCode answer = UA_STATUSCODE_GOOD;
        WriteInRequest(*tag, 77, &answer);
        EXPECT_EQ(answer, CWriteQueue::kNotWritten) << i;
    }
    EXPECT_LT(MillisecondsSince(start), CLoopWaits::kHoldBound.count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kSlowReplyMs));
    for (auto& slave : slaves)
        EXPECT_EQ(slave.Writes(), 0u);
}

// The channel pauses before each request. A write taken up by the thread
// and waiting out that pause longer than its room is withdrawn: its client
// is told it was not written, and whether polling goes on past the pause or
// an edit or a stop ends it, the device never sees the write. Nor is the
// withdrawal a failure of the device: its tags and its connection state
// stay as they were.
TEST(WriteWait, WriteWaitingOutTheRequestPauseIsWithdrawnForGood)
{
    const Interruption pollingGoesOn{"polling goes on", [](CGlobal&, CChannel&) {}};
    for (const auto& c : {pollingGoesOn, kEditAndStop[0], kEditAndStop[1]}) {
        LibmodbusSlave slave;
        ASSERT_TRUE(slave.Start());
        Runtime runtime;
        ASSERT_TRUE(runtime.Load(
            DeviceTable(TcpChannelRow(L"Line", slave.Port(), 500, 1, 1500), kDevice1, kTwoRegisters, kRareGroup)));
        auto* channel = runtime.Find<CChannel>("Line");
        auto* b = runtime.Find<CDATag>("Line.Dev.G.B");
        auto* device = runtime.Find<CDevice>("Line.Dev");
        ASSERT_TRUE(runtime.Global.StartExchange());
        ASSERT_TRUE(WaitUntil([&] { return QualityOf(*b) == QUALITY_GOOD; })) << c.Name;

        EXPECT_EQ(WriteAnswer(*b, 77), CWriteQueue::kNotWritten) << c.Name; // the pause runs on
        c.Interrupt(runtime.Global, *channel);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        EXPECT_EQ(slave.Writes(), 0u) << c.Name;
        EXPECT_NE(slave.HoldingRegister(1), 77) << c.Name;
        EXPECT_EQ(QualityOf(*b), QUALITY_GOOD) << c.Name;
        EXPECT_EQ(ConnectionOf(*device), 1) << c.Name;
    }
}

// The poll's first attempt finds the device silent while a write waits: the
// poll's retries end, and the write is answered at once, unsent.
TEST(WriteWait, WaitingWriteEndsTheRetriesOfAPollThatFoundTheDeviceSilent)
{
    constexpr unsigned kTimeoutMs = 300;
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, kTimeoutMs, 3));
    ASSERT_TRUE(runtime.StartPollingSilentSlave());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WriteAnswer(*runtime.Tag("B"), 77), UA_STATUSCODE_BADCOMMUNICATIONERROR);
    EXPECT_LT(MillisecondsSince(start), 2 * kTimeoutMs) << "not after the poll's three attempts";
    EXPECT_EQ(runtime.Slave.Requests(), 1u) << "the poll made no second attempt";
    EXPECT_EQ(runtime.Slave.Writes(), 0u);
}

// A write that went out is waited for its whole time from when it went out,
// whatever the loop waited for before it: a device that answers within that
// time is never answered BadTimeout.
TEST(WriteWait, SentWriteIsWaitedForItsWholeTime)
{
    struct Case
    {
        const char* Name;
        unsigned RequestPauseMs;
        int ReplyMs;
    };
    const Case cases[] = {
        {"writes one after another", 0, 300},
        {"write sent after the channel's pause", 200, 400},
    };
    for (const auto& c : cases) {
        LibmodbusSlave slave;
        ASSERT_TRUE(slave.Start());
        Runtime runtime;
        ASSERT_TRUE(runtime.Load(DeviceTable(TcpChannelRow(L"Line", slave.Port(), kLongTimeoutMs, 1, c.RequestPauseMs),
                                             kDevice1, kTwoRegisters, kRareGroup)));
        auto* b = runtime.Find<CDATag>("Line.Dev.G.B");
        ASSERT_TRUE(runtime.Global.StartExchange());
        ASSERT_TRUE(WaitUntil([&] { return QualityOf(*b) == QUALITY_GOOD; })) << c.Name;
        slave.SetReplyDelayMs(c.ReplyMs);
        for (int value = 1; value <= 3; ++value)
            EXPECT_EQ(WriteAnswer(*b, value), UA_STATUSCODE_GOOD) << c.Name << ", write " << value;
        EXPECT_EQ(slave.Writes(), 3u) << c.Name;
    }
}

// Answered at once, as not written, while an earlier write to the device
// awaits its overdue answer; never sent later. The stall ends with that
// write.
TEST(WriteWait, WritesBehindAnOverdueOneAreDeclinedUnsentUntilItEnds)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, kLongTimeoutMs, 1, kDevice1, kRareGroup));
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("B")) == QUALITY_GOOD; }));
    runtime.Slave.SetReplyDelayMs(700);
    EXPECT_EQ(WriteAnswer(*runtime.Tag("B"), 1), UA_STATUSCODE_BADTIMEOUT);
    for (int value = 2; value <= 3; ++value) {
        long took = 0;
        EXPECT_EQ(TimedWriteAnswer(*runtime.Tag("B"), value, took), CWriteQueue::kNotWritten) << value;
        EXPECT_LT(took, 50) << value;
    }
    runtime.Slave.SetReplyDelayMs(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(runtime.Slave.Writes(), 1u);
    EXPECT_EQ(runtime.Slave.HoldingRegister(1), 1);
    EXPECT_EQ(WriteAnswer(*runtime.Tag("B"), 4), UA_STATUSCODE_GOOD) << "the stall ended with the write";
}

// A device that keeps its line for seconds holds the loop once: the writes
// and edits that come meanwhile are answered at once, window after window.
TEST(WriteWait, StuckChannelHoldsTheLoopOnce)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, kLongTimeoutMs, 1, kDevice1, kRareGroup));
    auto* channel = runtime.Find<CChannel>("Line");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("B")) == QUALITY_GOOD; }));
    runtime.Slave.SetReplyDelayMs(4000);
    EXPECT_EQ(WriteAnswer(*runtime.Tag("B"), 1), UA_STATUSCODE_BADTIMEOUT);
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        long took = 0;
        EXPECT_EQ(TimedWriteAnswer(*runtime.Tag("B"), 2, took), CWriteQueue::kNotWritten) << round;
        EXPECT_LT(took, 50) << round;
        LoopIdle();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(runtime.Global.PauseChannel(*channel, std::chrono::seconds(1)), CGlobal::EPause::Busy) << round;
        EXPECT_LT(MillisecondsSince(start), CChannel::kStopWait.count() + 150) << round;
        runtime.Global.ResumeChannel(*channel);
    }
    EXPECT_EQ(runtime.Slave.Writes(), 1u);
}

// A stop signal ends a write's or an edit's wait for a busy device within a
// few of the waits' checks.
TEST(WriteWait, StopSignalEndsTheLoopsWaitsAtOnce)
{
    constexpr long kStopAfterMs = 100;
    for (const bool edit : {false, true}) {
        SlaveRuntime runtime;
        ASSERT_TRUE(runtime.Load(kTwoRegisters, kLongTimeoutMs, 1, kDevice1, kRareGroup));
        std::atomic<bool> stop{false};
        runtime.Global.LoopWaits.SetStopRequested([&] { return stop.load(); });
        ASSERT_TRUE(runtime.Global.StartExchange());
        ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("B")) == QUALITY_GOOD; }));
        runtime.Slave.SetReplyDelayMs(kSlowReplyMs);
        std::thread writer;
        if (edit) {
            writer = std::thread([&] { WriteAnswer(*runtime.Tag("B"), 1); });
            ASSERT_TRUE(WaitUntil([&] { return runtime.Slave.Writes() == 1; }));
        }
        std::thread signal([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopAfterMs));
            stop = true;
        });
        const auto start = std::chrono::steady_clock::now();
        if (edit)
            EXPECT_EQ(runtime.Global.PauseChannel(*runtime.Find<CChannel>("Line"), std::chrono::seconds(3)),
                      CGlobal::EPause::Busy);
        else
            EXPECT_EQ(WriteAnswer(*runtime.Tag("B"), 1), UA_STATUSCODE_BADTIMEOUT);
        EXPECT_LT(MillisecondsSince(start), kStopAfterMs + 80) << (edit ? "edit" : "write");
        signal.join();
        if (writer.joinable())
            writer.join();
    }
}

// A connect that is never answered ends at once for an edit or a stop, and
// its abandonment is no failure of the device.
TEST(WriteWait, StopDuringAConnectThatNeverCompletesEndsAtOnceUnlogged)
{
    for (const auto& c : kEditAndStop) {
        LogCapture log;
        UnansweredListener listener;
        ASSERT_TRUE(listener.Start());
        Runtime runtime;
        ASSERT_TRUE(runtime.Load(
            DeviceTable(TcpChannelRow(L"Line", listener.Port(), 30000, 1), kDevice1, kOneRegister)));
        auto* channel = runtime.Find<CChannel>("Line");
        ASSERT_TRUE(runtime.Global.StartExchange());
        ASSERT_TRUE(WaitUntil([&] { return ConnectionOf(*runtime.Find<CDevice>("Line.Dev")) == 2; })) << c.Name;
        const auto start = std::chrono::steady_clock::now();
        c.Interrupt(runtime.Global, *channel);
        EXPECT_LT(MillisecondsSince(start), 300) << c.Name;
        runtime.Global.StopExchange(true); // ends a restarted run's connect as well
        EXPECT_LT(MillisecondsSince(start), 600) << c.Name;
        EXPECT_FALSE(log.Contains("request not sent")) << c.Name;
    }
}

// --- failure lines -------------------------------------------------------------

size_t LinesHolding(const LogCapture& log, const std::string& text)
{
    size_t count = 0;
    for (const auto& line : log.lines)
        count += line.text.find(text) != std::string::npos;
    return count;
}

// Every error line says where it happened.
void ExpectErrorLinesName(const LogCapture& log, const std::string& where, const std::string& context)
{
    for (const auto& line : log.lines) {
        if (line.level == UA_LOGLEVEL_ERROR) {
            EXPECT_EQ(line.text.rfind(where + ": ", 0), 0u) << context << ": " << line.text;
        }
    }
}

struct FaultCase
{
    const char* Name;
    const char* Fault;
    unsigned Every;
    bool Rtu;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.Name;
}

// Register 10 of the faulty slave as tag A of group G, polled on every pass.
const std::wstring kPolledRegister = kGroupKeyword + L";G;0;мс\n" + kTagKeyword + kOneRegister;

// One device with the groups given on a line to the faulty slave, over TCP
// or RTU, with a 200 ms time-out and three tries.
bool LoadFaultyLine(CGlobal& global, FaultySlave& slave, const FaultCase& c,
                    const std::wstring& groups = kPolledRegister)
{
    const std::wstring device = kDeviceKeyword + kDevice1 + groups;
    if (c.Rtu) {
        if (!slave.StartRtu(c.Fault, c.Every))
            return false;
        ConfigFile file(kChannelKeyword + L";Line;COM-порт;MODBUS RTU;200;3;0;1;9600;8;1;Нет;Нет;Нет;Нет\n" + device);
        PtyLoader loader(&global.Root, slave.PortEnd());
        return loader.Load(file.Path());
    }
    if (!slave.StartTcp(c.Fault, c.Every))
        return false;
    ConfigFile file(kChannelKeyword + TcpChannelRow(L"Line", slave.Port(), 200, 3) + device);
    CServerLoader loader(&global.Root);
    return loader.Load(file.Path());
}

// A fault now and then, each cured by a retry: the first failed attempt shows
// its lines and its recovery, the others are counted for the summary.
TEST(FailureLines, RecurringFaultsAmongGoodAnswersLogTheFirstOnly)
{
    const FaultCase cases[] = {
        {"one unanswered request among good ones", "silent", 3, false},
        {"wrong function code", "function", 2, false},
        {"wrong unit identifier", "unit", 2, false},
        {"wrong transaction identifier", "transaction", 2, false},
        {"checksum errors", "crc", 2, true},
    };
    for (const FaultCase& c : cases) {
        LogCapture log;
        FaultySlave slave;
        CGlobal global;
        ASSERT_TRUE(LoadFaultyLine(global, slave, c)) << c.Name;
        auto* a = FindNode<CDATag>(global.Root, "Line.Dev.G.A");
        ASSERT_TRUE(global.StartExchange());
        EXPECT_TRUE(slave.WaitFaults(8)) << c.Name;
        EXPECT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_GOOD; })) << c.Name;
        global.StopExchange(true);
        // Each failed attempt ends with one "... QuanRetry ..." line.
        EXPECT_EQ(LinesHolding(log, " QuanRetry "), 1u) << c.Name;
        EXPECT_EQ(LinesHolding(log, "Device Line.Dev: recovered after 1 "), 1u) << c.Name;
        EXPECT_EQ(LinesHolding(log, " more "), 0u) << c.Name << ": no summary within the minute";
        ExpectErrorLinesName(log, "Device Line.Dev", c.Name);
    }
}

class WrongEcho : public ::testing::TestWithParam<FaultCase>
{
};

// A device that echoes every single write with another value (one that
// clamps it, say) answered: each write fails and leaves its tag Uncertain,
// while the device's other tags keep the quality their polls give and its
// connection stays up. Tag A is polled once, tag B every 100 ms, so that B
// would still show a quality the write left on it.
TEST_P(WrongEcho, WriteEchoedWithAnotherValueLeavesTheDevicesOtherTagsGood)
{
    const std::wstring groups =
        kGroupKeyword + kRareGroup + kTagKeyword + kOneRegister + kGroupKeyword + L";Often;100;мс\n" +
        kTagKeyword + L";B;Выходной регистр;11;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";
    LogCapture log;
    FaultySlave slave;
    Runtime runtime;
    ASSERT_TRUE(LoadFaultyLine(runtime.Global, slave, GetParam(), groups));
    auto* written = runtime.Find<CDATag>("Line.Dev.G.A");
    auto* polled = runtime.Find<CDATag>("Line.Dev.Often.B");
    auto* device = runtime.Find<CDevice>("Line.Dev");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*written) == QUALITY_GOOD && QualityOf(*polled) == QUALITY_GOOD; }));
    constexpr int kWrites = 5;
    for (int value = 1; value <= kWrites; ++value) {
        EXPECT_EQ(WriteAnswer(*written, value), UA_STATUSCODE_BADCOMMUNICATIONERROR) << value;
        EXPECT_EQ(QualityOf(*written), QUALITY_UNCERTAIN) << value;
        EXPECT_EQ(QualityOf(*polled), QUALITY_GOOD) << value;
        EXPECT_EQ(ConnectionOf(*device), 1) << value;
    }
    EXPECT_TRUE(slave.WaitFaults(kWrites));
    runtime.Global.StopExchange(true);
    EXPECT_EQ(LinesHolding(log, "Device Line.Dev: write of function 6 to protocol address 9 echoed value "),
              size_t(kWrites));
    ExpectErrorLinesName(log, "Device Line.Dev", GetParam().Name);
}

INSTANTIATE_TEST_SUITE_P(DeviceExchange, WrongEcho,
                         ::testing::Values(FaultCase{"Tcp", "echo", 1, false}, FaultCase{"Rtu", "echo", 1, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FailureLines, AnswerInSmallSegmentsIsNoFailure)
{
    LogCapture log;
    FaultySlave slave;
    CGlobal global;
    ASSERT_TRUE(LoadFaultyLine(global, slave, {"segments", "segments", 1, false}));
    auto* a = FindNode<CDATag>(global.Root, "Line.Dev.G.A");
    ASSERT_TRUE(global.StartExchange());
    ASSERT_TRUE(slave.WaitFaults(5));
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_GOOD; }));
    global.StopExchange(true);
    EXPECT_EQ(ValueOf(*a), 0x1000 + 9);
    for (const auto& line : log.lines)
        EXPECT_NE(line.level, UA_LOGLEVEL_ERROR) << line.text;
}

TEST(FailureLines, RefusedConnectionNamesTheChannelAndTheDevice)
{
    LogCapture log;
    Runtime runtime;
    ASSERT_TRUE(runtime.Load(DeviceTable(TcpChannelRow(L"Line", FreeTcpPort(), 100, 1), kDevice1, kOneRegister)));
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Find<CDATag>("Line.Dev.G.A")) == QUALITY_COMM_FAILED; }));
    runtime.Global.StopExchange(true);
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "Device Line.Dev: Connect error 111 \n"));
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_ERROR, "Device Line.Dev: request not sent (attempt 0)"));
    ExpectErrorLinesName(log, "Device Line.Dev", "refused connection");
}

// --- late Modbus TCP answers ----------------------------------------------------

// Register 10 of a device on a TCP line to the scripted slave, one try per
// request, either polled once (its group is due again in a minute) or only
// written: the first request carries transaction identifier 1.
struct ScriptedLine : Runtime
{
    TcpScriptedSlave Slave;
    CDATag* Tag = nullptr;
    CDevice* Device = nullptr;

    bool Start(const std::vector<std::string>& actions, bool written, unsigned timeoutMs)
    {
        const std::wstring tag = std::wstring(L";A;Выходной регистр;10;0;0;") + (written ? L"Нет" : L"Да") +
                                 L";Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";
        if (!Slave.Start(actions) ||
            !Load(DeviceTable(TcpChannelRow(L"Line", Slave.Port(), timeoutMs, 1), kDevice1, tag, kRareGroup)))
            return false;
        Tag = Find<CDATag>("Line.Dev.G.A");
        Device = Find<CDevice>("Line.Dev");
        auto* channel = Find<CChannel>("Line");
        return Tag != nullptr && Device != nullptr && Global.StartExchange() &&
               WaitUntil([&] { return channel->PortState.load() == CChannel::PORT_READY; });
    }
};

// Answer bodies (hex) to the requests of a ScriptedLine.
const std::string kPollAnswer = "0103020042";                 // register 10 holds 0x42
const std::string kLatePollAnswer = "0103020099";             // as valid, but for an earlier request
const std::string kLongLatePollAnswer = "010306009900980097"; // longer than a write's answer
const std::string kWriteEcho = "010600090005";                // register 10 set to 5
const std::string kLateWriteEcho = "010600140007";            // another tag's earlier write

// An answer to an earlier request, come after its time-out, is dropped
// however the stream cuts it; the request's own answer behind it counts, and
// no failure is logged.
TEST(LateTcpAnswers, AnswerBehindALateOneIsTaken)
{
    const std::string late = Mbap(0, kLatePollAnswer);
    const std::string longLate = Mbap(0, kLongLatePollAnswer);
    const std::string answer = Mbap(1, kPollAnswer);
    const std::string echo = Mbap(1, kWriteEcho);
    const auto split = [](const std::string& first, const std::string& rest) {
        return "split:" + first + "," + rest + ":30";
    };
    const struct Case
    {
        const char* Name;
        bool Write;
        std::string Action;
    } cases[] = {
        {"poll: both in one segment", false, "reply:" + late + answer},
        {"poll: the answer after a pause", false, split(late, answer)},
        {"poll: late header cut", false, split(late.substr(0, 8), late.substr(8) + answer)},
        {"write: late echo of another write", true, split(Mbap(0, kLateWriteEcho), echo)},
        {"write: late answer longer than the echo", true, "reply:" + longLate + echo},
        {"write: late answer cut in its body", true, split(longLate.substr(0, 18), longLate.substr(18) + echo)},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ScriptedLine line;
        ASSERT_TRUE(line.Start({c.Action}, c.Write, 1000)) << c.Name;
        if (c.Write) {
            EXPECT_EQ(WriteAnswer(*line.Tag, 5), UA_STATUSCODE_GOOD) << c.Name;
            EXPECT_EQ(ValueOf(*line.Tag), 5) << c.Name;
        } else {
            EXPECT_TRUE(WaitUntil([&] { return QualityOf(*line.Tag) != QUALITY_WAITING; })) << c.Name;
            EXPECT_EQ(ValueOf(*line.Tag), 0x42) << c.Name;
        }
        EXPECT_EQ(QualityOf(*line.Tag), QUALITY_GOOD) << c.Name;
        EXPECT_EQ(ConnectionOf(*line.Device), 1) << c.Name;
        line.Global.StopExchange(true);
        for (const auto& entry : log.lines)
            EXPECT_NE(entry.level, UA_LOGLEVEL_ERROR) << c.Name << ": " << entry.text;
    }
}

// A late answer alone, also one cut in its header, leaves the request
// unanswered: it fails when the time-out counted from the request runs out,
// neither at once as a wrong or incomplete answer nor a time-out after the
// late answer. A poll so failed found the device silent: a write to it is
// then refused at once.
TEST(LateTcpAnswers, LateAnswerAloneFailsAsUnansweredAtTheTimeOut)
{
    const struct Case
    {
        const char* Name;
        bool Write;
        unsigned TimeoutMs; // a write's client waits 0.5 s: well below
        std::string Action;
    } cases[] = {
        {"poll, late answer within the wait", false, 1000, "split:," + Mbap(0, kLatePollAnswer) + ":400"},
        {"poll, late header cut within the wait", false, 1000,
         "split:," + Mbap(0, kLatePollAnswer).substr(0, 8) + ":400"},
        {"write, late answer at once", true, 250, "reply:" + Mbap(0, kLateWriteEcho)},
        {"write, late header cut at once", true, 250, "reply:" + Mbap(0, kLateWriteEcho).substr(0, 8)},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ScriptedLine line;
        ASSERT_TRUE(line.Start({c.Action}, c.Write, c.TimeoutMs)) << c.Name;
        const long timeout = long(c.TimeoutMs);
        if (c.Write) {
            long took = 0;
            EXPECT_EQ(TimedWriteAnswer(*line.Tag, 5, took), UA_STATUSCODE_BADCOMMUNICATIONERROR) << c.Name;
            EXPECT_GE(took, timeout - 20) << c.Name;
        } else {
            ASSERT_TRUE(WaitUntil([&] { return QualityOf(*line.Tag) == QUALITY_COMM_FAILED; })) << c.Name;
            const double took = ValueOf(line.Device->_ResponseTime);
            EXPECT_GE(took, timeout - 20) << c.Name;
            EXPECT_LT(took, timeout + 300) << c.Name << ": no fresh time-out after the late answer";
            EXPECT_EQ(WriteAnswer(*line.Tag, 5), UA_STATUSCODE_BADCOMMUNICATIONERROR) << c.Name;
        }
        line.Global.StopExchange(true);
        EXPECT_EQ(LinesHolding(log, "ERROR_DATA_TIMEOUIT QuanRetry"), 1u) << c.Name;
        EXPECT_EQ(LinesHolding(log, "Error Data QuanRetry"), 0u) << c.Name;
    }
}

// --- concurrency --------------------------------------------------------------

// A client reads the switches as the OPC UA read callback does while the
// polling thread's start publishes them from the settings: every read copies
// a whole value, never one being replaced (a switch set without its lock is
// a race that ThreadSanitizer reports here).
TEST(ExchangeConcurrency, SwitchesReadWhileThePollingThreadPublishesThem)
{
    CDevice device;
    std::atomic<bool> published{false};
    std::thread polling([&] {
        for (int i = 0; i < 2000; ++i) {
            device.bEmulation = i % 2 == 0;
            device.bExchange = i % 3 == 0;
            device.Init();
        }
        published.store(true);
    });
    bool allBoolean = true;
    while (!published.load())
        for (CSwitchTag* tag : {&device._Emulation, &device._Exchange})
            allBoolean = allBoolean && Published(*tag).Is(&UA_TYPES[UA_TYPES_BOOLEAN]);
    polling.join();
    EXPECT_TRUE(allBoolean);
}

TEST(ExchangeConcurrency, WritesDuringPollingNeverInterleaveFrames)
{
    SlaveRuntime runtime;
    std::wstring tags;
    for (int i = 1; i <= 10; ++i)
        tags += L";R" + std::to_wstring(i) + L";Выходной регистр;" + std::to_wstring(i) +
                L";0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";
    tags += L";W;Выходной регистр;51;0;0;Нет;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";
    ASSERT_TRUE(runtime.Load(tags, 1000));
    runtime.Slave.SetReplyDelayMs(1);
    CDATag* w = runtime.Tag("W");
    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("R10")) == QUALITY_GOOD; }));

    std::atomic<int> failures{0};
    std::thread writer([&] {
        for (int i = 1; i <= 60; ++i)
            if (WriteTag(*w, i) != 0)
                ++failures;
    });
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(runtime.Slave.HoldingRegister(50), 60);
    EXPECT_EQ(runtime.Slave.Interleaved(), 0u);
    EXPECT_EQ(QualityOf(*runtime.Tag("R1")), QUALITY_GOOD);
}

TEST(ExchangeConcurrency, RepeatedStartAndStopWithWrites)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters));
    CDATag* a = runtime.Tag("A");
    CDATag* b = runtime.Tag("B");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done.load(); ++i) {
            WriteTag(*b, i % 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 15; ++round) {
        ASSERT_TRUE(runtime.Global.StartExchange());
        EXPECT_TRUE(runtime.Global.StartExchange()); // a second start changes nothing
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 10));
        runtime.Global.StopExchange(true);
    }
    ASSERT_TRUE(runtime.Global.StartExchange());
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*a) == QUALITY_GOOD; }));
    done.store(true);
    writer.join();
    EXPECT_EQ(runtime.Slave.Interleaved(), 0u);
}

TEST(ExchangeConcurrency, StopDuringLongReadReturnsPromptly)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, 1000, 5));
    ASSERT_TRUE(runtime.StartPollingSilentSlave());
    const auto start = std::chrono::steady_clock::now();
    runtime.Global.StopExchange(true);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1500)); // the attempt under way is abandoned
    EXPECT_EQ(QualityOf(*runtime.Tag("A")), QUALITY_WAITING); // a stop sets no quality
}

// A stop without waiting returns at once and ends the silent device's
// attempt; a start meanwhile polls anew.
TEST(ExchangeConcurrency, StopAndStartReturnWithoutWaitingForAnAttempt)
{
    constexpr unsigned kTimeoutMs = 1000;
    constexpr auto kPrompt = std::chrono::milliseconds(kTimeoutMs / 4);
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, kTimeoutMs, 5));
    auto* channel = runtime.Find<CChannel>("Line");
    ASSERT_TRUE(runtime.StartPollingSilentSlave());

    auto start = std::chrono::steady_clock::now();
    runtime.Global.StopExchange(false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
    const uint64_t requests = runtime.Slave.Requests();
    // The thread ends the attempt and closes its connection.
    EXPECT_TRUE(WaitUntil([&] { return !channel->IsConnected(); }, std::chrono::milliseconds(3 * kTimeoutMs)));
    std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs / 2));
    EXPECT_EQ(runtime.Slave.Requests(), requests) << "no retry after the stop";
    EXPECT_EQ(QualityOf(*runtime.Tag("A")), QUALITY_WAITING);

    ASSERT_TRUE(runtime.Global.StartExchange());
    ASSERT_TRUE(WaitUntil([&] { return runtime.Slave.Requests() > requests; }));
    runtime.Global.StopExchange(false);
    start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runtime.Global.StartExchange());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
    runtime.Slave.SetMode(LibmodbusSlave::Mode::Serve);
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("A")) == QUALITY_GOOD; },
                          std::chrono::milliseconds(5 * kTimeoutMs)));
}

// A stop and a start during one attempt end that run: the request under way
// is abandoned and the next run polls over a new connection.
TEST(ExchangeConcurrency, StopAndStartDuringAnAttemptPollAnewOverANewConnection)
{
    SlaveRuntime runtime;
    ASSERT_TRUE(runtime.Load(kTwoRegisters, 5000, 3));
    ASSERT_TRUE(runtime.StartPollingSilentSlave());
    EXPECT_EQ(runtime.Slave.Connections(), 1u);

    runtime.Global.StopExchange(false);
    ASSERT_TRUE(runtime.Global.StartExchange());
    runtime.Slave.SetMode(LibmodbusSlave::Mode::Serve);
    EXPECT_TRUE(WaitUntil([&] { return QualityOf(*runtime.Tag("A")) == QUALITY_GOOD; }, std::chrono::seconds(2)));
    EXPECT_EQ(runtime.Slave.Connections(), 2u);
}

} // namespace
