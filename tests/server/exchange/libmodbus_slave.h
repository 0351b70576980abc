#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct _modbus;
struct _modbus_mapping_t;

// An in-process Modbus TCP slave (libmodbus) on 127.0.0.1 that serves one
// connection after another. Holding register i and input register i start at
// 0x1000 + i and 0x2000 + i, coil i is on when i % 3 == 0. It counts every
// request and every request that arrived before the previous one was answered.
class LibmodbusSlave
{
public:
    enum class Mode { Serve, Silent };

    LibmodbusSlave() = default;
    LibmodbusSlave(const LibmodbusSlave&) = delete;
    LibmodbusSlave& operator=(const LibmodbusSlave&) = delete;
    ~LibmodbusSlave();

    // Listens on the port (0: a free one). False when it cannot listen.
    bool Start(uint16_t port = 0);
    // Closes the listener and the connection.
    void Stop();
    uint16_t Port() const { return m_Port; }

    void SetMode(Mode mode) { m_Mode.store(mode); }
    // A pause before each answer, which widens the window in which a second
    // request would show up early.
    void SetReplyDelayMs(int ms) { m_ReplyDelayMs.store(ms); }
    uint64_t Requests() const { return m_Requests.load(); }
    // Connections accepted so far.
    uint64_t Connections() const { return m_Connections.load(); }
    // Requests of a writing function (5, 6, 15, 16, 22, 23).
    uint64_t Writes() const { return m_Writes.load(); }
    uint64_t Interleaved() const { return m_Interleaved.load(); }
    uint16_t HoldingRegister(int index);
    void SetHoldingRegister(int index, uint16_t value);

private:
    void Run();
    void Serve(int client);

    static constexpr int kRegisters = 1000;

    _modbus* m_Context = nullptr;
    _modbus_mapping_t* m_Map = nullptr;
    std::mutex m_MapLock;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<Mode> m_Mode{Mode::Serve};
    std::atomic<int> m_ReplyDelayMs{0};
    std::atomic<uint64_t> m_Requests{0};
    std::atomic<uint64_t> m_Connections{0};
    std::atomic<uint64_t> m_Writes{0};
    std::atomic<uint64_t> m_Interleaved{0};
};
