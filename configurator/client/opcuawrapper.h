#pragma once

#include "liveedits.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <thread>

class ClientCore;
struct ClientEvent;

// The configurator's OPC UA client: one session with the server, found,
// listed and opened through the search dialog or the automatic connection,
// then used for the live edits and for monitoring.
//
// Threading: every call into the client library happens on one thread of
// this object ("opcua"), which owns the library's client. Each public
// operation below may be called from any thread and blocks its caller until
// the operation ended; only one runs at a time. Called on the GUI thread it
// waits in a local event loop that paints, runs timers and reads process
// output but holds off user input, so windows stay painted. Progress signals
// (signalSetLogDlgSearchDevice, signalSetServerDlgSearchDevice,
// signalSetEndpointDlgSearchDevice, signalErrorConnect) are emitted on the
// calling thread before the operation returns, in the order the steps made
// them. signalDataChange is emitted on this object's thread in batches (at
// most the newest change of each tag per batch, a bounded number per event
// so painting goes on between them). signalConnectionLost comes from the
// client thread: connect it with the default (queued) connection.
//
// The library's client, the found servers, certificate and key bytes, the
// browsed node ids and the subscription maps live in the private ClientCore
// on the client thread; UA_StringToQString and UA_SecurityModeToQString are
// in uatexts.h.
//
// Time-outs: search, endpoints and connect 10 s; method calls and
// subscription services 60 s; disconnect 3 s. While a session is open the
// client thread keeps it alive and notices within 2 s a closed connection
// and a server that stops answering (signalConnectionLost, `connected`
// cleared). The client library's own lines go to the configurator's log.
class OPCUAWrapper : public QObject {
    Q_OBJECT

public:
    // The process-wide instance, created without parent on the first call.
    static OPCUAWrapper* GetInstance();

    // The program uses GetInstance; tests make their own instances.
    OPCUAWrapper();
    ~OPCUAWrapper() override;

    // A session is open. Cleared by a failed connect, a disconnect, a new
    // search and a lost connection.
    std::atomic<bool> connected{false};
    // The automatic connection after a server start is in progress: a
    // refused connection then answers 2 instead of 1.
    std::atomic<bool> autoConnectMode{false};
    // A connection succeeded since the last disconnect.
    std::atomic<bool> wasConnected{false};
    // Selects the method of the next callMethodStartStopExchange: true calls
    // stopExchange, false startExchange; each successful call inverts it.
    std::atomic<bool> exchangeRunning{false};

    // Searches at url with a new client (a search while connected is
    // refused). 0 found: the list, the searched url first, then every
    // discovery url, goes out on signalSetServerDlgSearchDevice; 1 failed;
    // 2 refused while autoConnectMode is set.
    int findServers(const QString& url);
    // Lists the endpoints of this system's server at url through the client
    // of the last search; texts "<policy uri> (<mode name>)" go out on
    // signalSetEndpointDlgSearchDevice. 0 at least one, 1 none or no client.
    int getEndpoints(const QString& url);

    // How connectToServer identifies the session and secures the channel.
    enum AuthenticationMode {
        Anonymous = 0,            // no encryption set up
        AnonymousEncrypted = 1,   // client certificate, key, trust list
        UserPassword = 2,         // as 1, plus user name and password
        CertificateIdentity = 3,  // as 1, the certificate as identity
    };
    // Chooses certificate, key and trusted folder for modes 1-3; true when
    // the person chose all three (written into the arguments, preset with
    // the paths held). Runs on the GUI thread; unset, the paths given to
    // setPathCerts are used as they are.
    std::function<bool(QString& certPath, QString& keyPath, QString& trustPath)> chooseCertificates;

    // Opens the session at url over the endpoint text of getEndpoints. The
    // client's application URI is the URI of the client certificate in use.
    // Modes 1-3 need a readable certificate and key and at least one *.der
    // file below the trusted folder; a password goes only over an encrypted
    // channel and is kept no longer than the attempt. With browse set,
    // every node below the channels folder is listed into getVecNodes and
    // the log texts. 0 connected, 1 failed, 2 refused while autoConnectMode.
    int connectToServer(const QString& url, const QString& endpointText, bool browse, int mode,
                        const QString& user, const QString& password);
    // 0 closed (signalErrorConnect); 1 never searched or not connected. Also
    // ends monitoring's subscriptions.
    int disconnectToServer();
    // Stores the client certificate file, its private key file and the
    // folder of trusted server certificates for the next connect; does
    // nothing when any of them is empty, so the paths held stay.
    void setPathCerts(const QString& certPath, const QString& keyPath, const QString& trustPath);
    // Node ids "ns=<index>;s=<id>" collected by every browse so far.
    QList<QString> getVecNodes() const;

