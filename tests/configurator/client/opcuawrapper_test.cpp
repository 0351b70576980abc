// The configurator's OPC UA client against the server program: search,
// endpoints, every security mode and login, the edit methods, monitoring and
// a server that goes away under a connected client.
#include "client_fixture.h"
#include "configurator_test.h"
#include "failed_reads.h"
#include "serverliveedits.h"
#include "server/app/test_pki.h"
#include "support/timing.h"
#include "support/ua_connect.h"
#include "texts.h"
#include "uatexts.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>

#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every log line of the process while it lives.
class LogCapture {
public:
    // Installing remembers the handler it replaces; the destructor puts that one back. The lines
    // are static, so they outlive the capture and span every test.
    LogCapture() { s_Previous = qInstallMessageHandler(&LogCapture::record); }
    ~LogCapture() { qInstallMessageHandler(s_Previous); }

    // Returns a copy taken under the lock, because lines may arrive from other threads.
    static QStringList lines()
    {
        QMutexLocker lock(&s_Mutex);
        return s_Lines;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            QMutexLocker lock(&s_Mutex);
            // Each line is stored first and then handed to the previous handler, so output still
            // appears as before.
            s_Lines.append(text);
        }
        s_Previous(type, context, text);
    }

    static inline QtMessageHandler s_Previous = nullptr;
    static inline QMutex s_Mutex;
    static inline QStringList s_Lines;
};

// A loopback TCP listener that never accepts nor answers.
class SilentPeer {
public:
    // Port 0 lets the kernel pick a free port, which port() reads back. With a backlog the kernel
    // completes the handshake unasked, so a client connects but gets no answer because nothing
    // accepts.
    SilentPeer() : m_Socket(socket(AF_INET, SOCK_STREAM, 0))
    {
        const sockaddr_in address = LoopbackAddress(0);
        bind(m_Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(m_Socket, 4);
    }
    ~SilentPeer() { close(m_Socket); }
    uint16_t port() const { return BoundPort(m_Socket); }

private:
    int m_Socket;
};

// Relays loopback TCP connections to a port and keeps every byte the
// clients sent: what an eavesdropper on the wire reads. It can also hold
// back the server's answers for a while: a server that answers late; and
// fail the reads of a node's class (FailedNodeClassReads).
class WireTap {
public:
    // The listener is bound and listening before the accept thread starts, so port() is usable as
    // soon as construction ends.
    explicit WireTap(uint16_t target) : m_Listener(socket(AF_INET, SOCK_STREAM, 0)), m_Target(target)
    {
        const sockaddr_in address = LoopbackAddress(0);
        bind(m_Listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(m_Listener, 4);
        m_Threads.emplace_back([this] { accept(); });
    }
    ~WireTap()
    {
        // The stop flag ends the accept loop within its 50 ms poll and each relay within its 20 ms
        // poll; all threads are joined before the listener closes.
        m_Stop = true;
        for (std::thread& thread : m_Threads)
            thread.join();
        close(m_Listener);
    }
    uint16_t port() const { return BoundPort(m_Listener); }
    QByteArray sent() const
    {
        QMutexLocker lock(&m_Mutex);
        return m_Sent;
    }
    // The server's answers, from the next one that arrives on, wait in the
    // relay until `span` after that one arrived.
    void delayAnswers(std::chrono::milliseconds span)
    {
        QMutexLocker lock(&m_Mutex);
        m_Delay = span;
        m_DelayStart.reset();
    }
    // An answer arrived since delayAnswers.
    bool answerDelayed() const
    {
        QMutexLocker lock(&m_Mutex);
        return m_DelayStart.has_value();
    }
    // Connections made from now on answer each read of a node's class with
    // the status.
    void failNodeClassReads(UA_StatusCode status)
    {
        QMutexLocker lock(&m_Mutex);
        m_ReadStatus = status;
    }

private:
    // Only this thread adds relay threads, so the list is not guarded.
    void accept()
    {
        while (!m_Stop) {
            pollfd listener{m_Listener, POLLIN, 0};
            // The short poll lets a stop be noticed without a pending connection.
            if (poll(&listener, 1, 50) != 1)
                continue;
            // Each accepted client gets its own connection to the target and its own relay thread.
            const int client = ::accept(m_Listener, nullptr, nullptr);
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = LoopbackAddress(m_Target);
            connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            m_Threads.emplace_back([this, client, server] { relay(client, server); });
        }
    }

    // The server's bytes pass through `answers`, where they wait while a
    // delay runs.
    void relay(int client, int server)
    {
        // Index 0 is the client and index 1 the server; from == 1 marks the server's bytes.
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[65536];
        QByteArray answers;
        // The choice is made once, when the connection starts, so failNodeClassReads affects only
        // connections made after it.
        std::optional<FailedNodeClassReads> failedReads = newFailedReads();
        bool open = true;
        while (open && !m_Stop) {
            const bool readable = poll(ends, 2, 20) > 0;
            for (int from = 0; readable && from < 2 && open; ++from) {
                // Hang-ups and errors are read as well, so that read returns 0 or -1 and the relay
                // ends.
                if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t count = read(ends[from].fd, buffer, sizeof buffer);
                // 0 for a closed peer or -1 for an error ends the relay; bytes is then empty.
                open = count > 0;
                const QByteArray bytes(buffer, open ? count : 0);
                if (open && from == 1) {
                    // The server's bytes go through the read failer when there is one; arriving
                    // answers may start the delay.
                    answers.append(failedReads ? failedReads->fromServer(bytes) : bytes);
                    startDelay();
                } else if (open) {
                    // The client's bytes are forwarded at once and given to the failer, so it
                    // learns the request ids before their answers come back. A short write ends
                    // the relay.
                    open = write(server, buffer, static_cast<size_t>(count)) == count;
                    if (failedReads)
                        failedReads->fromClient(bytes);
                    QMutexLocker lock(&m_Mutex);
                    m_Sent.append(bytes);
                }
            }
            // Held answers go out together once no delay runs. m_DelayStart stays set after the
            // span, so a delay holds answers only once: with 2000 ms, answers arriving within 2 s
            // of the first leave together at that point, and later ones pass at once.
            if (open && !answers.isEmpty() && !delaying()) {
                open = write(client, answers.constData(), static_cast<size_t>(answers.size())) == answers.size();
                answers.clear();
            }
        }
        close(client);
        close(server);
    }

    std::optional<FailedNodeClassReads> newFailedReads() const
    {
        QMutexLocker lock(&m_Mutex);
        // The status is copied under the lock; with none set, every message passes unchanged.
        if (!m_ReadStatus)
            return std::nullopt;
        return FailedNodeClassReads(*m_ReadStatus);
    }

    void startDelay()
    {
        QMutexLocker lock(&m_Mutex);
        // Only the first answer after delayAnswers starts the clock, and a zero span never delays.
        if (m_Delay.count() > 0 && !m_DelayStart)
            m_DelayStart = std::chrono::steady_clock::now();
    }

    bool delaying() const
    {
        QMutexLocker lock(&m_Mutex);
        return m_DelayStart && std::chrono::steady_clock::now() - *m_DelayStart < m_Delay;
    }

    int m_Listener;
    uint16_t m_Target;
    std::atomic<bool> m_Stop{false};
    std::vector<std::thread> m_Threads;
    mutable QMutex m_Mutex;
    QByteArray m_Sent;
    std::chrono::milliseconds m_Delay{0};
    std::optional<std::chrono::steady_clock::time_point> m_DelayStart;
    std::optional<UA_StatusCode> m_ReadStatus;
};

// Certificates of the server and of two clients, one of them trusted by the
// server, and the folders of trusted certificates of both sides (the
// client's holds the server's certificate in a subfolder).
struct Pki {
    // client and stranger carry the same URI, but only client.der is copied into the server's
    // trust folder, so stranger is refused. upper-trust holds the server certificate under a
    // capitalised file name, client-trust holds it one folder down, and empty-trust holds nothing.
    Pki()
    {
        const std::string dir = root.Path();
        made = MakeCertificate(dir, "server", kServerUri) && MakeCertificate(dir, "client", kTestClientUri) &&
            MakeCertificate(dir, "stranger", kTestClientUri);
        std::filesystem::create_directories(dir + "/server-trust");
        std::filesystem::create_directories(dir + "/client-trust/sub");
        std::filesystem::create_directories(dir + "/empty-trust");
        std::filesystem::create_directories(dir + "/upper-trust");
        std::filesystem::copy_file(dir + "/server.der", dir + "/upper-trust/SERVER.DER");
        std::filesystem::copy_file(dir + "/client.der", dir + "/server-trust/client.der");
        std::filesystem::copy_file(dir + "/server.der", dir + "/client-trust/sub/server.der");
    }
    QString path(const char* name) const { return QString::fromStdString(root.Path()) + "/" + name; }
    // One key = value line each for anonymous access, the server's certificate, its key and its
    // trust folder.
    std::string serverOptions(const char* anonymous) const
    {
        return "allowanonimus = " + std::string(anonymous) + "\nderFile = " + root.Path() +
            "/server.der\npemFile = " + root.Path() + "/server.key.pem\ntrustFolder = " + root.Path() +
            "/server-trust\n";
    }

