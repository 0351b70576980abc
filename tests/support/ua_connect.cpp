/*
 * Helpers for tests that talk to the server through an open62541 client. They connect on loopback,
 * look up a namespace, read and write single values as doubles via ValueConvert, and call the
 * channel folder's String methods. ReadValue hands back a raw response that GoodNumberOf
 * interprets, and ReadGoodNumber joins the two and clears the response.
 */
#include "support/ua_connect.h"

#include "support/loopback.h"
#include "support/timing.h"
#include "valueconvert.h"

#include <open62541/client_highlevel.h>

#include <algorithm>
#include <string>

bool ConnectLoopbackClient(UA_Client* client, uint16_t port, std::chrono::milliseconds limit)
{
    const std::string url = "opc.tcp://localhost:" + std::to_string(port);
    const auto start = std::chrono::steady_clock::now();
    // The TCP probe may use the whole limit, and the time it took is subtracted below: a limit of
    // 5000 ms with a 1200 ms probe leaves 3800 ms for session attempts.
    if (!WaitListening(port, static_cast<int>(limit.count())))
        return false;
    const std::chrono::milliseconds left = limit - std::chrono::milliseconds(MillisecondsSince(start));
    // Clamped at zero, so the connect is still tried once when the probe used up the limit.
    return WaitUntil([&] { return UA_Client_connect(client, url.c_str()) == UA_STATUSCODE_GOOD; },
                     std::max(left, std::chrono::milliseconds(0)));
}

UA_UInt16 NamespaceIndex(UA_Client* client, const char* uri)
{
    UA_String name = UA_STRING(const_cast<char*>(uri));
    UA_UInt16 index = 0;
    return UA_Client_NamespaceGetIndex(client, &name, &index) == UA_STATUSCODE_GOOD ? index : 0;
}

UA_ReadResponse ReadValue(UA_Client* client, const UA_NodeId& node)
{
    UA_ReadValueId item;
    UA_ReadValueId_init(&item);
    // The node id struct is copied member by member into a request on the stack; only the response
    // is returned, and the caller must clear it.
    item.nodeId = node;
    item.attributeId = UA_ATTRIBUTEID_VALUE;
    UA_ReadRequest request;
    UA_ReadRequest_init(&request);
    request.nodesToRead = &item;
    request.nodesToReadSize = 1;
    return UA_Client_Service_read(client, request);
}

std::optional<double> GoodNumberOf(const UA_ReadResponse& response)
{
    double x = 0;
    if (response.responseHeader.serviceResult == UA_STATUSCODE_GOOD && response.resultsSize == 1 &&
        response.results[0].status == UA_STATUSCODE_GOOD && response.results[0].hasValue &&
        ValueConvert::ToDouble(response.results[0].value, x))
        return x;
    return std::nullopt;
}

std::optional<double> ReadGoodNumber(UA_Client* client, const UA_NodeId& node)
{
    UA_ReadResponse response = ReadValue(client, node);
    const std::optional<double> number = GoodNumberOf(response);
    UA_ReadResponse_clear(&response);
    return number;
}

UA_StatusCode WriteNumber(UA_Client* client, const UA_NodeId& node, double x, const UA_DataType* type)
{
    UA_Variant value;
    UA_Variant_init(&value);
    // A value the type cannot hold is refused here with BadOutOfRange, and no request goes to the
    // server.
    if (!ValueConvert::FromDouble(x, type, value))
        return UA_STATUSCODE_BADOUTOFRANGE;
    const UA_StatusCode status = UA_Client_writeValueAttribute(client, node, &value);
    UA_Variant_clear(&value);
    return status;
}

std::string CallFolderMethod(UA_Client* client, UA_UInt16 ns, const std::string& method,
                             const std::string& input)
{
    const std::string folder = "Каналы";
    // The method's node id is the folder's string id, a dot and the method name, for example the
    // folder name followed by ".addNode".
    const std::string id = folder + "." + method;
    UA_String text = UA_STRING(const_cast<char*>(input.c_str()));
    UA_Variant argument;
    UA_Variant_setScalar(&argument, &text, &UA_TYPES[UA_TYPES_STRING]);
    size_t outputSize = 0;
    UA_Variant* output = nullptr;
    const UA_StatusCode rc = UA_Client_call(client, UA_NODEID_STRING(ns, const_cast<char*>(folder.c_str())),
                                            UA_NODEID_STRING(ns, const_cast<char*>(id.c_str())), 1,
                                            &argument, &outputSize, &output);
    std::string answer;
    if (rc == UA_STATUSCODE_GOOD && outputSize == 1 &&
        UA_Variant_hasScalarType(&output[0], &UA_TYPES[UA_TYPES_STRING])) {
        const auto* value = static_cast<const UA_String*>(output[0].data);
        answer.assign(reinterpret_cast<const char*>(value->data), value->length);
    }
    // The output array is freed in every case; answer stays empty unless the call succeeded with
    // exactly one String output.
    UA_Array_delete(output, outputSize, &UA_TYPES[UA_TYPES_VARIANT]);
    return answer;
}
