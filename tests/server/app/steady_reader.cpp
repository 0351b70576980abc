#include "steady_reader.h"

#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client_config_default.h>

#include <algorithm>
#include <chrono>

UA_Client* NewPatientClient()
{
    UA_Client* client = UA_Client_new();
    UA_ClientConfig* config = UA_Client_getConfig(client);
    UA_ClientConfig_setDefault(config);
    config->timeout = 60000;
    return client;
}

SteadyReader::~SteadyReader()
{
    Done = true;
    if (Thread.joinable())
        Thread.join();
    UA_Client_disconnect(Client);
    UA_Client_delete(Client);
}

bool SteadyReader::Start(uint16_t port)
{
    if (!ConnectLoopbackClient(Client, port, std::chrono::seconds(20)))
        return false;
    const UA_UInt16 ns = NamespaceIndex(Client, "ZeltModbusServerNS");
    if (ns == 0)
        return false;
    Thread = std::thread([this, ns] { Run(ns); });
    return true;
}

void SteadyReader::Run(UA_UInt16 ns)
{
    const UA_NodeId node = UA_NODEID_STRING(ns, const_cast<char*>(NodeName.c_str()));
    while (!Done) {
        const auto start = std::chrono::steady_clock::now();
        UA_ReadResponse response = ReadValue(Client, node);
        UA_ReadResponse_clear(&response);
        Slowest = std::max(Slowest.load(), MillisecondsSince(start));
        ++Count;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
