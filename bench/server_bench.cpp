/*
 * Builds generated configurations for the server benchmarks and wraps the processes and the client
 * they use. TableText writes one channel, then per 1000 tags a device with one group and its tags.
 * WriteConfig appends the start options and writes the file. TagNames rebuilds the matching node
 * id strings, so the two must keep the same channel, device, group and tag naming. Process reads
 * its child's CPU time and memory from /proc, and Client owns one open62541 client handle.
 */
#include "server_bench.h"

#include "configsections.h"
#include "paired_runs.h"
#include "support/ua_connect.h"

#include <open62541/client_config_default.h>
#include <open62541/plugin/log_stdout.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ServerBench {

namespace {

constexpr int kTagsPerDevice = 1000;
constexpr const char* kChannel = "Bench";

std::string DeviceName(int device)
{
    char name[16];
    // Devices are numbered from 1: index 0 gives "D001".
    std::snprintf(name, sizeof name, "D%03d", device + 1);
    return name;
}

std::string TagName(int tag)
{
    char name[16];
    // Tags are numbered from 0 within a device: 7 gives "T0007". kTagsPerDevice keeps the index
    // below 1000.
    std::snprintf(name, sizeof name, "T%04d", tag);
    return name;
}

std::wstring Wide(const std::string& text)
{
    // Widens byte by byte, which is enough for the ASCII names built here.
    return std::wstring(text.begin(), text.end());
}

// The table: one TCP channel whose devices are all emulated, so its port is
// never opened.
std::wstring TableText(const GeneratedConfig& config)
{
    std::wstring text = L"CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n";
    text += L";" + Wide(kChannel) + L";TCP-соединение;MODBUS TCP;1000;1;0;127.0.0.1;1;1000\n";
    // Ceiling division: 2500 tags give 3 devices, the last holding 500 tags.
    const int devices = (config.tags + kTagsPerDevice - 1) / kTagsPerDevice;
    for (int device = 0; device < devices; ++device) {
        text += L"DEVICE;1;2;3;4;5;6;7\n";
        text += L";" + Wide(DeviceName(device)) + L";" + std::to_wstring(device + 1) + L";Да;125;2000;0;Да\n";
        text += L"GROUP;1;2;3\n;G;" + std::to_wstring(config.updateRateMs) + L";мс\n";
        text += L"TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";
        const int first = device * kTagsPerDevice;
        // Register addresses step by 2 (1, 3, 5, …), one pair per 32-bit tag. The address counts
        // from 1 again on each device.
        for (int tag = first; tag < config.tags && tag < first + kTagsPerDevice; ++tag)
            text += L";" + Wide(TagName(tag - first)) + L";Входной регистр;" +
                std::to_wstring(1 + 2 * (tag - first)) +
                L";0;0;Да;;;Вещ32;DC BA;Нет;;;;;Случайное число\n";
    }
    return text;
}

} // namespace

bool WriteConfig(const std::string& path, const GeneratedConfig& config)
{
    StartOptions options;
    options.port = std::to_string(config.opcuaPort);
    options.log = "warning";
    options.allowAnonymous = "true";
    return WriteConfigText(path, TableText(config) + StartOptionsSectionText(options)) == SectionResult::Ok;
}

std::vector<std::string> TagNames(int tags)
{
    std::vector<std::string> names;
    names.reserve(tags);
    // Tag 2345 becomes "Bench.D003.G.T0345", the same device and tag split as TableText uses.
    for (int tag = 0; tag < tags; ++tag)
        names.push_back(std::string(kChannel) + "." + DeviceName(tag / kTagsPerDevice) + ".G." +
                        TagName(tag % kTagsPerDevice));
    return names;
}

bool Process::StartServer(const std::string& configPath, const std::string& home)
{
    return Child.Start({SERVER_PROGRAM, configPath}, "/dev/null", {{"HOME", home}});
}

bool Process::StartForked(int (*body)(uint16_t port), uint16_t port)
{
    // body and port are captured by value for use in the child.
    return Child.Start([body, port] { return body(port); });
}

int Process::Stop()
{
    // The wait limit is given in milliseconds (30 s).
    return Child.Stop(30000).value_or(-1);
}

long Process::ResidentKiB() const
{
    return PairedRuns::ResidentKiB(Child.Pid());
}

double Process::CpuSeconds() const
{
    std::ifstream stat("/proc/" + std::to_string(Child.Pid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command name (which may hold blanks): state is field 3,
    // utime and stime are fields 14 and 15.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            utime = std::stoull(field);
        else if (number == 15)
            stime = std::stoull(field);
    }
    // Clock ticks become seconds: 250 ticks at 100 ticks per second give 2.5 s.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

Client::Client()
{
    UA_ClientConfig config;
    // Zeroed so that setting the defaults starts from empty fields.
    std::memset(&config, 0, sizeof config);
    config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_FATAL);
    UA_ClientConfig_setDefault(&config);
    // Allows 60 s for a service answer, enough for large requests to a loaded server.
    config.timeout = 60000;
    Handle = UA_Client_newWithConfig(&config);
}

Client::~Client()
{
    UA_Client_delete(Handle);
}

bool Client::Connect(uint16_t port, std::chrono::milliseconds limit)
{
    return ConnectLoopbackClient(Handle, port, limit);
}

void Client::Disconnect()
{
    UA_Client_disconnect(Handle);
}

UA_UInt16 Client::Namespace(const char* uri)
{
    return NamespaceIndex(Handle, uri);
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace ServerBench
