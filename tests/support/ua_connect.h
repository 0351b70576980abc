#pragma once

#include <open62541/client.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Connects the client to the loopback endpoint on `port`, retrying until it
// accepts a session or `limit` passes. A plain TCP probe first finds the
// moment the endpoint listens (the library's connect pauses after a refusal).
bool ConnectLoopbackClient(UA_Client* client, uint16_t port, std::chrono::milliseconds limit);

// Index of a namespace URI on the connected server; 0 when it is absent.
UA_UInt16 NamespaceIndex(UA_Client* client, const char* uri);

// The read service's answer for the node's value (cleared by the caller).
UA_ReadResponse ReadValue(UA_Client* client, const UA_NodeId& node);
// The value a read answered as a number (a Boolean as 0 or 1) when Good.
std::optional<double> GoodNumberOf(const UA_ReadResponse& response);
// A variable's value as a number (a Boolean as 0 or 1) when it reads Good.
std::optional<double> ReadGoodNumber(UA_Client* client, const UA_NodeId& node);

// Writes x as a scalar of `type`; the status of the write.
UA_StatusCode WriteNumber(UA_Client* client, const UA_NodeId& node, double x, const UA_DataType* type);

// Calls a configuration method of the folder "Каналы" (addNode, editNode, ...)
// in namespace `ns` with a String input; its String output, or "" when the
// call itself failed.
std::string CallFolderMethod(UA_Client* client, UA_UInt16 ns, const std::string& method,
                             const std::string& input);
