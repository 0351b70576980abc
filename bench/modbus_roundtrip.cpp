// Read-holding-register round trips against one local libmodbus TCP slave:
// this project's frame / send / receive / validate path (CModbus over
// CPortIO_TCP, one transaction per request as the device builds it) versus
// libmodbus's modbus_read_registers, for 1, 10 and 125 registers.
// Many short runs of both clients alternate in pairs; each pair gives the
// ratios ours/libmodbus of round trips per second and of CPU time per round
// trip of the client process (the slave runs in a child process, on another
// processor when there is one). Prints the median ratios with their spread.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <modbus/modbus.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "modbus.h"
#include "paired_runs.h"
#include "support/loopback.h"
#include "portio_tcp.h"
#include "transaction.h"

namespace {

// Unit identifier that both clients put into each request they send to the slave.
constexpr uint8_t kSlaveAddr = 1;
// Size of the slave's register table and the largest count measured. The registers array in main
// is sized by it, so no count may exceed it. 125 is also the most registers one Modbus
// read-holding-registers request may ask for.
constexpr int kRegisters = 125;
// A short run, so that many runs fit in a pair series. One count costs at least 40 pairs × 2 runs
// × 0.1 s = 8 s, plus the warm-up.
constexpr double kSecondsPerRun = 0.1;
constexpr int kPairs = 40;
// Capacity of each transaction's buffers. The largest answer, 125 registers, is 7 header bytes + 2
// + 250 data bytes = 259, which fits.
constexpr uint16_t kReceiveSize = 512;

struct Figures
{
    // Round trips divided by wall-clock seconds of the run.
    double perSecond;
    // Client-process CPU microseconds spent per round trip.
    double cpuMicrosPerTrip;
};

[[noreturn]] void Die(const char* what)
{
    std::fprintf(stderr, "modbus_roundtrip: %s\n", what);
    std::exit(1);
}

double CpuSeconds()
{
    timespec ts{};
    // CPU time of every thread of this process only, so the forked slave's work is never counted.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs trip() for kSecondsPerRun.
template <typename Trip>
Figures Measure(Trip trip)
{
    using Clock = std::chrono::steady_clock;
    // The clock is read only after each batch of 100 trips, to keep its cost out of the trips. A
    // run therefore lasts at least 100 trips and a little over kSecondsPerRun. Example: 20 000
    // trips in 0.1003 s give about 199 400 trips/s, and 0.09 CPU s give 0.09 × 1e6 / 20 000 = 4.5
    // µs per trip.
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    long trips = 0;
    double elapsed = 0;
    do {
        for (int i = 0; i < 100; ++i)
            trip();
        trips += 100;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < kSecondsPerRun);
    return {trips / elapsed, (CpuSeconds() - cpuStart) * 1e6 / trips};
}

// The slave: serves every connection (select loop) until it is killed.
[[noreturn]] void ServeForever(modbus_t* ctx, int listenSocket)
{
    // The table holds only kRegisters holding registers; the other three kinds of table have none.
    modbus_mapping_t* map = modbus_mapping_new(0, 0, kRegisters, 0);
    if (!map)
        Die("modbus_mapping_new failed");
    for (int i = 0; i < kRegisters; ++i)
        map->tab_registers[i] = uint16_t(i * 3 + 1);
    // Sized for the largest Modbus TCP frame, so any request fits.
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    fd_set connections;
    FD_ZERO(&connections);
    FD_SET(listenSocket, &connections);
    int maxSocket = listenSocket;
    for (;;) {
        // select overwrites the set it is given, so each pass works on a copy of the open
        // connections.
        fd_set readable = connections;
        if (select(maxSocket + 1, &readable, nullptr, nullptr, nullptr) < 0) {
            // A signal interrupting the wait is not an error; the wait simply starts again.
            if (errno == EINTR)
                continue;
            Die("select failed");
        }
        // maxSocket only grows, so closed descriptors below it are scanned but never set.
        for (int socket = 0; socket <= maxSocket; ++socket) {
            if (!FD_ISSET(socket, &readable))
                continue;
            if (socket == listenSocket) {
                const int client = accept(listenSocket, nullptr, nullptr);
                // A descriptor at or above FD_SETSIZE cannot be put into an fd_set, so such a
                // connection is closed at once.
                if (client >= 0 && client < FD_SETSIZE) {
                    FD_SET(client, &connections);
                    maxSocket = std::max(maxSocket, client);
                } else if (client >= 0) {
                    close(client);
                }
                continue;
            }
            // One context serves every connection; it is pointed at the ready socket before each
            // receive.
            modbus_set_socket(ctx, socket);
            const int length = modbus_receive(ctx, query);
            // A positive length gets a reply. Zero leaves the connection open without one. A
            // negative result drops the connection.
            if (length > 0) {
                modbus_reply(ctx, query, length, map);
            } else if (length < 0) {
                close(socket);
                FD_CLR(socket, &connections);
            }
        }
    }
}

// Starts the slave on a free loopback port, on slaveCpus when not empty;
// returns its port.
uint16_t StartSlave(pid_t* child, const std::vector<int>& slaveCpus)
{
    // Port 0 lets the system pick a free port; BoundPort then reads back the one it chose.
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    if (!ctx)
        Die("modbus_new_tcp failed");
    // Listening starts before the fork. Clients can therefore connect as soon as this returns,
    // with connections queuing until the child reaches select.
    const int listenSocket = modbus_tcp_listen(ctx, 4);
    if (listenSocket < 0)
        Die("modbus_tcp_listen failed");
    const uint16_t port = BoundPort(listenSocket);
    if (port == 0)
        Die("getsockname failed");
    const pid_t parent = getpid();
    *child = fork();
    if (*child < 0)
        Die("fork failed");
    if (*child == 0) {
        // The child gets SIGTERM if the parent dies. The getppid check covers a parent that died
        // before the request took effect.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(0);
        if (!slaveCpus.empty())
            PairedRuns::PinTo(slaveCpus);
        ServeForever(ctx, listenSocket);
    }
    // The parent drops its copies of the listening socket and context; the child keeps its own.
    close(listenSocket);
    modbus_free(ctx);
    return port;
}

// This project's path: request body, Frame, a transaction as the device
// creates it, Write, Read until the answer validates, register decoding.
class OurClient
{
public:
    explicit OurClient(uint16_t port)
    {
        m_Port.IP = 0x0100007F; // 127.0.0.1, first octet lowest
        m_Port.IP_Port = port;
        // The process exits when the port cannot be initialised.
        if (!m_Port.PortInit(1000))
            Die("PortInit failed");
        m_Modbus.SetProtoType(ProtoTCP);
        m_Modbus.m_Addr = kSlaveAddr;
    }

    void ReadRegisters(uint16_t count, uint16_t* registers)
    {
        if (!m_Modbus.CreateRequest_ReadRange(3, 0, count))
            Die("CreateRequest_ReadRange failed");

        // The frame is built in this zero-filled local buffer, new for each call, and is then
        // copied into the transaction.
        uint8_t scratch[CModbus::RequestSize] = {};
        m_Modbus.m_Packet.SetOutsideBuffer(scratch, sizeof(scratch));
        if (!m_Modbus.Frame())
            Die("Frame failed");
        const uint32_t frameLength = m_Modbus.m_Packet.GetUsedBufferSize();
        // A fresh transaction per request, with send and receive buffers of kReceiveSize and the
        // frame length.
        auto transaction = std::make_unique<CTransaction>(kReceiveSize, uint16_t(frameLength), kReceiveSize);
        transaction->SendBuffer.SetAt(0, scratch, frameLength);

        unsigned int length = frameLength;
        if (m_Port.Write(transaction->SendBuffer.GetBuffer(), &length) != PORT_OK)
            Die("our Write failed");
        CBuffer& received = transaction->RecvBuffer;
        // Reads in pieces until the answer validates. After each piece the packet is pointed at
        // everything received so far, so UnFrame always sees the whole answer. Only rsIncomplete
        // means keep reading. A read of zero bytes ends the benchmark so the loop cannot spin.
        while (received.GetUsedBufferSize() < transaction->ExpectedLen) {
            const uint32_t used = received.GetUsedBufferSize();
            unsigned int missing = transaction->ExpectedLen - used;
            if (m_Port.Read(received.GetBuffer() + used, &missing) != PORT_OK || missing == 0)
                Die("our Read failed");
            received.SetUsedBufferSize(used + missing);
            m_Modbus.m_Packet.SetOutsidePacket(received.GetBuffer(), received.GetUsedBufferSize());
            if (m_Modbus.UnFrame() && m_Modbus.ValidateResponse())
                break;
            if (m_Modbus.rs != CModbus::rsIncomplete)
                Die("our answer failed validation");
        }
        // Register values are taken two bytes each, high byte first, from offset 3. Register 1
        // comes from bytes 5 and 6.
        const uint8_t* body = m_Modbus.GetBuffer();
        for (uint16_t i = 0; i < count; ++i)
            registers[i] = uint16_t((body[3 + 2 * i] << 8) | body[4 + 2 * i]);
    }

private:
    CPortIO_TCP m_Port;
    CModbus m_Modbus;
};

class LibmodbusClient
{
public:
    // Connects at construction; the context is closed and freed in the destructor, and copying is
    // deleted so it is freed only once.
    explicit LibmodbusClient(uint16_t port) : m_Ctx(modbus_new_tcp("127.0.0.1", port))
    {
        if (!m_Ctx || modbus_connect(m_Ctx) != 0)
            Die("libmodbus connect failed");
        modbus_set_slave(m_Ctx, kSlaveAddr);
    }
    ~LibmodbusClient()
    {
        modbus_close(m_Ctx);
        modbus_free(m_Ctx);
    }
    LibmodbusClient(const LibmodbusClient&) = delete;
    LibmodbusClient& operator=(const LibmodbusClient&) = delete;

    void ReadRegisters(uint16_t count, uint16_t* registers)
    {
        // Any count other than the one asked for ends the benchmark.
        if (modbus_read_registers(m_Ctx, 0, count, registers) != count)
            Die("modbus_read_registers failed");
    }

private:
    modbus_t* m_Ctx;
};

// Only the last trip of a run is checked, because every trip overwrites the same array.
void CheckRegisters(const uint16_t* registers, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        if (registers[i] != uint16_t(i * 3 + 1))
            Die("wrong register value");
}

using PairedRuns::MedianOf;
using PairedRuns::RatioOf;

} // namespace

int main()
{
    // The slave on one processor, the client on another, when there are two.
    const std::vector<int> cpus = PairedRuns::AllowedCpus();
    // Pinning needs two allowed processors. With one, neither process is pinned.
    const bool separate = cpus.size() >= 2;
    pid_t slave = 0;
    // The slave gets the lowest allowed processor. The client pins itself only after the fork, so
    // the child does not inherit the client's processor.
    const uint16_t port = StartSlave(&slave, separate ? std::vector<int>{cpus[0]} : std::vector<int>{});
    if (separate)
        PairedRuns::PinTo({cpus[1]});
    std::printf("Read holding registers over loopback Modbus TCP: %d alternating pairs of %.2f s runs, %s\n", kPairs,
                kSecondsPerRun, separate ? "slave and client on separate processors" : "one processor");
    std::printf("Ratios ours/libmodbus: median of the pairs (quartiles, range)\n");
    for (const uint16_t count : {uint16_t(1), uint16_t(10), uint16_t(kRegisters)}) {
        // Sized for the largest count; smaller counts use its front.
        uint16_t registers[kRegisters] = {};
        OurClient ourClient(port);
        LibmodbusClient theirClient(port);
        auto ours = [&] { ourClient.ReadRegisters(count, registers); };
        auto theirs = [&] { theirClient.ReadRegisters(count, registers); };
        // Each client makes 200 untimed trips first, so that connection set-up and first-use costs
        // stay out of the runs.
        for (int i = 0; i < 200; ++i) { // warm-up
            ours();
            theirs();
        }
        const auto pairs = PairedRuns::Alternate<Figures>(kPairs, [&](bool ourRun) {
            const Figures figures = ourRun ? Measure(ours) : Measure(theirs);
            // Runs that returned wrong data end the benchmark instead of being counted.
            CheckRegisters(registers, count);
            return figures;
        });
        auto trips = [](const Figures& f) { return f.perSecond; };
        auto cpu = [](const Figures& f) { return f.cpuMicrosPerTrip; };
        std::printf("%3u registers: trips/s ours %.0f, libmodbus %.0f, ratio %s\n", count, MedianOf(pairs, true, trips),
                    MedianOf(pairs, false, trips), RatioOf(pairs, trips).c_str());
        std::printf("%3u registers: CPU us/trip ours %.2f, libmodbus %.2f, ratio %s\n", count,
                    MedianOf(pairs, true, cpu), MedianOf(pairs, false, cpu), RatioOf(pairs, cpu).c_str());
        std::fflush(stdout);
    }
    // The slave loops forever, so it is stopped here and reaped before exit.
    kill(slave, SIGTERM);
    waitpid(slave, nullptr, 0);
    return 0;
}
