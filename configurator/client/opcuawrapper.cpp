/*
 * Implements the client facade: each public operation wraps a ClientCore call in a job that
 * runOnClientThread runs on the "opcua" thread. The job returns a status code and the ClientEvents
 * the core gathered, and emitEvents turns them into signals on the caller's thread. Data changes
 * flow the other way: the client thread queues them under a mutex, keeping one entry per item, and
 * deliverDataChanges emits them in batches on this object's thread. Once shutdown has stopped the
 * thread, every job yields its whenStopped value.
 */
#include "opcuawrapper.h"

#include "clientcore.h"
#include "logging.h"
#include "texts.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

namespace {

OPCUAWrapper* g_SingleOPCUAWrapper = nullptr;

using Reported = std::pair<int, ClientEvents>;

// Data changes emitted per event: a few milliseconds of the receivers' work,
// so that paints and input are handled between batches.
constexpr qsizetype kChangesPerDelivery = 500;

} // namespace

OPCUAWrapper* OPCUAWrapper::GetInstance()
{
    if (!g_SingleOPCUAWrapper) {
        // Created on whichever thread calls first, and that thread becomes this object's thread,
        // where nested waits run and signalDataChange is emitted.
        g_SingleOPCUAWrapper = new OPCUAWrapper;
        // The client thread must end before the application object goes.
        qAddPostRoutine([] { g_SingleOPCUAWrapper->shutdown(); });
    }
    return g_SingleOPCUAWrapper;
}

OPCUAWrapper::OPCUAWrapper() : m_Core(new ClientCore(*this))
{
    m_Thread.setObjectName(QStringLiteral("opcua"));
    m_Core->moveToThread(&m_Thread);
    m_Thread.start();
}

OPCUAWrapper::~OPCUAWrapper()
{
    shutdown();
}

