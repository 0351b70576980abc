#include "support/ua_connect.h"

#include "support/loopback.h"

#include <open62541/client_highlevel.h>

#include <string>
#include <thread>

bool ConnectLoopbackClient(UA_Client* client, uint16_t port, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const std::string url = "opc.tcp://localhost:" + std::to_string(port);
    const auto deadline = Clock::now() + limit;
    if (!WaitListening(port, static_cast<int>(limit.count())))
        return false;
    do {
        if (UA_Client_connect(client, url.c_str()) == UA_STATUSCODE_GOOD)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < deadline);
    return false;
}

UA_UInt16 NamespaceIndex(UA_Client* client, const char* uri)
{
    UA_String name = UA_STRING(const_cast<char*>(uri));
    UA_UInt16 index = 0;
    return UA_Client_NamespaceGetIndex(client, &name, &index) == UA_STATUSCODE_GOOD ? index : 0;
}