    // The server's edit methods with one ";"-joined argument. True only
    // when the call's status is Good and the server answered "Success".
    bool callAddNode(const QList<QString>& fields);
    bool callEditNode(const QList<QString>& fields);
    // The server's refusal of a node it does not have (added here while the
    // connection was lost) answers NotOnServer.
    LiveEdits::Deletion callDeleteNode(const QString& fullName);
    // stopExchange when exchangeRunning is set, else startExchange; inverts
    // exchangeRunning on success.
    bool callMethodStartStopExchange();

    // Monitoring on: subscriptionTag, setStatusIterate(true), runIterate();
    // off: setStatusIterate(false), join the thread, deleteSubscriptionTag.
    //
    // One subscription per non-empty list of tag full names, sampled and
    // published every intervalMs. 0 subscribed (map receives the
    // subscription id -> names of every current subscription); 1 a
    // subscription failed; 2 an item failed (each failure logged). On 1 and
    // 2 nothing made by this call remains on the server.
    int subscriptionTag(const QList<QList<QString>>& tagLists, int intervalMs,
                        QMap<int, QList<QString>>& subscriptions);
    // Deletes every subscription; true when any deletion failed. The ids of
    // subscriptions deleted or gone with their session are forgotten.
    bool deleteSubscriptionTag();
    // While set, the thread returned by runIterate keeps monitoring on.
    void setStatusIterate(bool on);
    // Turns monitoring delivery on (values then arrive at once, back to
    // back) and returns the thread that keeps it on while statusIterate is
    // set. After join() no delivery is in progress.
    std::thread runIterate();

    // True while an operation called on the GUI thread waits in its local
    // event loop: a window ignores close requests meanwhile, since its
    // caller is still on the stack.
    bool callInProgress() const { return m_GuiWaits > 0; }

    // Session time-out asked for by the next connects (tests shorten it).
    void setSessionTimeout(int milliseconds);

    // Ends the session (3 s) and stops the client thread; later operations
    // fail at once. Runs by itself before the application object goes.
    void shutdown();

signals:
    void signalSetLogDlgSearchDevice(QString message);
    void signalSetServerDlgSearchDevice(QStringList message);
    void signalSetEndpointDlgSearchDevice(QStringList message);
    // [0] monitored item id (uint), [1] value by type (invalid when the data
    // value holds none), [2] status name, [3] tag full name, [4] subscription
    // id (uint).
    void signalDataChange(QVariantList mess);
    void signalErrorConnect();
    // The open session was lost (server gone, network down).
    void signalConnectionLost();

private:
    friend class ClientCore;

    // Runs job on the client thread and waits for its result; whenStopped
    // once the thread has ended. On this object's thread the wait runs a
    // local event loop without user input when waitWithEvents is set.
    template <typename Result, typename Job>
    Result runOnClientThread(Result whenStopped, Job job, bool waitWithEvents = true);
    void emitEvents(const QList<ClientEvent>& events);
    // Called on the client thread for every data change of a monitored item.
    void queueDataChange(quint64 itemKey, const QVariantList& change);
    // Emits the next batch of queued changes on this object's thread.
    void deliverDataChanges();
    bool chooseCertificatePaths();

    std::atomic<bool> m_StatusIterate{true};
    int m_GuiWaits = 0; // this object's thread only
    QMutex m_ChangesMutex;
    QList<QVariantList> m_PendingChanges;   // guarded by m_ChangesMutex
    QHash<quint64, qsizetype> m_PendingIndex; // item -> position in m_PendingChanges
    bool m_DeliveryPosted = false;            // guarded by m_ChangesMutex
    QList<QVariantList> m_DeliveringChanges;  // this object's thread only
    QThread m_Thread;
    ClientCore* m_Core = nullptr;
};