    TempDir root;
    bool made = false;
};

// The user list the secure server is started with, matching the rows that log in with secret.
const char kUsers[] = "alice;secret;";

} // namespace

// The client's monitor thread, stopped and joined however a test ends.
class MonitorThread {
public:
    // The flag is set before the thread starts so that its loop runs. The destructor stops it as
    // well, because a QVERIFY that fails returns early and a joinable std::thread destroyed would
    // end the process.
    explicit MonitorThread(OPCUAWrapper& client)
        : m_Client(client)
    {
        client.setStatusIterate(true);
        m_Thread = client.runIterate();
    }
    ~MonitorThread() { stop(); }

    void stop()
    {
        // Clearing the flag ends the loop; joinable makes a second stop, from the destructor, do
        // nothing.
        m_Client.setStatusIterate(false);
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    OPCUAWrapper& m_Client;
    std::thread m_Thread;
};

class OPCUAWrapperTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LogCapture> m_Log;
    std::unique_ptr<Pki> m_Pki;
    std::unique_ptr<ServerRun> m_Plain;
    std::unique_ptr<ServerRun> m_Secure;

private slots:
    // The log capture comes first so that every later line, from both servers and all tests, is
    // recorded. The plain server and the secure one, started with anonymous access off and the
    // user list, are shared by the tests; a failed start shows the server's output.
    void initTestCase()
    {
        m_Log = std::make_unique<LogCapture>();
        m_Pki = std::make_unique<Pki>();
        QVERIFY(m_Pki->made);
        m_Plain = std::make_unique<ServerRun>();
        QVERIFY2(m_Plain->Start(kConstantsTable), m_Plain->Output().c_str());
        m_Secure = std::make_unique<ServerRun>();
        QVERIFY2(m_Secure->Start(kConstantsTable, m_Pki->serverOptions("false"), kUsers), m_Secure->Output().c_str());
    }

    // The servers stop while the capture is still installed.
    void cleanupTestCase()
    {
        m_Plain.reset();
        m_Secure.reset();
        m_Log.reset();
    }

    void stringTexts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("utf-8") << QByteArray("Каналы") << QString("Каналы");
        // The text ends at the first zero byte, so only "ab" is expected.
        QTest::newRow("embedded zero") << QByteArray("ab\0cd", 5) << QString("ab");
    }

