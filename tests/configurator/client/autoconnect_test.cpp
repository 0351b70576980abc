// The automatic connection after a server start against the server program,
// with short waits.
#include "autoconnect.h"
#include "client_fixture.h"
#include "configurator_test.h"
#include "texts.h"

#include <QElapsedTimer>
#include <QMutex>

#include <future>
#include <thread>

namespace {

// QString::arg fills the lowest-numbered placeholder first, so the attempt number goes into the
// first one and the tries into the second.
QString Progress(int attempt, int tries)
{
    return QString(Texts::AutoConnectProgress).arg(attempt).arg(tries);
}

// One run on a worker thread, as the window runs it, with its texts.
struct Run {
    // The worker thread appends under the mutex. The tests read texts only after result.get(),
    // when the worker has ended.
    QMutex mutex;
    QStringList texts;
    std::future<int> result;

    Run(AutoConnect& connection, uint16_t port)
    {
        // std::launch::async starts the thread at once. Members are destroyed in reverse order, so
        // the future goes first, and its destructor waits for the thread while texts and the mutex
        // still exist.
        result = std::async(std::launch::async, [this, &connection, port] {
            return connection.run(QString::number(port), [this](const QString& text) {
                QMutexLocker lock(&mutex);
                texts << text;
            });
        });
    }
};

} // namespace

class AutoConnectTest : public QObject {
    Q_OBJECT

private slots:
    // The server comes up while the first searches are refused.
    void connectsOnceTheServerIsUp()
    {
        OPCUAWrapper client;
        ServerRun server;
        // The last field, 10, matches the tries in the expected progress texts.
        AutoConnect connection(client, {50, 100, 10});
        Run run(connection, server.Port());
        // The sleep lets the first searches be refused while the server is not yet running.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QVERIFY(server.Start(kEmulatedTable));
        QCOMPARE(run.result.get(), int(AutoConnect::Connected));
        QVERIFY(client.connected);
        QVERIFY(!client.autoConnectMode);
        QCOMPARE(run.texts.first(), Progress(1, 10));
        QVERIFY(run.texts.size() > 2);
        // The last text carries one less than the number of texts: with 4 texts it must be
        // Progress(3, 10), because the first attempt's text appears twice, as in
        // givesUpWhenNobodyListens.
        QCOMPARE(run.texts.last(), Progress(run.texts.size() - 1, 10));
        client.disconnectToServer();
    }

    void givesUpWhenNobodyListens()
    {
        OPCUAWrapper client;
        AutoConnect connection(client, {10, 10, 3});
        Run run(connection, FreeTcpPort());
        QCOMPARE(run.result.get(), int(AutoConnect::NotFound));
        // Three tries with nobody listening give four texts, the first attempt reported twice, and
        // leave the client neither connected nor in automatic mode.
        QCOMPARE(run.texts, (QStringList {Progress(1, 3), Progress(1, 3), Progress(2, 3), Progress(3, 3)}));
        QVERIFY(!client.connected);
        QVERIFY(!client.autoConnectMode);
    }

    // The server process ended: no further waits nor tries.
    void endsWhenCancelled()
    {
        OPCUAWrapper client;
        // Default timing. Cancelling after 100 ms must end the run well before its waits would,
        // with only the first progress text shown.
        AutoConnect connection(client, AutoConnectTiming {});
        QElapsedTimer elapsed;
        elapsed.start();
        Run run(connection, FreeTcpPort());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connection.cancel();
        QCOMPARE(run.result.get(), int(AutoConnect::ServerGone));
        QVERIFY2(elapsed.elapsed() < 1500, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(run.texts, QStringList {Progress(1, 10)});
    }
};

CONFIGURATOR_TEST_MAIN(AutoConnectTest)
#include "autoconnect_test.moc"
