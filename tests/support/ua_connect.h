#pragma once

#include <open62541/client.h>

#include <chrono>
#include <cstdint>

// Connects the client to the loopback endpoint on `port`, retrying until it
// accepts a session or `limit` passes. A plain TCP probe first finds the
// moment the endpoint listens (the library's connect pauses after a refusal).
bool ConnectLoopbackClient(UA_Client* client, uint16_t port, std::chrono::milliseconds limit);

// Index of a namespace URI on the connected server; 0 when it is absent.
UA_UInt16 NamespaceIndex(UA_Client* client, const char* uri);
