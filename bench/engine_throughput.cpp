// Throughput of the exchange engine: K channels (1, 4, 16), each polling one
// device with two groups of update rate 0 (20 holding and 10 input
// registers) from a libmodbus TCP slave of its own, run in a child process.
// Counts requests per second at the slaves and the CPU time of the engine
// process per tag update. The same reads done by plain libmodbus loops are
// the reference: short runs of both alternate in pairs, each pair giving the
// ratios engine/plain, printed as the median with its spread; the cost of
// the debug lines is compared in the same way (engine at level debug against
// level info). Slaves and engine run on separate processors when there are
// two or more. No figure is asserted.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <modbus/modbus.h>

#include "engine_config.h"
#include "global.h"
#include "libmodbus_slave.h"
#include "loader.h"
#include "logger.h"
#include "paired_runs.h"

namespace {

constexpr int kHoldingTags = 20;
constexpr int kInputTags = 10;
constexpr int kRequestsPerPass = 2;
constexpr double kTagsPerRequest = (kHoldingTags + kInputTags) / double(kRequestsPerPass);
constexpr double kPassesPerSecondBound = 100.0; // 10 ms pause after each pass
constexpr auto kSettleTime = std::chrono::milliseconds(200);
constexpr auto kRunTime = std::chrono::milliseconds(300);
constexpr int kPairs = 20;

// Slaves in a child process, so that the engine's CPU time is its own; on
// the given processors when not empty.
class SlaveProcess
{
public:
    bool Start(int count, const std::vector<int>& cpus)
    {
        int toChild[2], toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0)
            return false;
        m_Pid = fork();
        if (m_Pid == 0) {
            close(toChild[1]);
            close(toParent[0]);
            if (!cpus.empty())
                PairedRuns::PinTo(cpus);
            Serve(count, toChild[0], toParent[1]);
            _exit(0);
        }
        close(toChild[0]);
        close(toParent[1]);
        m_Out = toChild[1];
        m_In = fdopen(toParent[0], "r");
        for (int i = 0; i < count; ++i) {
            unsigned port = 0;
            if (fscanf(m_In, "%u", &port) != 1)
                return false;
            Ports.push_back(uint16_t(port));
        }
        return true;
    }
    // Requests the slaves have received so far.
    unsigned long long Requests()
    {
        if (write(m_Out, "c", 1) != 1)
            return 0;
        unsigned long long requests = 0;
        return fscanf(m_In, "%llu", &requests) == 1 ? requests : 0;
    }
    ~SlaveProcess()
    {
        if (m_Pid > 0) {
            close(m_Out);
            waitpid(m_Pid, nullptr, 0);
            fclose(m_In);
        }
    }

    std::vector<uint16_t> Ports;

private:
    static void Serve(int count, int in, int out)
    {
        std::vector<std::unique_ptr<LibmodbusSlave>> slaves;
        for (int i = 0; i < count; ++i) {
            slaves.push_back(std::make_unique<LibmodbusSlave>());
            slaves.back()->Start();
            dprintf(out, "%u\n", unsigned(slaves.back()->Port()));
        }
        char command = 0;
        while (read(in, &command, 1) == 1) {
            unsigned long long total = 0;
            for (const auto& slave : slaves)
                total += slave->Requests();
            dprintf(out, "%llu\n", total);
        }
    }

    pid_t m_Pid = -1;
    int m_Out = -1;
    FILE* m_In = nullptr;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A logger that formats what passes its level and drops it, as a file
// logger below its threshold would cost.
UA_LogLevel g_Threshold = UA_LOGLEVEL_INFO;
void FormattingLog(void*, UA_LogLevel level, UA_LogCategory, const char* format, va_list args)
{
    if (level < g_Threshold)
        return;
    char line[512];
    vsnprintf(line, sizeof line, format, args);
}

std::wstring Table(const std::vector<uint16_t>& ports)
{
    std::wstring table;
    for (size_t k = 0; k < ports.size(); ++k) {
        table += kChannelKeyword + TcpChannelRow(L"Line" + std::to_wstring(k), ports[k]);
        table += kDeviceKeyword + L";Dev;1;Нет;125;2000;0;Да\n";
        table += kGroupKeyword + L";Holding;0;мс\n" + kTagKeyword;
        for (int i = 1; i <= kHoldingTags; ++i)
            table += L";H" + std::to_wstring(i) + L";Выходной регистр;" + std::to_wstring(i) +
                     L";0;0;Да;Да;Групповая;Цел16;BA;Нет;;;;;Константа;0\n";
        table += kGroupKeyword + L";Input;0;мс\n" + kTagKeyword;
        for (int i = 1; i <= kInputTags; ++i)
            table += L";I" + std::to_wstring(i) + L";Входной регистр;" + std::to_wstring(i) +
                     L";0;0;Да;;;Цел16;BA;Нет;;;;;Константа;0\n";
    }
    return table;
}

struct Figures
{
    double RequestsPerSecond = 0;
    double CpuMicrosPerUpdate = 0;
};

// Requests the slaves count and the process's CPU time per tag update over
// kRunTime, once the connections are made.
Figures Measure(SlaveProcess& slaves)
{
    std::this_thread::sleep_for(kSettleTime);
    const unsigned long long before = slaves.Requests();
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kRunTime);
    const unsigned long long after = slaves.Requests();
    const double cpu = CpuSeconds() - cpuBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double updates = double(after - before) * kTagsPerRequest;
    return {double(after - before) / seconds, updates > 0 ? cpu / updates * 1e6 : 0};
}

