#pragma once

#include <QByteArray>

#include <open62541/types.h>

#include <map>

// One connection without security as a relay between an OPC UA client and
// its server sees it, with the server's answer to each read of a node's
// class replaced by a read response that carries `status` as its service
// result: a read that failed on its way or at the server, as the client
// sees it. Everything else passes unchanged.
class FailedNodeClassReads {
public:
    explicit FailedNodeClassReads(UA_StatusCode status) : m_Status(status) {}

    // Bytes on their way to the server, which pass unchanged.
    void fromClient(const QByteArray& bytes);
    // Bytes on their way to the client; answers the whole messages among
    // them, the replaced ones changed.
    QByteArray fromServer(const QByteArray& bytes);

private:
    UA_StatusCode m_Status;
    QByteArray m_FromClient, m_FromServer;
    // Request id -> request handle of each read under way.
    std::map<UA_UInt32, UA_UInt32> m_Reads;
};
