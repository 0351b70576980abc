/*
 * Runs the in-process Modbus TCP slave declared in libmodbus_slave.h. Start creates a libmodbus
 * TCP context and, the first time, the register map. It then listens and starts a thread in Run,
 * which accepts one client at a time and hands it to Serve. Serve answers requests from the shared
 * map under m_MapLock while counting requests, writes and requests that arrived before the
 * previous answer. Stop sets m_Stop, joins the thread and frees the listener and the context. The
 * map is freed only by the destructor, so values a test sets survive a Stop and a later Start.
 */
#include "libmodbus_slave.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <modbus/modbus.h>

#include "support/loopback.h"

namespace {

// Poll timeout; it bounds how long Run and Serve take to notice m_Stop.
constexpr int kPollMs = 20;

// Function codes whose requests write, counted in m_Writes.
bool IsWrite(uint8_t function)
{
    switch (function) {
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
    case MODBUS_FC_MASK_WRITE_REGISTER:
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
        return true;
    default:
        return false;
    }
}

bool Readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// Whether request bytes wait on the connection; a peer's close, which
// makes it readable too, is not data.
bool DataPending(int fd)
{
    char byte = 0;
    // The one-byte peek does not wait and does not consume. A result above 0 means request data, 0
    // means the peer closed, and -1 means nothing is waiting.
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

} // namespace

LibmodbusSlave::~LibmodbusSlave()
{
    Stop();
    if (m_Map != nullptr)
        modbus_mapping_free(m_Map);
}

bool LibmodbusSlave::Start(uint16_t port)
{
    // Stop first, so that a second Start leaves no running thread or open context behind.
    Stop();
    m_Context = modbus_new_tcp("127.0.0.1", port);
    if (m_Context == nullptr)
        return false;
    if (m_Map == nullptr) {
        // Allocates kRegisters coils, no discrete inputs, kRegisters holding registers and
        // kRegisters input registers, and fills them once with the pattern the header describes.
        m_Map = modbus_mapping_new(kRegisters, 0, kRegisters, kRegisters);
        for (int i = 0; i < kRegisters; ++i) {
            m_Map->tab_registers[i] = uint16_t(0x1000 + i);
            m_Map->tab_input_registers[i] = uint16_t(0x2000 + i);
            m_Map->tab_bits[i] = (i % 3 == 0);
        }
    }
    m_Listener = modbus_tcp_listen(m_Context, 4);
    if (m_Listener < 0) {
        modbus_free(m_Context);
        m_Context = nullptr;
        return false;
    }
    // The port is read back from the socket, so it is known when Start was given 0.
    m_Port = BoundPort(m_Listener);
    m_Stop.store(false);
    // m_Stop is cleared before the thread starts, so Run does not return at once.
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void LibmodbusSlave::Stop()
{
    m_Stop.store(true);
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Listener >= 0) {
        close(m_Listener);
        m_Listener = -1;
    }
    if (m_Context != nullptr) {
        modbus_free(m_Context);
        m_Context = nullptr;
    }
}

void LibmodbusSlave::Run()
{
    while (!m_Stop.load()) {
        if (!Readable(m_Listener, kPollMs))
            continue;
        const int client = accept(m_Listener, nullptr, nullptr);
        if (client < 0)
            continue;
        m_Connections.fetch_add(1);
        // Serve returns when the client closes or a receive or reply fails; only then is the next
        // connection accepted.
        Serve(client);
        close(client);
    }
}

void LibmodbusSlave::Serve(int client)
{
    // The one shared context now reads and writes on the accepted socket.
    modbus_set_socket(m_Context, client);
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!m_Stop.load()) {
        if (!Readable(client, kPollMs))
            continue;
        const int length = modbus_receive(m_Context, request);
        if (length < 0)
            return; // connection closed or broken
        if (length == 0)
            continue;
        m_Requests.fetch_add(1);
        // The function code is the first byte after the TCP header.
        if (IsWrite(request[modbus_get_header_length(m_Context)]))
            m_Writes.fetch_add(1);
        // Silent mode counts the request but sends no answer.
        if (m_Mode.load() == Mode::Silent)
            continue;
        if (const int delay = m_ReplyDelayMs.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // The peek runs after the optional delay, so a longer delay widens the window in which an
        // early request is counted.
        if (DataPending(client))
            m_Interleaved.fetch_add(1); // the next request came before this answer
        // The map is locked because a reply may read or write it while a test calls
        // HoldingRegister or SetHoldingRegister.
        std::lock_guard<std::mutex> lock(m_MapLock);
        if (modbus_reply(m_Context, request, length, m_Map) < 0)
            return;
    }
}

uint16_t LibmodbusSlave::HoldingRegister(int index)
{
    std::lock_guard<std::mutex> lock(m_MapLock);
    return m_Map != nullptr ? m_Map->tab_registers[index] : 0;
}

void LibmodbusSlave::SetHoldingRegister(int index, uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_MapLock);
    if (m_Map != nullptr)
        m_Map->tab_registers[index] = value;
}
