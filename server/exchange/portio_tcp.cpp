/*
 * Drives a channel's TCP line through its single CTCPClient. PortInit and PortDeInit close any
 * connection, and the connection itself is made by CheckConnect inside Write. Write stamps an
 * answer deadline one answer time-out after the request, and each Read waits only for what is left
 * of it. A Read with a null buffer or size flushes what the peer still sends.
 */
#include "portio_tcp.h"

#include "logger.h"

#include <unistd.h>

CPortIO_TCP::CPortIO_TCP(CPortIO_TCP const* source) : CPortIO_TCPInfo(source)
{
}

void CPortIO_TCP::SetWaitAbort(const CWaitAbort* abort)
{
    CPortIO::SetWaitAbort(abort);
    // The client's socket waits get the same abort object, so stopping the channel also ends a
    // blocked connect, read or write.
    Client.SetWaitAbort(abort);
}

bool CPortIO_TCP::PortInit(unsigned long timeoutMs)
{
    SavedTimeout = timeoutMs;
    // Dropping the old connection makes the next Write connect afresh with the current address
    // settings.
    Client.Detach();
    bOpened = true;
    return true;
}

void CPortIO_TCP::PortDeInit()
{
    Client.Detach();
    bOpened = false;
}

// Keeps the wait below DEFAULT_TIMEOUT: a stored 0xFFFFFFFF becomes 0xFFFFFFFE, a real wait rather
// than the client's TimeOut.
unsigned int CPortIO_TCP::AnswerTimeout() const
{
    // DEFAULT_TIMEOUT would stand for the client's own time-out.
    return SavedTimeout < CTCPExchange::DEFAULT_TIMEOUT ? static_cast<unsigned int>(SavedTimeout)
                                                       : CTCPExchange::DEFAULT_TIMEOUT - 1;
}

unsigned int CPortIO_TCP::AnswerTimeLeft() const
{
    // ceil turns 0.4 ms left into 1 ms instead of 0. A deadline already passed gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_AnswerDeadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<unsigned int>(left.count()) : 0;
}

bool CPortIO_TCP::CheckConnect()
{
    if (Client.IsConnected())
        return true;
    Client.SetTimeOut(static_cast<unsigned int>(TimeoutConnect));
    Client.SetIPaddress(IP, IP_Port);
    const int thread = static_cast<int>(gettid());
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%d: CChannel::CheckConnect() TRY Connect %d.%d.%d.%d:%d\n",
                 thread, static_cast<int>(IP & 0xFF), static_cast<int>((IP >> 8) & 0xFF),
                 static_cast<int>((IP >> 16) & 0xFF), static_cast<int>(IP >> 24), static_cast<int>(IP_Port));
    const uint32_t rc = Client.Connect(true, true, CTCPExchange::DEFAULT_TIMEOUT);
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%d: Connect %d\n", thread, rc == PORT_OK ? 1 : 0);
    // A timed-out connect leaves the socket open. Detaching makes IsConnected false, so the next
    // Write tries again.
    if (rc != PORT_OK)
        Client.Detach();
    return Client.IsConnected();
}

uint32_t CPortIO_TCP::Write(unsigned char* buf, unsigned int* size)
{
    if (!CheckConnect())
        return PORT_FAIL;
    if (buf == nullptr || size == nullptr)
        return PORT_OK;
    const uint32_t rc = Client.Write(buf, size, AnswerTimeout());
    // The deadline is taken after the send, so time spent sending does not shorten the wait for
    // the answer.
    m_AnswerDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerTimeout());
    return rc;
}

uint32_t CPortIO_TCP::Read(unsigned char* buf, unsigned int* size)
{
    if (!Client.IsConnected()) {
        if (size != nullptr)
            *size = 0;
        return PORT_FAIL;
    }
    if (buf == nullptr || size == nullptr) {
        Drain();
        return PORT_OK;
    }
    return Client.Read(buf, size, AnswerTimeLeft());
}

void CPortIO_TCP::Drain()
{
    unsigned char scratch[100];
    for (unsigned int drained = 0; drained < MAX_DRAIN;) {
        unsigned int count = sizeof scratch;
        if (Client.Read(scratch, &count, 0) != PORT_OK)
            return;
        drained += count;
    }
}
