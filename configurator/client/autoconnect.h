#pragma once

#include "busyresults.h"

#include <QString>

#include <atomic>
#include <functional>

class OPCUAWrapper;

// How long the automatic connection waits and how often it searches.
struct AutoConnectTiming {
    int firstWaitMs = 2000;  // before the first search: the server comes up
    int retryWaitMs = 5000;  // after a refused search
    int tries = 10;
};

// Connects the client to the server that was just started on this machine:
// waits for it, searches it on its port (again while it refuses), lists its
// endpoints and opens an anonymous session without security. Runs on a
// worker thread; its one result code goes to the busy dialog, whose owner
// reads it on the GUI thread.
class AutoConnect {
public:
    enum Result {
        Connected = BusyResult::Done,
        NotFound = BusyResult::AutoConnectNotFound,  // refused on every try, or the search failed
        NoEndpoints = BusyResult::AutoConnectNoEndpoints,
        Refused = BusyResult::AutoConnectRefused,    // the connection attempt was refused
        ConnectFailed = BusyResult::AutoConnectFailed,
        // The server process ended; outside the busy dialog's warning codes,
        // so that it closes without a warning of its own.
        ServerGone = 100,
    };

    AutoConnect(OPCUAWrapper& client, const AutoConnectTiming& timing);

    // Certificate, key and trusted folder handed to the client first.
    void setPathCerts(const QString& certPath, const QString& keyPath, const QString& trustPath);
    // Worker thread. progress receives a text before each wait and search.
    // The client's automatic-connection mode is on only while this runs.
    int run(const QString& portText, const std::function<void(const QString&)>& progress);
    // Any thread: the server process ended; run() returns ServerGone at its
    // next wait or step instead of going on.
    void cancel() { m_Cancelled = true; }

private:
    int connect(const QString& url, const std::function<void(const QString&)>& progress);
    int search(const QString& url, const std::function<void(const QString&)>& progress);
    // False when cancelled before or during the wait.
    bool pause(int durationMs) const;

    OPCUAWrapper& m_Client;
    AutoConnectTiming m_Timing;
    QString m_CertPath, m_KeyPath, m_TrustPath;
    std::atomic<bool> m_Cancelled{false};
};
