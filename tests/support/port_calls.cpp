/*
 * Wraps a single CPortIO Write or Read call, passing the size in and taking the port's reported
 * count back.
 */
#include "support/port_calls.h"

uint32_t WriteAll(CPortIO& port, Bytes frame, unsigned int* sent)
{
    unsigned int size = static_cast<unsigned int>(frame.size());
    const uint32_t rc = port.Write(frame.data(), &size);
    if (sent != nullptr)
        *sent = size;
    return rc;
}

Bytes ReadOnce(CPortIO& port, unsigned int room, uint32_t* result)
{
    // Filled with 0xEE, then cut to the count the port reports.
    Bytes buffer(room, 0xEE);
    unsigned int size = room;
    const uint32_t rc = port.Read(buffer.data(), &size);
    if (result != nullptr)
        *result = rc;
    buffer.resize(size);
    return buffer;
}
