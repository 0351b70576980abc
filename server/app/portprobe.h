#pragma once

#include <cstdint>
#include <string>

// Why the server cannot have the TCP port to itself: the text of the error
// that binding a socket without port sharing to the port on all IPv4 and
// IPv6 addresses gave, or "" when the port is free. Address reuse is allowed,
// so connections of an ended run waiting to close do not count. The OPC UA
// library listens with port sharing on, which would let a second server on
// the same port start and split the clients with the first.
std::string PortInUseReason(uint16_t port);