Figures RunEngine(SlaveProcess& slaves)
{
    const ConfigFile file(Table(slaves.Ports));
    CGlobal global;
    CServerLoader loader(&global.Root);
    const bool loaded = loader.Load(file.Path());
    if (!loaded || !global.StartExchange())
        return {};
    const Figures figures = Measure(slaves);
    global.StopExchange(true);
    return figures;
}

// The same reads with libmodbus, one thread per channel, the same pause.
Figures RunPlainLoops(SlaveProcess& slaves)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (uint16_t port : slaves.Ports) {
        threads.emplace_back([port, &stop] {
            modbus_t* context = modbus_new_tcp("127.0.0.1", port);
            if (context == nullptr || modbus_connect(context) != 0)
                return;
            uint16_t registers[kHoldingTags];
            float sink = 0;
            while (!stop.load()) {
                if (modbus_read_registers(context, 1, kHoldingTags, registers) == kHoldingTags)
                    for (uint16_t value : registers)
                        sink += value;
                if (modbus_read_input_registers(context, 1, kInputTags, registers) == kInputTags)
                    for (int i = 0; i < kInputTags; ++i)
                        sink += registers[i];
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            modbus_close(context);
            modbus_free(context);
            (void)sink;
        });
    }
    const Figures figures = Measure(slaves);
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    return figures;
}

using Pairs = std::vector<std::pair<Figures, Figures>>;
using PairedRuns::MedianOf;
using PairedRuns::RatioOf;

// Medians of both sides and the ratios ours/reference with their spread.
void Print(const char* ours, const char* reference, int channels, const Pairs& pairs)
{
    auto requests = [](const Figures& f) { return f.RequestsPerSecond; };
    auto cpu = [](const Figures& f) { return f.CpuMicrosPerUpdate; };
    const double bound = channels * kPassesPerSecondBound * kRequestsPerPass;
    std::printf("K=%-3d %s / %s\n", channels, ours, reference);
    std::printf("      requests/s %.1f / %.1f (of bound %.0f %% / %.0f %%), ratio %s\n", MedianOf(pairs, true, requests),
                MedianOf(pairs, false, requests), 100.0 * MedianOf(pairs, true, requests) / bound,
                100.0 * MedianOf(pairs, false, requests) / bound, RatioOf(pairs, requests).c_str());
    std::printf("      CPU/update %.2f / %.2f us, ratio %s\n", MedianOf(pairs, true, cpu), MedianOf(pairs, false, cpu),
                RatioOf(pairs, cpu).c_str());
    std::fflush(stdout);
}

} // namespace

int main()
{
    PlogLogger.log = &FormattingLog;
    // Slaves on the lower half of the processors, the engine on the rest.
    const std::vector<int> cpus = PairedRuns::AllowedCpus();
    const bool separate = cpus.size() >= 2;
    const auto middle = cpus.begin() + std::ptrdiff_t(cpus.size() / 2);
    const std::vector<int> slaveCpus = separate ? std::vector<int>(cpus.begin(), middle) : std::vector<int>{};
    if (separate)
        PairedRuns::PinTo(std::vector<int>(middle, cpus.end()));
    std::printf("%d alternating pairs of %.1f s runs per comparison, %s; medians and ratios (quartiles, range)\n",
                kPairs, std::chrono::duration<double>(kRunTime).count(),
                separate ? "slaves and engine on separate processors" : "one processor");
    for (int channels : {1, 4, 16}) {
        SlaveProcess slaves;
        if (!slaves.Start(channels, slaveCpus)) {
            std::fprintf(stderr, "cannot start the slaves\n");
            return 1;
        }
        g_Threshold = UA_LOGLEVEL_INFO;
        Print("engine", "plain libmodbus", channels, PairedRuns::Alternate<Figures>(kPairs, [&](bool engine) {
                  return engine ? RunEngine(slaves) : RunPlainLoops(slaves);
              }));
        Print("engine at debug", "engine at info", channels, PairedRuns::Alternate<Figures>(kPairs, [&](bool debug) {
                  g_Threshold = debug ? UA_LOGLEVEL_DEBUG : UA_LOGLEVEL_INFO;
                  return RunEngine(slaves);
              }));
    }
    return 0;
}
