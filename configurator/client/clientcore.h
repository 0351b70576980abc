#pragma once

#include "liveedits.h"
#include "ualogadaptor.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <open62541/client.h>

class OPCUAWrapper;

// A progress report of a client operation, emitted by OPCUAWrapper on the
// thread that asked for the operation.
struct ClientEvent {
    enum class Kind { Log, Servers, Endpoints, ErrorConnect };
    Kind kind;
    QStringList texts;
};
using ClientEvents = QList<ClientEvent>;

// Everything of OPCUAWrapper that touches the client library. Lives on the
// wrapper's client thread and is only ever called there, so the library's
// client, its configuration and the subscription maps have one user.
class ClientCore : public QObject {
    Q_OBJECT

public:
    explicit ClientCore(OPCUAWrapper& wrapper);
    ~ClientCore() override;

    int findServers(const QString& url, ClientEvents& events);
    int getEndpoints(const QString& url, ClientEvents& events);
    int connectToServer(const QString& url, const QString& endpointText, bool browse, int mode,
                        const QString& user, QString password, ClientEvents& events);
    int disconnectToServer(ClientEvents& events);
    void setPaths(const QString& certPath, const QString& keyPath, const QString& trustPath);
    QStringList paths() const { return {m_CertPath, m_KeyPath, m_TrustPath}; }
    QStringList nodes() const { return m_Nodes; }

    // method: "addNode", "editNode", "deleteNode", "startExchange" or
    // "stopExchange". True for status Good and the output "Success".
    bool callMethod(const QString& method, const QString& argument);
    LiveEdits::Deletion deleteNode(const QString& fullName);

    int subscribe(const QList<QStringList>& tagLists, int intervalMs, QMap<int, QStringList>& subscriptions);
    bool deleteSubscriptions();
    // Monitoring: the client's events are processed back to back instead of
    // on the keep-alive tick.
    void setMonitoring(bool on);
    void setSessionTimeout(int milliseconds) { m_SessionTimeoutMs = milliseconds; }
    // Ends the session and frees the client.
    void shutdown();

private:
    enum class MethodAnswer {
        Success,
        Refused, // status Good, another output
        Failed,  // not connected, or a Bad status
    };
    MethodAnswer methodAnswer(const QString& method, const QString& argument);
    // The server answers a read of the node with BadNodeIdUnknown.
    bool nodeUnknown(const QString& fullName);

    static void onStateChange(UA_Client* client, UA_SecureChannelState channelState,
                              UA_SessionState sessionState, UA_StatusCode connectStatus);
    static void onDataChange(UA_Client* client, UA_UInt32 subscriptionId, void* subscriptionContext,
                             UA_UInt32 itemId, void* itemContext, UA_DataValue* value);

    void createClient();
    void deleteClient();
    void clearFoundServers();
    void setTimeout(int milliseconds);
    // Security mode, policy and the default application description of the
    // endpoint text; returns the policy URI.
    QString applyEndpoint(const QString& endpointText);
    void openSession(bool browse, ClientEvents& events);
    int connectFailure(UA_StatusCode status, ClientEvents& events);
    // Encryption, application URI and identity of modes 1-3; an empty text
    // when set up, else why not.
    QString setUpSecurity(int mode, const QString& user, QString& password);
    void browse(const UA_NodeId& node, QSet<QString>& visited, QStringList& found);
    // The browse's texts, a bounded number of lines per report.
    void reportFoundNodes(const QStringList& found, ClientEvents& events);
    void deleteSubscription(UA_UInt32 id);
    bool subscribeList(const QStringList& names, int intervalMs);
    bool createItems(UA_UInt32 subscriptionId, const QStringList& names, int intervalMs);
    // Items are named by the id the server returned for them: ids count per
    // subscription and only items that were created get one.
    bool nameItem(UA_UInt32 subscriptionId, const UA_MonitoredItemCreateResult& result, const QString& name);
    void iterate();
    // A server that stops answering (frozen, or its host gone without
    // closing the connection) is noticed by a read that times out.
    void probeLiveness();
    bool probeUnanswered() const;
    static void onProbeAnswer(UA_Client* client, void* userdata, UA_UInt32 requestId, void* response);
    void loseConnection(UA_StatusCode status);

    OPCUAWrapper& m_Wrapper;
    UaLogAdaptor m_LibraryLog; // outlives m_Client
    UA_Client* m_Client = nullptr;
    bool m_SearchMade = false;
    bool m_SessionOpen = false;
    UA_ApplicationDescription* m_FoundServers = nullptr;
    size_t m_FoundServersSize = 0;
    QString m_CertPath;
    QString m_KeyPath;
    QString m_TrustPath;
    UA_UInt16 m_Namespace = 2;
    QStringList m_Nodes;
    int m_SessionTimeoutMs = 1200000;
    QMap<int, QStringList> m_Subscriptions;
    QHash<QPair<UA_UInt32, UA_UInt32>, QString> m_ItemNames;
    QTimer m_IterateTimer;
    bool m_Monitoring = false;
    bool m_ProbePending = false;
    QElapsedTimer m_SinceProbe;
};
