/*
 * Handles one IPv4 stream socket. Attach creates it, Detach closes it, and Read and Write wait
 * with a time-out that the abort object can end early. Any failure, peer close or abandoned wait
 * closes the socket, so a false IsConnected is the signal to reconnect. A plain time-out leaves
 * the socket open.
 */
#include "tcpexchange.h"

#include "fdwait.h"
#include "logger.h"
#include "portio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

void CTCPExchange::SetIPaddress(unsigned int address, unsigned short port)
{
    IPaddress = address;
    SetIPport(port);
}

int CTCPExchange::Attach(bool noDelay, bool nonBlocking, bool flag)
{
    bNoDelay = noDelay;
    bNonBlocking = nonBlocking;
    bAttachFlag = flag;
    // With a socket already open, it is kept as it is, and its socket options are not set again.
    if (Socket >= 0)
        return 0;

    // SOCK_CLOEXEC keeps the socket out of any program this process executes.
    Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        return 1;

    const int on = 1;
    if (setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        UA_LOG_FAILURE("CTCPExchange: socket option SO_REUSEADDR refused: %s", strerror(errno));
        Detach();
        return 1;
    }
    if (bNoDelay && setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        Detach();
        return 1;
    }
    if (bNonBlocking) {
        const int flags = fcntl(Socket, F_GETFL, 0);
        if (flags < 0 || fcntl(Socket, F_SETFL, flags | O_NONBLOCK) != 0) {
            Detach();
            return 1;
        }
    }
    return 0;
}

int CTCPExchange::Detach()
{
    if (Socket >= 0) {
        close(Socket);
        Socket = -1;
    }
    return 0;
}

unsigned int CTCPExchange::EffectiveTimeout(unsigned int ms) const
{
    return ms == DEFAULT_TIMEOUT ? TimeOut : ms;
}

uint32_t CTCPExchange::Read(unsigned char* buf, unsigned int* size, unsigned int ms)
{
    if (Socket < 0)
        return PORT_FAIL;
    if (buf == nullptr || size == nullptr)
        return PORT_OK;
    // Nothing requested: a receive of 0 bytes would look like a closed peer.
    if (*size == 0)
        return PORT_FAIL;

    // A non-blocking recv would return at once without data, so the wait comes first. A blocking
    // socket waits inside recv with no time-out.
    if (bNonBlocking) {
        switch (WaitReadable(Socket, EffectiveTimeout(ms), Abort)) {
        case EFdWait::Ready:
            break;
        case EFdWait::TimedOut:
            *size = 0;
            return PORT_E_TIMEOUT;
        case EFdWait::Failed:
        case EFdWait::Abandoned: // a late answer must not meet the next request
            *size = 0;
            Detach();
            return PORT_FAIL;
        }
    }
    const ssize_t received = recv(Socket, buf, *size, 0);
    // 0 means the peer closed and a negative value an error. Either way the socket is closed.
    if (received <= 0) {
        *size = 0;
        Detach();
        return PORT_FAIL;
    }
    *size = static_cast<unsigned int>(received);
    return PORT_OK;
}

uint32_t CTCPExchange::Write(const unsigned char* buf, unsigned int* size, unsigned int ms)
{
    if (Socket < 0)
        return PORT_FAIL;

    const unsigned int total = *size;
    unsigned int sent = 0;
    while (sent < total) {
        // MSG_NOSIGNAL: a peer's reset must not raise SIGPIPE.
        const ssize_t n = send(Socket, buf + sent, total - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<unsigned int>(n);
            continue;
        }
        // A signal interrupted the send before anything went, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && bNonBlocking && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const EFdWait wait = WaitWritable(Socket, EffectiveTimeout(ms), Abort);
            if (wait == EFdWait::Ready)
                continue;
            // A time-out after some bytes went takes the failure path, because the peer already
            // holds part of a frame.
            if (wait == EFdWait::TimedOut && sent == 0) {
                *size = 0;
                return PORT_E_TIMEOUT;
            }
        }
        // A failed send, or a frame cut short, which must not stay on the
        // connection.
        *size = sent;
        Detach();
        return PORT_FAIL;
    }
    *size = sent;
    return PORT_OK;
}
