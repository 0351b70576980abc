/*
 * Helpers for the configurator client tests: the tag table the test servers start with, the URL of
 * a running server, a whole anonymous connection through OPCUAWrapper, and Observer, a separate
 * open62541 client that checks what the server publishes. Observer owns one UA_Client from
 * construction to destruction. It connects in its constructor and records the result in
 * `connected` rather than failing, so a test must check that flag. Its queries name nodes in
 * namespace 2 by string id.
 */
#include "client_fixture.h"

#include "support/ua_connect.h"

#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

const char kConstantsTable[] =
    "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
    ";E;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;502;1000\n"
    "DEVICE;1;2;3;4;5;6;7\n;Sim;1;Да;125;2000;0;Да\n"
    "GROUP;1;2;3\n;G;100;мс\n"
    "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
    ";I16;Выходной регистр;1;0;0;Да;Да;Одиночная;Цел16(знак);AB;Нет;;;;;Константа;-5\n"
    ";U16;Выходной регистр;2;0;0;Да;Да;Одиночная;Цел16;AB;Нет;;;;;Константа;65535\n"
    ";U32;Выходной регистр;3;0;0;Да;Да;Групповая;Цел32;AB CD;Нет;;;;;Константа;3000000000\n"
    ";F;Выходной регистр;5;0;0;Да;Да;Групповая;Вещ32;AB CD;Нет;;;;;Константа;1.5\n"
    ";D;Выходной регистр;7;0;0;Да;Да;Групповая;Вещ64;AB CD EF GH;Нет;;;;;Константа;0.1\n"
    ";C;Выходное состояние;2;0;0;Да;Да;Одиночная;;;;;;;;Константа;1\n"
    "GROUP;1;2;3\n;G2;100;мс\n"
    "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
    ";T2;Выходной регистр;20;0;0;Да;Да;Одиночная;Цел16;AB;Нет;;;;;Константа;42\n"
    "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
    ";Dead;TCP-соединение;MODBUS TCP;300;1;0;127.0.0.1;1;300\n"
    "DEVICE;1;2;3;4;5;6;7\n;D;1;Нет;125;2000;0;Да\n"
    "GROUP;1;2;3\n;G;100;мс\n"
    "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
    ";W;Выходной регистр;2;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";

QString EndpointUrl(const ServerRun& server)
{
    return QString::fromStdString(server.Endpoint());
}

int ConnectAnonymous(OPCUAWrapper& client, const ServerRun& server, bool browse)
{
    const QString url = EndpointUrl(server);
    // Short-circuit order: endpoints are asked only after a successful search, and either failure
    // answers 1 without trying to connect.
    if (client.findServers(url) != 0 || client.getEndpoints(url) != 0)
        return 1;
    return client.connectToServer(url, kNoneEndpoint, browse, OPCUAWrapper::Anonymous, {}, {});
}

Observer::Observer(uint16_t port) : m_Client(UA_Client_new())
{
    // The default configuration must be set before connecting. ConnectLoopbackClient gets up to 10
    // s, for a server that may still be starting.
    UA_ClientConfig_setDefault(UA_Client_getConfig(m_Client));
    connected = ConnectLoopbackClient(m_Client, port, std::chrono::seconds(10));
}

Observer::~Observer()
{
    // Disconnect and delete run whether or not the constructor's connection succeeded.
    UA_Client_disconnect(m_Client);
    UA_Client_delete(m_Client);
}

bool Observer::exists(const char* name)
{
    UA_NodeClass nodeClass = UA_NODECLASS_UNSPECIFIED;
    // A node counts as existing when its NodeClass attribute reads Good. UA_NODEID_STRING only
    // points at the name, so the name must outlive the call.
    return UA_Client_readNodeClassAttribute(m_Client, UA_NODEID_STRING(2, const_cast<char*>(name)), &nodeClass) ==
        UA_STATUSCODE_GOOD;
}

QStringList Observer::children(const QString& name)
{
    // The node id points into id's bytes, so id must live until the browse returns.
    QByteArray id = name.toUtf8();
    UA_BrowseRequest request;
    UA_BrowseRequest_init(&request);
    UA_BrowseDescription description;
    UA_BrowseDescription_init(&description);
    description.nodeId = UA_NODEID_STRING(2, id.data());
    description.browseDirection = UA_BROWSEDIRECTION_FORWARD;
    description.resultMask = UA_BROWSERESULTMASK_BROWSENAME;
    // The request only borrows the stack description and the QByteArray, so only the response,
    // which the client allocated, is cleared.
    request.nodesToBrowse = &description;
    request.nodesToBrowseSize = 1;
    UA_BrowseResponse response = UA_Client_Service_browse(m_Client, request);
    QStringList names;
    // The references of every result are gathered into one flat list; a response with no results
    // gives an empty list.
    for (size_t result = 0; result < response.resultsSize; ++result)
        for (size_t ref = 0; ref < response.results[result].referencesSize; ++ref) {
            const UA_String& browseName = response.results[result].references[ref].browseName.name;
            // A UA_String is not zero-terminated, so its length bounds the conversion.
            names.append(QString::fromUtf8(reinterpret_cast<const char*>(browseName.data),
                                           static_cast<qsizetype>(browseName.length)));
        }
    UA_BrowseResponse_clear(&response);
    return names;
}

std::optional<double> Observer::goodNumber(const QString& name)
{
    QByteArray id = name.toUtf8();
    // id lives until ReadGoodNumber returns, since the node id points into it.
    return ReadGoodNumber(m_Client, UA_NODEID_STRING(2, id.data()));
}
