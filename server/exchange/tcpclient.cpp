#include "tcpclient.h"

#include "fdwait.h"
#include "logger.h"
#include "portio.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

uint32_t CTCPClient::Connect(bool noDelay, bool nonBlocking, unsigned int ms)
{
    if (Attach(noDelay, nonBlocking, true) != 0)
        return PORT_FAIL;

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // IPaddress holds the first octet in its lowest byte; s_addr wants the
    // octets in dotted order.
    const unsigned char octets[4] = {
        static_cast<unsigned char>(IPaddress), static_cast<unsigned char>(IPaddress >> 8),
        static_cast<unsigned char>(IPaddress >> 16), static_cast<unsigned char>(IPaddress >> 24)};
    static_assert(sizeof peer.sin_addr.s_addr == sizeof octets);
    std::memcpy(&peer.sin_addr.s_addr, octets, sizeof octets);
    peer.sin_port = htons(IPport);

    if (connect(Socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return PORT_OK;
    const int error = errno;
    if (error == EISCONN)
        return PORT_OK;
    if (error != EINPROGRESS && error != EAGAIN) {
        UA_LOG_FAILURE("Connect error %d \n", error);
        Detach();
        return PORT_FAIL;
    }
    if (!bNonBlocking)
        return PORT_FAIL;

    switch (WaitWritable(Socket, EffectiveTimeout(ms), Abort)) {
    case EFdWait::TimedOut:
        return PORT_E_TIMEOUT;
    case EFdWait::Failed:
    case EFdWait::Abandoned:
        Detach();
        return PORT_FAIL;
    case EFdWait::Ready:
        break;
    }
    // A refused or unreachable peer makes the socket writable too: take the
    // connect's outcome from the socket instead of the first send.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(Socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0) {
        UA_LOG_FAILURE("Connect error %d \n", pending);
        Detach();
        return PORT_FAIL;
    }
    return PORT_OK;
}