template <typename Result, typename Job>
Result OPCUAWrapper::runOnClientThread(Result whenStopped, Job job, bool waitWithEvents)
{
    // A job asked for from the client thread itself runs inline, because queuing it and then
    // waiting would block the only thread that could run it.
    if (QThread::currentThread() == &m_Thread)
        return job();
    // After shutdown the thread has ended and m_Core is null, so nothing is posted.
    if (!m_Thread.isRunning())
        return whenStopped;
    // Only on this object's own thread does the wait spin a local event loop; elsewhere, or with
    // waitWithEvents false, it blocks on a future.
    if (waitWithEvents && QThread::currentThread() == thread()) {
        Result result = whenStopped;
        QEventLoop loop;
        // Quit is posted rather than called directly: if the job finished before loop.exec
        // started, a direct quit would be lost, but a queued one runs inside exec.
        QMetaObject::invokeMethod(
            m_Core,
            [&] {
                result = job();
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        ++m_GuiWaits;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        --m_GuiWaits;
        return result;
    }
    // The lambda captures done by reference, which stays valid because get() does not return
    // before set_value has run.
    std::promise<Result> done;
    std::future<Result> result = done.get_future();
    QMetaObject::invokeMethod(m_Core, [&] { done.set_value(job()); }, Qt::QueuedConnection);
    return result.get();
}

void OPCUAWrapper::emitEvents(const QList<ClientEvent>& events)
{
    for (const ClientEvent& event : events) {
        switch (event.kind) {
        case ClientEvent::Kind::Log:
            emit signalSetLogDlgSearchDevice(event.texts.join(QLatin1Char('\n')));
            break;
        case ClientEvent::Kind::Servers:
            emit signalSetServerDlgSearchDevice(event.texts);
            break;
        case ClientEvent::Kind::Endpoints:
            emit signalSetEndpointDlgSearchDevice(event.texts);
            break;
        case ClientEvent::Kind::ErrorConnect:
            emit signalErrorConnect();
            break;
        }
    }
}

// A change for an item already queued overwrites its slot in place, keeping the position of its
// first arrival; for example, A1, B1, A2 queue as [A2, B1].
void OPCUAWrapper::queueDataChange(quint64 itemKey, const QVariantList& change)
{
    QMutexLocker lock(&m_ChangesMutex);
    const auto queued = m_PendingIndex.constFind(itemKey);
    if (queued != m_PendingIndex.cend()) {
        m_PendingChanges[*queued] = change;
        return;
    }
    m_PendingIndex.insert(itemKey, m_PendingChanges.size());
    m_PendingChanges.append(change);
    // Only one delivery is posted until deliverDataChanges finds both lists empty and clears the
    // flag, so a burst of changes costs a single queued call.
    if (!m_DeliveryPosted) {
        m_DeliveryPosted = true;
        QMetaObject::invokeMethod(this, &OPCUAWrapper::deliverDataChanges, Qt::QueuedConnection);
    }
}

void OPCUAWrapper::deliverDataChanges()
{
    // A new batch is taken only once the previous one has been fully emitted, and the swap leaves
    // the client thread an empty list and index.
    if (m_DeliveringChanges.isEmpty()) {
        QMutexLocker lock(&m_ChangesMutex);
        m_DeliveringChanges.swap(m_PendingChanges);
        m_PendingIndex.clear();
        if (m_DeliveringChanges.isEmpty()) {
            m_DeliveryPosted = false;
            return;
        }
    }
    // Example: 1200 pending changes go out as 500, 500 and 200 in three events, and a fourth event
    // finds nothing and clears m_DeliveryPosted.
    const qsizetype count = std::min<qsizetype>(m_DeliveringChanges.size(), kChangesPerDelivery);
    for (qsizetype index = 0; index < count; ++index)
        emit signalDataChange(m_DeliveringChanges[index]);
    m_DeliveringChanges.remove(0, count);
    QMetaObject::invokeMethod(this, &OPCUAWrapper::deliverDataChanges, Qt::QueuedConnection);
}

int OPCUAWrapper::findServers(const QString& url)
{
    // Events are emitted only after the wait, on the calling thread; a stopped thread yields 1 and
    // no events.
    const Reported reported = runOnClientThread(Reported{1, {}}, [&] {
        Reported result;
        result.first = m_Core->findServers(url, result.second);
        return result;
    });
    emitEvents(reported.second);
    return reported.first;
}

int OPCUAWrapper::getEndpoints(const QString& url)
{
    const Reported reported = runOnClientThread(Reported{1, {}}, [&] {
        Reported result;
        result.first = m_Core->getEndpoints(url, result.second);
        return result;
    });
    emitEvents(reported.second);
    return reported.first;
}

bool OPCUAWrapper::chooseCertificatePaths()
{
    // The chooser runs only on this object's thread; from any other thread the choice is logged
    // and refused.
    if (QThread::currentThread() != thread()) {
        qCWarning(logWarning()).noquote() << Texts::ClientChoiceOffGuiThread;
        return false;
    }
    // The held paths preset the chooser, which edits them in place; all three must be non-empty
    // before they are stored.
    QStringList paths = runOnClientThread(QStringList(), [this] { return m_Core->paths(); });
    if (paths.size() != 3 || !chooseCertificates(paths[0], paths[1], paths[2]) || paths[0].isEmpty() ||
        paths[1].isEmpty() || paths[2].isEmpty())
        return false;
    setPathCerts(paths[0], paths[1], paths[2]);
    return true;
}

int OPCUAWrapper::connectToServer(const QString& url, const QString& endpointText, bool browse, int mode,
                                  const QString& user, const QString& password)
{
    // A mode out of range falls back to Anonymous; for example, mode 7 connects without
    // encryption.
    const int usedMode = mode >= Anonymous && mode <= CertificateIdentity ? mode : Anonymous;
    if (usedMode != Anonymous && chooseCertificates && !chooseCertificatePaths())
        return 1;
    // User and password reach the core only in UserPassword mode; every other mode passes empty
    // strings.
    const bool withUser = usedMode == UserPassword;
    const Reported reported = runOnClientThread(Reported{1, {}}, [&] {
        Reported result;
        result.first = m_Core->connectToServer(url, endpointText, browse, usedMode, withUser ? user : QString(),
                                               withUser ? password : QString(), result.second);
        return result;
    });
    emitEvents(reported.second);
    return reported.first;
}

int OPCUAWrapper::disconnectToServer()
{
    const Reported reported = runOnClientThread(Reported{1, {}}, [&] {
        Reported result;
        result.first = m_Core->disconnectToServer(result.second);
        return result;
    });
    emitEvents(reported.second);
    return reported.first;
}

void OPCUAWrapper::setPathCerts(const QString& certPath, const QString& keyPath, const QString& trustPath)
{
    runOnClientThread(false, [&] {
        m_Core->setPaths(certPath, keyPath, trustPath);
        return true;
    });
}

QList<QString> OPCUAWrapper::getVecNodes() const
{
    auto* self = const_cast<OPCUAWrapper*>(this);
    return self->runOnClientThread(QStringList(), [self] { return self->m_Core->nodes(); });
}

bool OPCUAWrapper::callAddNode(const QList<QString>& fields)
{
    return runOnClientThread(false, [&] { return m_Core->callMethod(QStringLiteral("addNode"), fields.join(';')); });
}

bool OPCUAWrapper::callEditNode(const QList<QString>& fields)
{
    return runOnClientThread(false, [&] { return m_Core->callMethod(QStringLiteral("editNode"), fields.join(';')); });
}

LiveEdits::Deletion OPCUAWrapper::callDeleteNode(const QString& fullName)
{
    return runOnClientThread(LiveEdits::Deletion::Refused, [&] { return m_Core->deleteNode(fullName); });
}

bool OPCUAWrapper::callMethodStartStopExchange()
{
    return runOnClientThread(false, [this] {
        // The flag is read and flipped inside the job, on the client thread, so the choice and its
        // update are never interleaved with another operation.
        const bool stop = exchangeRunning;
        const bool done =
            m_Core->callMethod(stop ? QStringLiteral("stopExchange") : QStringLiteral("startExchange"), QStringLiteral("emul"));
        if (done)
            exchangeRunning = !stop;
        return done;
    });
}

int OPCUAWrapper::subscriptionTag(const QList<QList<QString>>& tagLists, int intervalMs,
                                  QMap<int, QList<QString>>& subscriptions)
{
    return runOnClientThread(1, [&] { return m_Core->subscribe(tagLists, intervalMs, subscriptions); });
}

bool OPCUAWrapper::deleteSubscriptionTag()
{
    return runOnClientThread(true, [this] { return m_Core->deleteSubscriptions(); });
}

void OPCUAWrapper::setStatusIterate(bool on)
{
    m_StatusIterate = on;
}

std::thread OPCUAWrapper::runIterate()
{
    // When called from the returned std::thread, setMonitoring blocks on a future, because that
    // thread is not this object's thread.
    auto setMonitoring = [this](bool on) {
        return runOnClientThread(false, [this, on] {
            m_Core->setMonitoring(on);
            return true;
        });
    };
    setMonitoring(true);
    return std::thread([this, setMonitoring] {
        while (m_StatusIterate)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        setMonitoring(false);
    });
}

void OPCUAWrapper::setSessionTimeout(int milliseconds)
{
    runOnClientThread(false, [&] {
        m_Core->setSessionTimeout(milliseconds);
        return true;
    });
}

void OPCUAWrapper::shutdown()
{
    if (!m_Thread.isRunning())
        return;
    // The wait blocks without a local event loop, so no events run while the client shuts down.
    runOnClientThread(
        false,
        [this] {
            m_Core->shutdown();
            return true;
        },
        false);
    // The thread is joined before m_Core is deleted because the core lives on it; a second call
    // returns at once since the thread no longer runs.
    m_Thread.quit();
    m_Thread.wait();
    delete m_Core;
    m_Core = nullptr;
}
