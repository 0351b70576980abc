#include "support/ua_connect.h"

#include "support/loopback.h"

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
