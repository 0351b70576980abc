/*
 * Connects to a server on the loopback address at the given port in a fixed sequence: a first
 * wait, server searches repeated while the answer is the refused code, an endpoint listing, then
 * an anonymous session with the None policy. run wraps the sequence, turning the client's
 * automatic-connection flag on only around it and turning a cancel during any step into
 * ServerGone. Each wait checks the cancel flag every 20 ms, so a cancel() from another thread ends
 * a wait within about one slice.
 */
#include "autoconnect.h"

#include "opcuawrapper.h"
#include "texts.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The bare URI selects the None policy without a mode part.
const QString kNonePolicy = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");
// findServers answer for a server that was found.
constexpr int kFoundAnswer = 0;
// Answer code for a refused connection: search retries on it and connect turns it into Refused.
constexpr int kRefusedAnswer = 2;

} // namespace

AutoConnect::AutoConnect(OPCUAWrapper& client, const AutoConnectTiming& timing)
    : m_Client(client)
    , m_Timing(timing)
{
}

void AutoConnect::setPathCerts(const QString& certPath, const QString& keyPath, const QString& trustPath)
{
    m_CertPath = certPath;
    m_KeyPath = keyPath;
    m_TrustPath = trustPath;
}

// Sleeps in slices of at most 20 ms, each cut to the time left, so a 50 ms wait runs 20, 20 and 10
// ms. Returns false at once when already cancelled; a zero or negative duration returns without
// sleeping.
bool AutoConnect::pause(int durationMs) const
{
    using namespace std::chrono;
    constexpr milliseconds slice(20);
    const auto end = steady_clock::now() + milliseconds(durationMs);
    while (!m_Cancelled && steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<steady_clock::duration>(slice, end - steady_clock::now()));
    return !m_Cancelled;
}

int AutoConnect::run(const QString& portText, const std::function<void(const QString&)>& progress)
{
    const QString url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(portText);
    progress(QString(Texts::AutoConnectProgress).arg(1).arg(m_Timing.tries));
    // The text for attempt 1 is shown before the first wait; search shows it again before the
    // first search.
    if (!pause(m_Timing.firstWaitMs))
        return ServerGone;
    m_Client.setPathCerts(m_CertPath, m_KeyPath, m_TrustPath);
    m_Client.autoConnectMode = true;
    const int result = connect(url, progress);
    m_Client.autoConnectMode = false;
    // A cancel that arrives during a blocking call inside connect overrides whatever result that
    // call gave.
    return m_Cancelled ? ServerGone : result;
}

int AutoConnect::connect(const QString& url, const std::function<void(const QString&)>& progress)
{
    const int found = search(url, progress);
    if (found != Connected)
        return found;
    if (m_Client.getEndpoints(url) != 0)
        return NoEndpoints;
    switch (m_Client.connectToServer(url, kNonePolicy, false, OPCUAWrapper::Anonymous, {}, {})) {
    case 0:
        return Connected;
    case kRefusedAnswer:
        return Refused;
    default:
        return ConnectFailed;
    }
}

// Connected once the server was found.
int AutoConnect::search(const QString& url, const std::function<void(const QString&)>& progress)
{
    // With tries 10 and retryWaitMs 5000, up to ten searches run with a 5 s pause after each
    // refused one, the last included, about 50 s in all, before NotFound.
    for (int attempt = 1; attempt <= m_Timing.tries; ++attempt) {
        progress(QString(Texts::AutoConnectProgress).arg(attempt).arg(m_Timing.tries));
        const int answer = m_Client.findServers(url);
        if (answer == kFoundAnswer)
            return Connected;
        // Any other non-zero answer ends the search at once, without retrying.
        if (answer != kRefusedAnswer)
            return NotFound;
        if (!pause(m_Timing.retryWaitMs))
            return ServerGone;
    }
    return NotFound;
}
