#pragma once

#include "tcpexchange.h"

// Client socket with a connect that waits at most a time-out.
class CTCPClient : public CTCPExchange {
public:
    // Attaches and connects to IPaddress:IPport. 0 connected, 1 failed
    // (socket closed), PORT_E_TIMEOUT timed out (socket left open).
    uint32_t Connect(bool noDelay, bool nonBlocking, unsigned int ms);
};