    void stringTexts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // The UA_String points at bytes' own data without copying; bytes lives until the
        // comparison.
        const UA_String string{static_cast<size_t>(bytes.size()), reinterpret_cast<UA_Byte*>(bytes.data())};
        QCOMPARE(UA_StringToQString(string), text);
    }

    void modeTexts()
    {
        // Modes 0 to 4 are tried. 0 and 4, outside None, Sign and Sign and Encrypt, must give
        // empty text.
        const QStringList names{"", "None", "Sign", "Sign and Encrypt", ""};
        for (int mode = 0; mode < names.size(); ++mode)
            QCOMPARE(UA_SecurityModeToQString(static_cast<UA_MessageSecurityMode>(mode)), names[mode]);
    }

    // An endpoint's text as listed and what a connection reads back from
    // it: a Sign endpoint connects encrypted, and the automatic connection's
    // bare None URI (listed as no endpoint) is read alike.
    void endpointTexts_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("connected");
        const QString none = "http://opcfoundation.org/UA/SecurityPolicy#None";
        const QString basic = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
        QTest::newRow("None") << none << int(UA_MESSAGESECURITYMODE_NONE) << none + " (None)"
                              << int(UA_MESSAGESECURITYMODE_NONE);
        QTest::newRow("Sign") << basic << int(UA_MESSAGESECURITYMODE_SIGN) << basic + " (Sign)"
                              << int(UA_MESSAGESECURITYMODE_SIGNANDENCRYPT);
        QTest::newRow("Sign and Encrypt") << basic << int(UA_MESSAGESECURITYMODE_SIGNANDENCRYPT)
                                          << basic + " (Sign and Encrypt)" << int(UA_MESSAGESECURITYMODE_SIGNANDENCRYPT);
        QTest::newRow("bare None URI") << none << int(UA_MESSAGESECURITYMODE_INVALID) << none
                                       << int(UA_MESSAGESECURITYMODE_NONE);
    }

    void endpointTexts()
    {
        QFETCH(QString, policy);
        QFETCH(int, listed);
        QFETCH(QString, text);
        QFETCH(int, connected);
        // The bare None row lists no endpoint, so only the parsing back of its text is checked.
        if (listed != UA_MESSAGESECURITYMODE_INVALID) {
            QByteArray uri = policy.toUtf8();
            UA_EndpointDescription endpoint;
            UA_EndpointDescription_init(&endpoint);
            endpoint.securityPolicyUri = UA_STRING(uri.data());
            endpoint.securityMode = static_cast<UA_MessageSecurityMode>(listed);
            QCOMPARE(EndpointText(endpoint), text);
        }
        QCOMPARE(EndpointPolicyUri(text), policy);
        QCOMPARE(int(EndpointSecurityMode(text)), connected);
    }

    void valueTexts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        // Floats are expected at their shortest text. Doubles are expected at 15 significant
        // digits: double(19.4f) shows as 19.3999996185303, and 19.4 + 1e-15 rounds back to 19.4.
        // Very large and very small values use exponent form, and an empty QVariant gives empty
        // text.
        QTest::newRow("float") << QVariant(0.1234567f) << "0.1234567";
        QTest::newRow("float 19.4") << QVariant(19.4f) << "19.4";
        QTest::newRow("float counter") << QVariant(1234567.0f) << "1234567";
        QTest::newRow("float exponent") << QVariant(1.5e20f) << "1.5e+20";
        QTest::newRow("double") << QVariant(0.1) << "0.1";
        QTest::newRow("double of a float") << QVariant(double(19.4f)) << "19.3999996185303";
        QTest::newRow("double 19.4 in steps") << QVariant(19.4 + 1e-15) << "19.4";
        QTest::newRow("double 15 digits") << QVariant(0.8147668959572911) << "0.814766895957291";
        QTest::newRow("double counter") << QVariant(1234567.0) << "1234567";
        QTest::newRow("double large counter") << QVariant(123456789012345.0) << "123456789012345";
        QTest::newRow("double exponent") << QVariant(1.2345678e-05) << "1.2345678e-05";
        QTest::newRow("double huge") << QVariant(1.5e20) << "1.5e+20";
        QTest::newRow("bool") << QVariant(true) << "true";
        QTest::newRow("int") << QVariant(-7) << "-7";
        QTest::newRow("uint") << QVariant(3000000000u) << "3000000000";
        QTest::newRow("no value") << QVariant() << "";
    }

    void valueTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(MonitoredValueText(value), text);
    }

    void failedSearch_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("result");
        QTest::newRow("nothing listening") << false << false << 1;
        // The automatic mode answers 2 instead of 1 for the same failed search.
        QTest::newRow("nothing listening, automatic") << false << true << 2;
        QTest::newRow("silent peer") << true << false << 1;
    }

    // A peer that never answers costs the search's time-out, not more, and
    // the caller's thread keeps handling its events meanwhile.
    void failedSearch()
    {
        QFETCH(bool, silent);
        QFETCH(bool, automatic);
        QFETCH(int, result);
        SilentPeer peer;
        // The peer exists in every row but is searched only when silent; otherwise a free port
        // where nothing listens is used.
        const uint16_t port = silent ? peer.port() : FreeTcpPort();
        OPCUAWrapper client;
        client.autoConnectMode = automatic;
        QSignalSpy texts(&client, &OPCUAWrapper::signalSetLogDlgSearchDevice);
        QSignalSpy errors(&client, &OPCUAWrapper::signalErrorConnect);
        int ticks = 0;
        QTimer ticker;
        // The timer only fires if the event loop runs while findServers waits. Counting ticks
        // during the call proves that events are handled meanwhile.
        connect(&ticker, &QTimer::timeout, this, [&] { ticks += client.callInProgress() ? 1 : 0; });
        ticker.start(50);
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(client.findServers(QString("opc.tcp://127.0.0.1:%1").arg(port)), result);
        QVERIFY(elapsed.elapsed() < 15000);
        // At least half the ticks the elapsed time allows: 4000 ms at 50 ms per tick allow 80, and
        // at least 40 are required.
        QVERIFY(ticks >= elapsed.elapsed() / 50 / 2);
        QVERIFY(!client.callInProgress());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(texts.count(), 1);
        QVERIFY(texts[0][0].toString().startsWith("Не удалось найти сервер. Обнаружение сервера включено? Код ошибки Bad"));
        QCOMPARE(client.connected.load(), false);
        // Endpoints are asked only where nothing listens, and that fails with 1 too.
        if (!silent)
            QCOMPARE(client.getEndpoints(QString("opc.tcp://127.0.0.1:%1").arg(port)), 1);
    }

    void searchAndEndpoints_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<int>("endpoints");
        QTest::newRow("unsecured") << false << 1;
        QTest::newRow("certificates") << true << 7;
    }

    void searchAndEndpoints()
    {
        QFETCH(bool, secure);
        QFETCH(int, endpoints);
        const ServerRun& server = secure ? *m_Secure : *m_Plain;
        const QString url = EndpointUrl(server);
        OPCUAWrapper client;
        QSignalSpy servers(&client, &OPCUAWrapper::signalSetServerDlgSearchDevice);
        QSignalSpy texts(&client, &OPCUAWrapper::signalSetEndpointDlgSearchDevice);
        QCOMPARE(client.findServers(url), 0);
        QCOMPARE(servers.count(), 1);
        const QStringList found = servers[0][0].toStringList();
        // Two entries: the URL as given, then one ending in the server's port.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0], url);
        QVERIFY(found[1].endsWith(QString(":%1").arg(server.Port())));
        QCOMPARE(client.getEndpoints(url), 0);
        QCOMPARE(texts.count(), 1);
        const QStringList listed = texts[0][0].toStringList();
        QVERIFY2(listed.size() == endpoints, server.Output().c_str());
        QVERIFY(listed.contains(kNoneEndpoint));
        if (secure) {
            QVERIFY(listed.contains(kBasic256Sha256Endpoint));
            QVERIFY(listed.contains("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256 (Sign)"));
        }
    }

    void connectModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("trust");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("user and password") << 2 << "client" << "client-trust" << "alice" << "secret" << 0 << "";
        QTest::newRow("wrong password")
            << 2 << "client" << "client-trust" << "alice" << "wrong" << 1 << "BadUserAccessDenied";
        QTest::newRow("trusted file named in capitals")
            << 2 << "client" << "upper-trust" << "alice" << "secret" << 0 << "";
        QTest::newRow("certificate identity") << 3 << "client" << "client-trust" << "" << "" << 0 << "";
        QTest::newRow("certificate the server does not trust")
            << 3 << "stranger" << "client-trust" << "" << "" << 1 << "BadSecurityChecksFailed";
        QTest::newRow("anonymous refused")
            << 1 << "client" << "client-trust" << "" << "" << 1 << "BadIdentityTokenRejected";
        QTest::newRow("anonymous without encryption refused")
            << 0 << "client" << "client-trust" << "" << "" << 1 << "BadIdentityTokenRejected";
        QTest::newRow("no trusted certificate")
            << 2 << "client" << "empty-trust" << "alice" << "secret" << 1 << "В папке доверенных сертификатов нет";
        QTest::newRow("missing certificate")
            << 2 << "missing" << "client-trust" << "alice" << "secret" << 1 << "Не удалось прочитать сертификат";
    }

    // The secure server allows no anonymous sessions and knows alice. The
    // client certificates carry another URI than the library's default.
    void connectModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, certificate);
        QFETCH(QString, trust);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, result);
        QFETCH(QString, text);
        const QString url = EndpointUrl(*m_Secure);
        OPCUAWrapper client;
        client.setPathCerts(m_Pki->path(qPrintable(certificate + ".der")), m_Pki->path(qPrintable(certificate + ".key.pem")),
                            m_Pki->path(qPrintable(trust)));
        QSignalSpy texts(&client, &OPCUAWrapper::signalSetLogDlgSearchDevice);
        QCOMPARE(client.findServers(url), 0);
        QCOMPARE(client.getEndpoints(url), 0);
        // Mode 0 uses the unsecured endpoint; every other mode uses Basic256Sha256 with Sign and
        // Encrypt.
        const char* endpoint = mode == 0 ? kNoneEndpoint : kBasic256Sha256Endpoint;
        QCOMPARE(client.connectToServer(url, endpoint, false, mode, user, password), result);
        // connected must hold exactly when the call answered 0.
        QCOMPARE(client.connected.load(), result == 0);
        QStringList emitted;
        for (const QList<QVariant>& signal : texts)
            emitted.append(signal[0].toString());
        // The expected text must appear in the last line emitted.
        if (!text.isEmpty())
            QVERIFY2(emitted.last().contains(text), qPrintable(emitted.last()));
        if (result == 0)
            QCOMPARE(client.disconnectToServer(), 0);
        // The password must not appear in any emitted text or in any captured log line; rows
        // without a password skip the check.
        for (const QString& line : emitted + LogCapture::lines())
            QVERIFY2(password.isEmpty() || !line.contains(password), qPrintable(line));
    }

    // An empty path leaves the paths held as they were.
    void emptyPathKeepsTheHeldPaths()
    {
        const QString url = EndpointUrl(*m_Secure);
        OPCUAWrapper client;
        client.setPathCerts(m_Pki->path("client.der"), m_Pki->path("client.key.pem"), m_Pki->path("client-trust"));
        client.setPathCerts({}, {}, {});
        // The expected success shows that this call, with its key path empty, changed none of the
        // three paths. The stranger certificate or the empty trust folder would make the
        // connection fail, as the rows of connectModes show.
        client.setPathCerts(m_Pki->path("stranger.der"), {}, m_Pki->path("empty-trust"));
        QCOMPARE(client.findServers(url), 0);
        QCOMPARE(client.getEndpoints(url), 0);
        QCOMPARE(client.connectToServer(url, kBasic256Sha256Endpoint, false, 2, "alice", "secret"), 0);
    }

    void endpointModes_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("plainOnTheWire");
        QTest::newRow("None") << kNoneEndpoint << true;
        QTest::newRow("Sign") << "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256 (Sign)" << false;
        QTest::newRow("Sign and Encrypt") << kBasic256Sha256Endpoint << false;
    }

    // Both secured endpoints open a session that encrypts: a method's
    // argument never crosses the wire in plain text (a signed-only session
    // would carry it readable, as the unsecured one does).
    void endpointModes()
    {
        QFETCH(QString, endpoint);
        QFETCH(bool, plainOnTheWire);
        const ServerRun& server = plainOnTheWire ? *m_Plain : *m_Secure;
        const QString url = EndpointUrl(server);
        OPCUAWrapper client;
        client.setPathCerts(m_Pki->path("client.der"), m_Pki->path("client.key.pem"), m_Pki->path("client-trust"));
        QCOMPARE(client.findServers(url), 0);
        QCOMPARE(client.getEndpoints(url), 0);
        // The tap is made after search and endpoints, so only the session's traffic passes through
        // it.
        WireTap tap(server.Port());
        const QString tapUrl = QString("opc.tcp://127.0.0.1:%1").arg(tap.port());
        const int mode = plainOnTheWire ? OPCUAWrapper::Anonymous : OPCUAWrapper::UserPassword;
        QCOMPARE(client.connectToServer(tapUrl, endpoint, false, mode, "alice", "secret"), 0);
        const QByteArray marker = "WireTapMarker";
        // The marker travels as a method argument; its outcome does not matter, only whether its
        // bytes are readable on the wire.
        client.callDeleteNode(QString::fromLatin1(marker));
        QCOMPARE(tap.sent().contains(marker), plainOnTheWire);
        QCOMPARE(client.disconnectToServer(), 0);
    }

    // The library's own lines reach the configurator's log, without the
    // console's colour escapes.
    void libraryLinesGoToTheLog()
    {
        OPCUAWrapper client;
        const qsizetype before = LogCapture::lines().size();
        // A host name and a path that differ from the server's own endpoint URL make the library
        // warn about it.
        const QString url = QString("opc.tcp://localhost:%1/extra path").arg(m_Plain->Port());
        QCOMPARE(client.findServers(url), 0);
        QCOMPARE(client.getEndpoints(url), 0);
        QCOMPARE(client.connectToServer(url, kNoneEndpoint, false, OPCUAWrapper::Anonymous, {}, {}), 0);
        const QStringList lines = LogCapture::lines().mid(before);
        QVERIFY(!lines.filter("OPC UA: The server returned Endpoints with a different EndpointUrl").isEmpty());
        // Both forms of the escape character are searched, in case either reaches the log.
        QVERIFY(lines.filter("\x1b").isEmpty() && lines.filter(QChar(0x1b)).isEmpty());
    }

    void choiceCancelledConnectsNothing()
    {
        const QString url = EndpointUrl(*m_Secure);
        OPCUAWrapper client;
        int asked = 0;
        // With no paths held, a secure connection asks for them. Declining answers 1 with neither
        // a text nor an error signal.
        client.chooseCertificates = [&](QString&, QString&, QString&) { return ++asked, false; };
        QCOMPARE(client.findServers(url), 0);
        QSignalSpy texts(&client, &OPCUAWrapper::signalSetLogDlgSearchDevice);
        QSignalSpy errors(&client, &OPCUAWrapper::signalErrorConnect);
        QCOMPARE(client.connectToServer(url, kBasic256Sha256Endpoint, false, 2, "alice", "secret"), 1);
        QCOMPARE(asked, 1);
        QCOMPARE(texts.count(), 0);
        QCOMPARE(errors.count(), 0);
        // Supplying the paths lets the same connection succeed.
        client.chooseCertificates = [&](QString& cert, QString& key, QString& trust) {
            cert = m_Pki->path("client.der");
            key = m_Pki->path("client.key.pem");
            trust = m_Pki->path("client-trust");
            return true;
        };
        QCOMPARE(client.connectToServer(url, kBasic256Sha256Endpoint, false, 2, "alice", "secret"), 0);
    }

    void browseAndDisconnectSequence()
    {
        OPCUAWrapper client;
        QSignalSpy texts(&client, &OPCUAWrapper::signalSetLogDlgSearchDevice);
        QSignalSpy errors(&client, &OPCUAWrapper::signalErrorConnect);
        // Before any connection: disconnecting, asking endpoints without a search, and connecting
        // without endpoints each answer 1.
        QCOMPARE(client.disconnectToServer(), 1);
        QCOMPARE(texts.last()[0].toString(), QString(Texts::ClientServerUnavailable));
        QCOMPARE(client.getEndpoints(EndpointUrl(*m_Plain)), 1);
        QCOMPARE(client.connectToServer(EndpointUrl(*m_Plain), kNoneEndpoint, false, 0, {}, {}), 1);

        QCOMPARE(ConnectAnonymous(client, *m_Plain, true), 0);
        QVERIFY(client.wasConnected);
        const QStringList nodes = client.getVecNodes();
        for (const char* node : {"ns=2;s=Каналы.addNode", "ns=2;s=E.Sim._Emulation", "ns=2;s=E.Sim.G.I16", "ns=2;s=E.Sim.G2.T2"})
            QVERIFY2(nodes.contains(node), node);
        // Each node is listed once after the first browse.
        QCOMPARE(nodes.count("ns=2;s=E.Sim.G.I16"), 1);
        // Found nodes are reported many per signal, so the lines are split on newlines before
        // searching.
        QVERIFY(texts.count() < nodes.size()); // lines come in batches
        QStringList lines;
        for (const QList<QVariant>& text : texts)
            lines += text[0].toString().split('\n');
        QVERIFY(lines.contains("Найдена нода: E.Sim.G.I16 - ns=2;s=E.Sim.G.I16"));
        // A search while connected answers 1.
        QCOMPARE(client.findServers(EndpointUrl(*m_Plain)), 1); // searching while connected

        errors.clear();
        QCOMPARE(client.disconnectToServer(), 0);
        // A successful disconnect still emits one signalErrorConnect.
        QCOMPARE(errors.count(), 1);
        QVERIFY(!client.connected && !client.wasConnected);
        QCOMPARE(client.disconnectToServer(), 1);
        QCOMPARE(texts.last()[0].toString(), QString(Texts::ClientDisconnectFailed));
        // A method call after disconnecting fails without a session.
        QVERIFY(!client.callAddNode({"E", "2", "Late", "9", "1", "1", "125", "2000", "0"}));

        QCOMPARE(ConnectAnonymous(client, *m_Plain, true), 0);
        // The node list is not emptied by disconnecting: the second browse adds its nodes again,
        // so the tag appears twice.
        QCOMPARE(client.getVecNodes().count("ns=2;s=E.Sim.G.I16"), 2);
    }

    // Each row runs after the ones before it, on one server.
    void editMethodsAnswerByTheServersOutput()
    {
        ServerRun server;
        QVERIFY2(server.Start(kConstantsTable), server.Output().c_str());
        OPCUAWrapper client;
        QCOMPARE(ConnectAnonymous(client, server), 0);
        Observer observer(server.Port());
        QVERIFY(observer.connected);
        ServerLiveEdits edits(client);
        QVERIFY(edits.isUsable());
        // published is checked to exist after its row and gone to be absent.
        const struct {
            const char* method;
            QStringList fields;
            bool done;
            const char* published; // a node that then exists
            const char* gone;      // a node that then no longer exists
        } rows[] = {
            {"add", {"E", "2", "Dev2", "5", "1", "1", "125", "2000", "0"}, true, "E.Dev2._Exchange", nullptr},
            {"add", {"E", "2", "Dev2", "6", "1", "1", "125", "2000", "0"}, false, nullptr, nullptr},
            {"add", {"E", "2", "Dev3", "\x05", "1", "1", "}", "ߐ", ""}, false, nullptr, "E.Dev3._Exchange"},
            {"add", {"E", "7", "X"}, false, nullptr, "E.X"},
            {"add", {"E.Dev2", "3", "G", "1", "1"}, true, "E.Dev2.G", nullptr},
            {"add", {"E.Dev2.G", "4", "W1", "3", "10", "2", "0", "1", "1", "1", "0", "0", "1", "1", "0", "0"}, true,
             "E.Dev2.G.W1", nullptr},
            {"edit", {"E.Dev2.G.W1", "4", "W1", "3", "11", "2", "0", "1", "1", "1", "0", "0", "1", "1", "0", "0"}, true,
             "E.Dev2.G.W1", nullptr},
            {"edit", {"Missing", "3", "G", "1", "1"}, false, nullptr, nullptr},
            {"delete", {"E.Dev2"}, true, nullptr, "E.Dev2.G.W1"},
            {"delete", {"E.Dev2"}, false, nullptr, nullptr},
            {"add", {}, false, nullptr, nullptr},
        };
        for (const auto& row : rows) {
            const QString method(row.method);
            const bool done = method == "add" ? edits.addNode(row.fields)
                : method == "edit"            ? edits.editNode(row.fields)
                                              : edits.deleteNode(row.fields.value(0)) == LiveEdits::Deletion::Deleted;
            QVERIFY2(done == row.done, qPrintable(method + " " + row.fields.join(';')));
            if (row.published)
                QVERIFY2(observer.exists(row.published), row.published);
            if (row.gone)
                QVERIFY2(!observer.exists(row.gone), row.gone);
        }
        // Refused calls log the method's Failed answer.
        QVERIFY(LogCapture::lines().contains("\"Метод addNode вернул Failed\""));

        // The call flips exchangeRunning: true becomes false.
        client.exchangeRunning = true;
        QVERIFY(client.callMethodStartStopExchange());
        QVERIFY(!client.exchangeRunning);
        QVERIFY(client.callMethodStartStopExchange());
        QVERIFY(edits.stopExchange());
        QVERIFY(edits.startExchange());
        // QTRY_VERIFY polls the server's log until the start line appears; the stop line must come
        // before it.
        QTRY_VERIFY(server.Log().find("startExchange was called") != std::string::npos);
        const std::string log = server.Log();
        QVERIFY(log.find("stopExchange was called") < log.find("startExchange was called"));

        // With the server stopped the call fails and leaves exchangeRunning as it was.
        server.Process().Stop();
        client.exchangeRunning = true;
        QVERIFY(!client.callMethodStartStopExchange());
        QVERIFY(client.exchangeRunning);
    }

    // Only a refusal of a node the server does not have is told apart:
    // nodes it keeps for itself are refused as they are, and so is a call
    // that gets no answer. Each row runs after the ones before it.
    void deletionTellsANodeTheServerLacks()
    {
        ServerRun server;
        QVERIFY2(server.Start(kConstantsTable), server.Output().c_str());
        OPCUAWrapper client;
        QCOMPARE(ConnectAnonymous(client, server), 0);
        using Deletion = LiveEdits::Deletion;
        const struct {
            const char* name;
            Deletion deletion;
        } rows[] = {
            {"E.Sim.G2.T2", Deletion::Deleted},
            {"E.Sim.G2.T2", Deletion::NotOnServer},
            {"E.Nowhere", Deletion::NotOnServer},
            {"Каналы", Deletion::Refused},
            {"E.Sim._Emulation", Deletion::Refused},
            {"Каналы.addNode", Deletion::Refused},
        };
        for (const auto& row : rows)
            QVERIFY2(client.callDeleteNode(row.name) == row.deletion, row.name);

        server.Process().Stop();
        // After the server stops, no read can tell that the node is absent, so the deletion is
        // only refused.
        QVERIFY(client.callDeleteNode("E.Nowhere") == Deletion::Refused);
    }

    void deletionReadFailures_data()
    {
        QTest::addColumn<UA_StatusCode>("readStatus");
        QTest::addColumn<bool>("notOnServer");
        QTest::newRow("node unknown") << UA_StatusCode(UA_STATUSCODE_BADNODEIDUNKNOWN) << true;
        QTest::newRow("timed out") << UA_StatusCode(UA_STATUSCODE_BADTIMEOUT) << false;
        QTest::newRow("session unknown") << UA_StatusCode(UA_STATUSCODE_BADSESSIONIDINVALID) << false;
        QTest::newRow("session closed") << UA_StatusCode(UA_STATUSCODE_BADSESSIONCLOSED) << false;
        QTest::newRow("connection closed") << UA_StatusCode(UA_STATUSCODE_BADCONNECTIONCLOSED) << false;
        QTest::newRow("secure channel closed") << UA_StatusCode(UA_STATUSCODE_BADSECURECHANNELCLOSED) << false;
        QTest::newRow("access denied") << UA_StatusCode(UA_STATUSCODE_BADUSERACCESSDENIED) << false;
        QTest::newRow("node id invalid") << UA_StatusCode(UA_STATUSCODE_BADNODEIDINVALID) << false;
        QTest::newRow("server busy") << UA_StatusCode(UA_STATUSCODE_BADTOOMANYOPERATIONS) << false;
        QTest::newRow("internal error") << UA_StatusCode(UA_STATUSCODE_BADINTERNALERROR) << false;
    }

    // The server refuses to delete a node it does not have; the read that
    // follows tells so only when it answers BadNodeIdUnknown. A read that
    // failed for another reason tells nothing: the deletion stays refused.
    void deletionReadFailures()
    {
        QFETCH(UA_StatusCode, readStatus);
        QFETCH(bool, notOnServer);
        const QString url = EndpointUrl(*m_Plain);
        OPCUAWrapper client;
        QCOMPARE(client.findServers(url), 0);
        QCOMPARE(client.getEndpoints(url), 0);
        WireTap tap(m_Plain->Port());
        // Set before connecting, because only connections made after it have their reads failed.
        tap.failNodeClassReads(readStatus);
        const QString tapUrl = QString("opc.tcp://127.0.0.1:%1").arg(tap.port());
        QCOMPARE(client.connectToServer(tapUrl, kNoneEndpoint, false, OPCUAWrapper::Anonymous, {}, {}), 0);
        // Only BadNodeIdUnknown, the status for an unknown node, turns the refusal into
        // NotOnServer.
        QCOMPARE(client.callDeleteNode("E.Nowhere"),
                 notOnServer ? LiveEdits::Deletion::NotOnServer : LiveEdits::Deletion::Refused);
    }

    void monitoringDeliversValuesByType()
    {
        OPCUAWrapper client;
        QCOMPARE(ConnectAnonymous(client, *m_Plain), 0);
        QMap<QString, QVariantList> latest;
        connect(&client, &OPCUAWrapper::signalDataChange, this,
                [&](const QVariantList& change) { latest.insert(change.value(3).toString(), change); });
        const QList<QList<QString>> groups{
            {"E.Sim.G.I16", "E.Sim.G.U16", "E.Sim.G.U32", "E.Sim.G.F", "E.Sim.G.D", "E.Sim.G.C"}, {}, {"E.Sim.G2.T2"},
            {"Dead.D.G.W"}};
        QMap<int, QList<QString>> subscriptions;
        QCOMPARE(client.subscriptionTag(groups, 100, subscriptions), 0);
        // Four groups with one empty give three subscriptions, so an empty group makes none.
        QCOMPARE(subscriptions.size(), 3);
        MonitorThread monitor(client);

        // Live edits keep working from another thread while values arrive.
        ServerLiveEdits edits(client);
        bool editsDone = false;
        // editsDone is written on the editor thread and read only after join.
        std::thread editor([&] {
            editsDone = edits.stopExchange() && edits.addNode({"E.Sim", "3", "Extra", "1", "1"}) &&
                edits.deleteNode("E.Sim.Extra") == LiveEdits::Deletion::Deleted && edits.startExchange();
        });
        // 8 = the seven Good tags plus Dead.D.G.W.
        QTRY_COMPARE_WITH_TIMEOUT(latest.size(), 8, 10000);
        // A tag whose device does not answer arrives with its quality.
        QTRY_VERIFY(latest.value("Dead.D.G.W").value(2).toString().startsWith("Bad"));
        editor.join();
        QVERIFY(editsDone);

        const struct {
            const char* name;
            QVariant value;
        } expected[] = {
            {"E.Sim.G.I16", QVariant(-5)},           {"E.Sim.G.U16", QVariant(65535)},
            {"E.Sim.G.U32", QVariant(3000000000u)}, {"E.Sim.G.F", QVariant(1.5f)},
            {"E.Sim.G.D", QVariant(0.1)},           {"E.Sim.G.C", QVariant(true)},
            {"E.Sim.G2.T2", QVariant(42)},
        };
        for (const auto& tag : expected) {
            const QVariantList change = latest.value(tag.name);
            QCOMPARE(change.size(), 5);
            // The QVariant type must match too: int for I16, U16 and T2, uint for U32, float for
            // F, double for D, bool for C.
            QCOMPARE(change[1].typeId(), tag.value.typeId());
            QCOMPARE(change[1], tag.value);
            QCOMPARE(change[2].toString(), QString("Good"));
            QVERIFY(subscriptions.value(change[4].toInt()).contains(tag.name));
        }

        monitor.stop();
        // false on a live server. lostServerIsNoticed shows true, with a failure line, once the
        // server is gone.
        QVERIFY(!client.deleteSubscriptionTag());
        // An empty group list answers 0 and empties the map.
        QCOMPARE(client.subscriptionTag({}, 100, subscriptions), 0);
        QVERIFY(subscriptions.isEmpty());
    }

    // An unknown tag fails the switch-on and takes its subscription along;
    // the next run knows only its own.
    void failedItemRemovesTheSubscription()
    {
        OPCUAWrapper client;
        QCOMPARE(ConnectAnonymous(client, *m_Plain), 0);
        QMap<int, QList<QString>> subscriptions;
        // The unknown tag in the second group makes the whole call answer 2 and leaves no
        // subscription, not even the first group's.
        QCOMPARE(client.subscriptionTag({{"E.Sim.G.U16"}, {"E.Sim.G.I16", "E.Sim.G.Missing", "E.Sim.G.C"}}, 100,
                                        subscriptions),
                 2);
        QVERIFY(subscriptions.isEmpty());
        QVERIFY(LogCapture::lines().contains("\"Ошибка мониторинга ноды E.Sim.G.Missing: BadNodeIdUnknown\""));
        QCOMPARE(client.subscriptionTag({{"E.Sim.G.C"}}, 100, subscriptions), 0);
        QCOMPARE(subscriptions.size(), 1);
        QCOMPARE(subscriptions.first(), QList<QString>{"E.Sim.G.C"});
        QVERIFY(!client.deleteSubscriptionTag());
    }

    void lostServerIsNoticed_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("browse");
        QTest::newRow("killed") << "127.0.0.1" << SIGKILL << false;
        QTest::newRow("stopped") << "127.0.0.1" << SIGTERM << false;
        QTest::newRow("stopped, host name and path, browsed") << "localhost:%1/extra path" << SIGTERM << true;
        QTest::newRow("killed, host name and path, browsed") << "localhost:%1/extra path" << SIGKILL << true;
        QTest::newRow("frozen, host name and path, browsed") << "localhost:%1/extra path" << SIGSTOP << true;
    }

    // However the server ends and whatever the URL names, the loss is
    // noticed at once, and its one line is written once.
    void lostServerIsNoticed()
    {
        QFETCH(QString, address);
        QFETCH(int, signal);
        QFETCH(bool, browse);
        // Made first, so that on a failure the server, frozen or not, is gone
        // before the client's shutdown would wait for its answers.
        OPCUAWrapper client;
        ServerRun server;
        QVERIFY2(server.Start(kConstantsTable), server.Output().c_str());
        // An address holding %1 gets the port inside it; otherwise ":port" is appended.
        const QString url = "opc.tcp://" + (address.contains("%1") ? address.arg(server.Port())
                                                                   : address + ":" + QString::number(server.Port()));
        QCOMPARE(client.findServers(url), 0);
        QCOMPARE(client.getEndpoints(url), 0);
        QCOMPARE(client.connectToServer(url, kNoneEndpoint, browse, OPCUAWrapper::Anonymous, {}, {}), 0);
        QSignalSpy lost(&client, &OPCUAWrapper::signalConnectionLost);
        QMap<int, QList<QString>> subscriptions;
        QCOMPARE(client.subscriptionTag({{"E.Sim.G.U16"}, {"E.Sim.G2.T2"}}, 100, subscriptions), 0);
        MonitorThread monitor(client);
        QTest::qWait(500);
        // The measure for a call after the loss: one the live server answers
        // (a device name that is taken).
        QElapsedTimer elapsed;
        elapsed.start();
        // The device name Sim is taken, so the server answers this call with a refusal; its time
        // is the yardstick.
        QVERIFY(!client.callAddNode({"E", "2", "Sim", "9", "1", "1", "125", "2000", "0"}));
        const qint64 answeredCallMs = elapsed.elapsed();

        elapsed.restart();
        server.Process().Signal(signal);
        QVERIFY2(WaitUntil([&] { return !client.connected; }, std::chrono::seconds(15)),
                 "the loss went unnoticed for 15 s");
        // Measured: 50 ms for a closed connection, 1.3 s for a frozen
        // server; the rest is room for a loaded machine.
        QVERIFY2(elapsed.elapsed() < 3000, qPrintable(QString::number(elapsed.elapsed())));
        elapsed.restart();
        QVERIFY(!client.callAddNode({"E", "2", "Late", "9", "1", "1", "125", "2000", "0"}));
        // It makes no round trip, so the service time-out never comes into it.
        const qint64 limitMs = std::max<qint64>(1000, 10 * answeredCallMs);
        QVERIFY2(elapsed.elapsed() < limitMs, qPrintable(QString("%1 ms, limit %2 ms").arg(elapsed.elapsed()).arg(limitMs)));
        monitor.stop();
        const qsizetype linesBefore = LogCapture::lines().size();
        QVERIFY(client.deleteSubscriptionTag());
        // Exactly one failure line for the subscription's removal after the loss; the second call
        // finds nothing left and answers false.
        QCOMPARE(LogCapture::lines().mid(linesBefore).filter("Не удалось создать запрос на отмену подписки").size(), 1);
        QVERIFY(!client.deleteSubscriptionTag());
        // Disconnecting a lost connection answers 1, and the loss was signalled exactly once.
        QCOMPARE(client.disconnectToServer(), 1);
        QCOMPARE(lost.count(), 1);
    }

    // A call the server answers after more than the liveness read's time-out
    // is no loss: the read sent just before the call is answered as late.
    void lateAnswerToACallIsNoLoss()
    {
        const QString url = EndpointUrl(*m_Plain);
        OPCUAWrapper client;
        QCOMPARE(client.findServers(url), 0);
        QCOMPARE(client.getEndpoints(url), 0);
        WireTap tap(m_Plain->Port());
        const QString tapUrl = QString("opc.tcp://127.0.0.1:%1").arg(tap.port());
        QCOMPARE(client.connectToServer(tapUrl, kNoneEndpoint, false, OPCUAWrapper::Anonymous, {}, {}), 0);
        QSignalSpy lost(&client, &OPCUAWrapper::signalConnectionLost);

        // The idle client's next read is the first answer held.
        tap.delayAnswers(std::chrono::milliseconds(2000));
        // Waits until the tap holds an answer, which the idle client's next read produces.
        QVERIFY2(WaitUntil([&] { return tap.answerDelayed(); }, std::chrono::seconds(2)), "no liveness read");
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(client.callMethodStartStopExchange());
        // The call's own answer is held in the same 2 s window, so it takes over a second.
        QVERIFY2(elapsed.elapsed() > 1000, qPrintable(QString::number(elapsed.elapsed())));
        QTest::qWait(1000);
        QCOMPARE(lost.count(), 0);
        QVERIFY(client.connected);
        // The connection still works once answers flow again.
        QVERIFY(client.callMethodStartStopExchange());
    }

    // The session would time out after 3 s without the client's keep-alive.
    // The process-wide client stays connected: the application's end closes
    // it.
    void idleSessionStaysOpen()
    {
        OPCUAWrapper& client = *OPCUAWrapper::GetInstance();
        // 3 s set before connecting; 7 s idle covers more than two such spans.
        client.setSessionTimeout(3000);
        QCOMPARE(ConnectAnonymous(client, *m_Plain), 0);
        QTest::qWait(7000);
        QVERIFY(client.connected);
        // A method call still succeeds on the idle session.
        QVERIFY(client.callMethodStartStopExchange());
    }
};

CONFIGURATOR_TEST_MAIN(OPCUAWrapperTest)
#include "opcuawrapper_test.moc"
