// Writes from several OPC UA clients to one Modbus TCP device, against
// device answer times and write paces, while another client reads a tag of
// another channel and a third watches a value the device changes on every
// poll. For each cell: the share of writes answered Good, declined unsent
// (BadResourceUnavailable) and BadTimeout; the writes answered other than
// Good that the device did; Good writes a second; the reader's p99 and
// slowest read, and the ratio of its p99 to the reference measured in the
// same run (no writers, same device); the longest the watched value stayed
// unpublished.
//   server_writes [SERVER_PROGRAM]   (default: the built server)
#include "server_fixture.h"
#include "steady_reader.h"
#include "write_load.h"

#include "support/timing.h"
#include "support/ua_connect.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr auto kRun = std::chrono::seconds(3);

struct Cell {
    int DeviceMs = 0;
    size_t Writers = 0;
    int PauseMs = 0;
};

struct Figures {
    WriteTally Tally;
    double ReadP99 = 0;
    long ReadWorst = 0;
    long Unpublished = 0;
};

bool Measure(const Cell& cell, Figures& figures)
{
    PolledServer line;
    ServerRun& server = line.Server;
    UA_Client* client = NewPatientClient();
    SteadyReader reader("Dead.D.G.W");
    SteadyReader counter("TCP1.PLC.Fast.Count");
    WriteLoad load;
    const bool started = line.StartPatient(cell.DeviceMs, cell.DeviceMs) &&
                         ConnectLoopbackClient(client, server.Port(), std::chrono::seconds(20));
    const UA_UInt16 ns = started ? NamespaceIndex(client, "ZeltModbusServerNS") : 0;
    const UA_NodeId hr1 = UA_NODEID_STRING(ns, const_cast<char*>("TCP1.PLC.Fast.HR1"));
    const bool ready = ns != 0 && WaitUntil([&] { return ReadGoodNumber(client, hr1).has_value(); },
                                            std::chrono::seconds(20)) &&
                       reader.Start(server.Port()) && counter.Start(server.Port()) &&
                       load.Start(server.Port(), ns, "TCP1.PLC.Fast.HR1", cell.Writers, cell.PauseMs);
    if (ready) {
        std::this_thread::sleep_for(kRun);
        load.Stop();
        reader.Stop();
        counter.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the last write reaches the log
        figures.Tally = Tally(load.Records(), WrittenValues(line.SlaveLog(), 0));
        figures.ReadP99 = reader.PercentileMs(0.99);
        figures.ReadWorst = reader.SlowestMs();
        figures.Unpublished = counter.LongestUnchangedMs();
    }
    UA_Client_disconnect(client);
    UA_Client_delete(client);
    return ready;
}

double Share(size_t part, size_t whole)
{
    return whole == 0 ? 0.0 : 100.0 * double(part) / double(whole);
}

void PrintRow(const Cell& cell, const Figures& f, double referenceP99)
{
    const WriteTally& t = f.Tally;
    const double seconds = std::chrono::duration<double>(kRun).count();
    std::printf("%6d %7zu %6s %7zu %6.1f %8.1f %8.1f %6zu %8.1f %7.1f %7ld %7.1f %8ld\n", cell.DeviceMs, cell.Writers,
                cell.PauseMs == 0 ? "b2b" : "100ms", t.Writes, Share(t.Good, t.Writes), Share(t.NotWritten, t.Writes),
                Share(t.TimedOut, t.Writes), t.FailedButDone, double(t.Good) / seconds, f.ReadP99, f.ReadWorst,
                referenceP99 > 0 ? f.ReadP99 / referenceP99 : 0.0, f.Unpublished);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        setenv("SERVER_PROGRAM", argv[1], 1);
    std::printf("server: %s\n", ServerProgram().c_str());
    std::printf("device clients   pace  writes  Good%%  declin%%  timeout%%  done!  Good/s  rd p99  rd max  p99/ref  unpubl\n");
    std::printf("  (ms)                                                     (failed,                (ms)    (ms)            (ms)\n");
    std::printf("                                                            device did)\n");
    for (const int deviceMs : {0, 20, 300}) {
        Figures reference;
        if (!Measure(Cell{deviceMs, 0, 0}, reference)) {
            std::fprintf(stderr, "server_writes: the server or the slave did not start\n");
            return 1;
        }
        PrintRow(Cell{deviceMs, 0, 0}, reference, reference.ReadP99);
        for (const size_t writers : {1, 4, 8})
            for (const int pauseMs : {100, 0}) {
                Figures figures;
                if (!Measure(Cell{deviceMs, writers, pauseMs}, figures)) {
                    std::fprintf(stderr, "server_writes: the server or the slave did not start\n");
                    return 1;
                }
                PrintRow(Cell{deviceMs, writers, pauseMs}, figures, reference.ReadP99);
            }
    }
    return 0;
}
