// The window's server commands against the server program: start with the
// start dialog, the automatic connection, the output, stop, a server that
// ends at once, refused starts and closing the window.
#include "bounded_wait.h"
#include "configsections.h"
#include "configtext.h"
#include "configurator_test.h"
#include "filled_configuration.h"
#include "mainwindow.h"
#include "message_capture.h"
#include "opcuawrapper.h"
#include "read_file.h"
#include "scripted_prompt.h"
#include "searchopcuaserver.h"
#include "server/app/server_fixture.h"
#include "server/app/test_pki.h"
#include "sizewarning.h"
#include "support/loopback.h"
#include "texts.h"
#include "window_helpers.h"
#include "widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBrowser>

#include <csignal>

using namespace WindowHelpers;

namespace {

using Button = QMessageBox::StandardButton;

const QString kPlant = EXAMPLES "/plant.csv";
// Fast enough for tests; the server comes up within a few hundred ms.
const AutoConnectTiming kQuickTiming {300, 200, 10};

// What the start dialog is filled with; authentication is the radio
// button's name after "radioButton_".
struct StartValues {
    QString config;
    uint16_t port = 0;
    QString authentication = "anonimus";
    QString certificate, key, trust;
};

// Fills the start dialog as a person would, level "info", and presses OK.
ScriptedPrompt::DialogScript StartDialog(const StartValues& values)
{
    return [values](QDialog& dialog) {
        FindWidget<QLineEdit>(dialog, "cfgPathEdit")->setText(values.config);
        FindWidget<QSpinBox>(dialog, "portBox")->setValue(values.port);
        FindWidget<QComboBox>(dialog, "logLevelBox")->setCurrentIndex(4);
        FindWidget<QRadioButton>(dialog, qPrintable("radioButton_" + values.authentication))->setChecked(true);
        FindWidget<QLineEdit>(dialog, "certFileEdit")->setText(values.certificate);
        FindWidget<QLineEdit>(dialog, "keyFileEdit")->setText(values.key);
        FindWidget<QLineEdit>(dialog, "clientCertEdit")->setText(values.trust);
        FindWidget<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    };
}

QStringList CommandLine(qint64 pid)
{
    QStringList arguments = QString::fromUtf8(ReadWholeFile(QString("/proc/%1/cmdline").arg(pid))).split(QChar(0));
    arguments.removeLast(); // after the last terminator
    return arguments;
}

std::wstring StoredText(const QString& path)
{
    std::wstring text;
    ReadConfigText(path.toStdString(), text);
    return text;
}

// A window with scripted boxes, the server program and a configuration it
// loads ("plant.cfg", its stored port 4840) in a folder of its own.
struct ServerWindow {
    // Members are initialised in declaration order, so folder must stay above config, whose
    // initialiser calls folder.filePath. In reverse, members are destroyed bottom up, so window
    // goes before prompt and folder.
    QTemporaryDir folder;
    QString config = folder.filePath("plant.cfg");
    // Every test starts its server on this free port rather than on the 4840 stored in the file,
    // so the checks can tell the dialog's port from the stored one.
    uint16_t port = FreeTcpPort();
    ScriptedPrompt prompt;
    MainWindow window;

    // Every test uses kQuickTiming unless it passes its own. serverIgnoringSigtermIsKilled passes
    // {10, 10, 1}, and serverThatEndsAtOnceIsReported passes a default-constructed timing.
    explicit ServerWindow(const AutoConnectTiming& timing = kQuickTiming)
    {
        window.setServerProgram(SERVER_PROGRAM);
        window.setAutoConnectTiming(timing);
        // The configuration is written after the window exists, and the window is not yet told to
        // open it; a start from the dialog opens it (see the configurationPath check in
        // startAndStop).
        WriteServerConfig(config.toStdString(), kEmulatedTable, 4840);
    }

    // Only config and port are filled in. Authentication stays "anonimus" and the certificate
    // fields stay empty, so a plain start asks for an anonymous server without certificates.
    StartValues values() const
    {
        StartValues values;
        values.config = config;
        values.port = port;
        return values;
    }
    // Start values with a server certificate, its key and a trust folder
    // made in the test's folder; false when they cannot be made.
    bool withCertificates(StartValues& values) const
    {
        // QDir::mkdir returns false when the folder already exists, so this can succeed only once
        // per ServerWindow. The paths set below are the names the tests expect MakeCertificate to
        // produce for "server".
        if (!MakeCertificate(folder.path().toStdString(), "server", kServerUri) || !QDir(folder.path()).mkdir("trust"))
            return false;
        values.certificate = folder.filePath("server.der");
        values.key = folder.filePath("server.key.pem");
        values.trust = folder.filePath("trust");
        return true;
    }
    // Dereferenced without a check, so the window must own a QProcess. It does even before any
    // start, since refused starts compare its processId() with 0.
    QProcess& process() { return *window.findChild<QProcess*>(); }
    // Reads the first QLabel found in the status bar; the status comparisons in every test go
    // through this text.
    QString status() { return window.statusBar()->findChild<QLabel*>()->text(); }

    void start(const StartValues& values)
    {
        // The script must be queued before the trigger, because the action opens the start dialog
        // from inside trigger(). The checks that callers make right afterwards rely on trigger()
        // returning only after the start was handled.
        prompt.dialogs.enqueue(StartDialog(values));
        Action(window, "run_server_action")->trigger();
    }

    // Whether a start from the dialog left the server running.
    bool startRunning()
    {
        start(values());
        // Checked at once, with no wait. A server that refused its input may already have ended,
        // so false covers both "not started" and "ended at once".
        return process().state() == QProcess::Running;
    }

    // The text of the output dialog, opened through its command.
    QString shownOutput()
    {
        // shown is captured by reference, which holds only because the dialog runs inside
        // trigger() below. If no dialog opens, the empty string comes back.
        QString shown;
        prompt.dialogs.enqueue([&shown](QDialog& dialog) {
            shown = FindWidget<QTextBrowser>(dialog, "textBrowser")->toPlainText();
            dialog.accept();
            return int(QDialog::Accepted);
        });
        Action(window, "showOutput_action")->trigger();
        return shown;
    }

    // Marks the tree changed: a plain table was imported.
    void change()
    {
        // The second argument true makes the window import the plain table. A failing QVERIFY in
        // this helper returns from change() only, and the calling test goes on.
        window.openConfiguration(kPlant, true);
        QVERIFY(window.isModified());
    }
};

} // namespace

class MainWindowServerTest : public QObject {
    Q_OBJECT

private slots:
    // Rows: "authentication" is the radio button suffix and "certificates" adds the test's
    // certificate files. "connected" is whether the window connects to its own server by itself;
    // with login and password it does not, and it tells the person so instead.
    void startAndStop_data()
    {
        QTest::addColumn<QString>("authentication");
        QTest::addColumn<bool>("certificates");
        QTest::addColumn<bool>("connected");

        QTest::newRow("anonymous") << "anonimus" << false << true;
        QTest::newRow("anonymous with certificates") << "anonimus" << true << true;
        QTest::newRow("login and password: no automatic connection") << "authLoginPassword" << true << false;
    }

    // Starts the server from the dialog, checks the process, its arguments, the saved start
    // options, the connection, the status, the log and the output. It then stops the server and
    // stops it a second time.
    void startAndStop()
    {
        QFETCH(QString, authentication);
        QFETCH(bool, certificates);
        QFETCH(bool, connected);
        MessageCapture log;
        ServerWindow scripted;
        StartValues values = scripted.values();
        values.authentication = authentication;
        if (certificates)
            QVERIFY(scripted.withCertificates(values));
        scripted.start(values);

        QProcess& process = scripted.process();
        // No wait is needed here: the server must be running as soon as the start command returns.
        QCOMPARE(process.state(), QProcess::Running);
        // The fifth argument of the server is "true" only for "anonimus". For "authLoginPassword"
        // it is "false", even though certificates are given.
        const QString anonymous = authentication == "anonimus" ? "true" : "false";
        // Empty certificate, key and trust strings still take their three places as empty
        // arguments. For the plain anonymous row the list ends in three "" entries.
        QCOMPARE(CommandLine(process.processId()),
                 (QStringList {SERVER_PROGRAM, values.config, QString::number(values.port), "info", anonymous,
                               values.certificate, values.key, values.trust}));
        // The same values without program and config, as std::string. The section built from them
        // must appear verbatim in the stored wide text of the chosen file.
        const StartOptions stored {std::to_string(values.port), "info", anonymous.toStdString(),
                                   values.certificate.toStdString(), values.key.toStdString(),
                                   values.trust.toStdString()};
        QVERIFY(StoredText(values.config).find(StartOptionsSectionText(stored)) != std::wstring::npos);
        // Both the window's own flag and the wrapper singleton's atomic flag must agree with the
        // row.
        QCOMPARE(scripted.window.isClientConnected(), connected);
        QCOMPARE(OPCUAWrapper::GetInstance()->connected.load(), connected);
        QCOMPARE(scripted.prompt.textsOf("inform").contains(Texts::AutoConnectSkipped), !connected);
        QCOMPARE(scripted.status(), QString(Texts::ServerRunningStatus));
        // Exactly one log line mentions the start, and it quotes the configuration path.
        QCOMPARE(log.containing(Texts::ServerStartedLine),
                 QStringList {QString("Info: %1\"%2\"").arg(Texts::ServerStartedLine, values.config)});
        QCOMPARE(log.containing(Texts::ClientAutoConnected).size(), connected ? 1 : 0);
        // The chosen file became the open one.
        QCOMPARE(scripted.window.configurationPath(), values.config);
        QVERIFY(TreeItem(scripted.window, "Каналы/E"));

        // Without an automatic connection nothing waits for the server's
        // first lines before this: they are awaited here.
        QString output;
        // Each retry opens the output dialog anew through its command. The output collected so far
        // is the failure message if "info" does not appear within 20 s.
        QTRY_VERIFY2_WITH_TIMEOUT((output = scripted.shownOutput()).contains("info"), qPrintable(output), 20000);
        // The shown text carries no ESC character, so terminal escape sequences from the server do
        // not reach the dialog.
        QVERIFY(!output.contains(QChar(0x1B)));

        // Stopped while it still starts, the server would end with status 1.
        QVERIFY(WaitListening(values.port, 20000));
        Action(scripted.window, "stop_server_action")->trigger();
        // The stop command returns only after the process ended, so state and exit code are
        // checked without waiting.
        QCOMPARE(scripted.prompt.textsOf("inform").last(), QString(Texts::ServerStopped));
        QCOMPARE(process.state(), QProcess::NotRunning);
        // Ended by SIGTERM: the server's clean shutdown exits with 0.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!OPCUAWrapper::GetInstance()->connected);
        QVERIFY(!scripted.window.isClientConnected());
        QCOMPARE(scripted.status(), QString(Texts::ServerStoppedStatus));
        // Nothing was warned about during the whole normal run.
        QCOMPARE(scripted.prompt.textsOf("warn"), QStringList());

        // With the server stopped, opening the output and then stopping again each add one
        // warning, in this order, to the empty list checked before.
        scripted.shownOutput();
        Action(scripted.window, "stop_server_action")->trigger();
        QCOMPARE(scripted.prompt.textsOf("warn"),
                 (QStringList {Texts::ServerNotRunningNow, Texts::ServerAlreadyStopped}));
    }

    void serverEndingWhileMonitoring_data()
    {
        // The server is killed outright or asked to end; either way the window must notice on its
        // own.
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << SIGKILL;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    // Ended from outside: the monitored values say the connection is gone.
    void serverEndingWhileMonitoring()
    {
        QFETCH(int, signal);
        ServerWindow scripted;
        QVERIFY(scripted.startRunning());
        QVERIFY(scripted.window.isClientConnected());
        Select(scripted.window, "Каналы/E/Sim/G");
        Action(scripted.window, "monitoring_action")->trigger();
        // The emulated table gives tag T the value 7 with quality Good once monitoring runs.
        QTRY_COMPARE_WITH_TIMEOUT(Monitored(scripted.window, "T"), (QStringList {"7", "Good"}), 10000);

        ::kill(pid_t(scripted.process().processId()), signal);
        QTRY_COMPARE_WITH_TIMEOUT(scripted.process().state(), QProcess::NotRunning, 10000);
        // Exactly one warning reports the end, whichever signal ended the server.
        QCOMPARE(scripted.prompt.textsOf("warn").size(), 1);
        QCOMPARE(scripted.status().trimmed(), QString(Texts::ServerNotRunning));
        QTest::qWait(150); // a refresh of the view
        // After the end, the value column is blank and the quality shows the lost-connection text
        // instead of the last good reading.
        QCOMPARE(Monitored(scripted.window, "T"), (QStringList {"", Texts::QualityConnectionLost}));
        scripted.window.resize(1100, 600);
        // Saves a picture of the window in this state at a fixed size.
        Grab(scripted.window, "mainwindow_server_ended_while_monitoring.png");
        QVERIFY(!scripted.window.isClientConnected());
        // Editing commands are offered again, since monitoring no longer holds the tree.
        QVERIFY(Action(scripted.window, "add_tag_action")->isEnabled());
    }

    void startWhileConnectedByHand_data()
    {
        // leftWithEscape picks a search dialog script that connects and then leaves with Escape.
        // That opens a session the window does not use, as the isClientConnected check below
        // shows.
        QTest::addColumn<bool>("leftWithEscape");
        QTest::addColumn<QString>("authentication");
        QTest::addColumn<bool>("connected");
        QTest::newRow("anonymous: the new server's connection") << false << "anonimus" << true;
        QTest::newRow("login and password: no connection") << false << "authLoginPassword" << false;
        QTest::newRow("session left by a dialog, anonymous") << true << "anonimus" << true;
        QTest::newRow("session left by a dialog, login and password") << true << "authLoginPassword" << false;
    }

    // A start ends the connection made by hand, monitoring first, and a
    // session a search dialog left open without the window using it; what
    // the window uses afterwards is the automatic connection or nothing.
    void startWhileConnectedByHand()
    {
        QFETCH(bool, leftWithEscape);
        QFETCH(QString, authentication);
        QFETCH(bool, connected);
        MessageCapture log;
        ServerWindow scripted;
        MainWindow& window = scripted.window;
        // A second server, independent of the window, to which the test connects by hand.
        ServerRun other;
        QVERIFY2(other.Start(kEmulatedTable), other.Output().c_str());
        // openConfiguration returns 0 on success. Here the file is opened without the second flag
        // that change() uses.
        QCOMPARE(window.openConfiguration(scripted.config, false), 0);
        const QString otherUrl = QString::fromStdString(other.Endpoint());
        scripted.prompt.dialogs.enqueue(leftWithEscape ? ConnectThenEscapeScript(otherUrl) : ConnectScript(otherUrl));
        Action(window, "action")->trigger();
        QVERIFY(OPCUAWrapper::GetInstance()->connected);
        QCOMPARE(window.isClientConnected(), !leftWithEscape);
        if (!leftWithEscape) {
            Select(window, "Каналы/E/Sim/G");
            Action(window, "monitoring_action")->trigger();
            // Monitoring runs only when the window uses the hand-made connection; a session left
            // by Escape is not used by the window.
            COMPARE_WITHIN(Monitored(window, "T"), (QStringList {"7", "Good"}), 10000);
        }

        StartValues values = scripted.values();
        values.authentication = authentication;
        // Every row starts with certificates, so the rows differ only in authentication and in how
        // the earlier session was left.
        QVERIFY(scripted.withCertificates(values));
        scripted.start(values);
        QCOMPARE(scripted.process().state(), QProcess::Running);
        QCOMPARE(window.isClientConnected(), connected);
        QCOMPARE(OPCUAWrapper::GetInstance()->connected.load(), connected);
        QCOMPARE(log.containing(Texts::ClientAutoConnected).size(), connected ? 1 : 0);
        // The connect command is enabled again, which shows that the start turned monitoring off.
        QVERIFY(Action(window, "action")->isEnabled()); // monitoring is off

        // The connect command offers what the new connection found: nothing.
        QStringList handedServers {"none handed"};
        scripted.prompt.dialogs.enqueue([&handedServers](QDialog& dialog) {
            // listServers is what the window handed the dialog, taken before the dialog is
            // rejected.
            handedServers = qobject_cast<SearchOPCUAServer*>(&dialog)->listServers;
            dialog.reject();
            return int(QDialog::Rejected);
        });
        Action(window, "action")->trigger();
        QCOMPARE(handedServers, QStringList());

        // Clearing the recorded calls limits the warnings checked below to the monitoring attempt.
        scripted.prompt.calls.clear();
        Select(window, "Каналы/E/Sim/G");
        QVERIFY(Action(window, "add_tag_action")->isEnabled());
        Action(window, "monitoring_action")->trigger();
        if (connected) {
            COMPARE_WITHIN(Monitored(window, "T"), (QStringList {"7", "Good"}), 10000);
            // The second trigger switches monitoring off again after the value was seen.
            Action(window, "monitoring_action")->trigger();
        }
        QCOMPARE(scripted.prompt.textsOf("warn"),
                 connected ? QStringList() : QStringList {Texts::NoConnectedServers});
    }

    // SIGKILL after the grace period; the stop is reported as any other.
    void serverIgnoringSigtermIsKilled()
    {
        ServerWindow scripted(AutoConnectTiming {10, 10, 1});
        const QString program = scripted.folder.filePath("stubborn");
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // trap '' sets SIGTERM to ignored, and an ignored signal stays ignored across exec. So
        // sleep itself ignores the window's SIGTERM and only SIGKILL ends it.
        script.write("#!/bin/sh\ntrap '' TERM\nexec sleep 600\n");
        script.close();
        // QProcess can start the script only with the execute bit set for the owner.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        scripted.window.setServerProgram(program);
        QVERIFY(scripted.startRunning());
        // Whatever the automatic connection to this fake server reported is dropped, so only the
        // stop's messages are checked.
        scripted.prompt.calls.clear();

        QElapsedTimer elapsed;
        elapsed.start();
        Action(scripted.window, "stop_server_action")->trigger();
        QCOMPARE(scripted.process().state(), QProcess::NotRunning);
        // Ended by SIGKILL, QProcess reports a crash exit. The window must still report an
        // ordinary stop.
        QCOMPARE(scripted.process().exitStatus(), QProcess::CrashExit);
        // Checks 4 s as the lower bound, under the 5 s grace period; the elapsed time is printed
        // on failure.
        QVERIFY2(elapsed.elapsed() >= 4000, qPrintable(QString::number(elapsed.elapsed()))); // 5 s of grace
        QCOMPARE(scripted.prompt.textsOf("inform"), QStringList {Texts::ServerStopped});
        QCOMPARE(scripted.prompt.textsOf("warn"), QStringList());
        QCOMPARE(scripted.status(), QString(Texts::ServerStoppedStatus));
    }

    // The server refuses what it was given and ends at once: the person is
    // told at once with its exit code and its last words, never "started".
    void serverThatEndsAtOnceIsReported_data()
    {
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("lastWords");
        // lastWords is text the server prints before ending. It must appear in the warning
        // together with exit code 1.
        QTest::newRow("refused file") << false << "Failed call Load";
        QTest::newRow("port taken") << true << "is in use";
    }

    void serverThatEndsAtOnceIsReported()
    {
        QFETCH(bool, portTaken);
        QFETCH(QString, lastWords);
        MessageCapture log;
        // The real waits: the end of the server cuts them short.
        ServerWindow scripted(AutoConnectTiming {});
        // The second server uses the window's chosen port. It is started only in the "port taken"
        // row, so there the window's server finds the port busy.
        ServerRun other(scripted.port);
        if (portTaken)
            QVERIFY(other.Start(kEmulatedTable));
        else
            QVERIFY(WriteServerConfig(scripted.config.toStdString(), "CHANNEL;1;2\n;X;nonsense\n", 4840));

        QElapsedTimer elapsed;
        elapsed.start();
        scripted.start(scripted.values());
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));

        QCOMPARE(scripted.process().state(), QProcess::NotRunning);
        const QStringList warnings = scripted.prompt.textsOf("warn");
        QCOMPARE(warnings.size(), 1);
        // ServerExited is filled with exit code "1" and empty last words, then cut at its first
        // newline. The warning must begin with that first line, and the server's words follow
        // later in it.
        QVERIFY2(warnings[0].startsWith(QString(Texts::ServerExited).arg("1", QString()).section('\n', 0, 0)),
                 qPrintable(warnings[0]));
        QVERIFY2(warnings[0].contains(lastWords), qPrintable(warnings[0]));
        QCOMPARE(scripted.status(), QString(Texts::ServerStoppedStatus));
        QVERIFY(!scripted.window.isClientConnected());
        QCOMPARE(log.containing(Texts::ServerStartedLine), QStringList());
        // The log holds no start line and exactly one exit line with code 1.
        QCOMPARE(log.containing(QString(Texts::ServerExitedLine).arg(1)).size(), 1);
    }

    // Starts that stop before a process exists; the file stays as it was.
    void refusedStartRunsNothing_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("fileBytes");
        QTest::addColumn<QString>("warning");

        // A program path that does not exist, with the file left as written by ServerWindow.
        QTest::newRow("program missing") << "/nonexistent/server" << QByteArray() << Texts::ServerProgramMissing;
        // Not UTF-8: the start options cannot be put into it.
        QTest::newRow("options not written") << SERVER_PROGRAM << QByteArray("\xff\xfe\xfd")
                                             << Texts::StartOptionsNotSaved;
    }

    void refusedStartRunsNothing()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, fileBytes);
        QFETCH(QString, warning);
        ServerWindow scripted;
        // An empty byte array means the file written by the constructor is kept.
        if (!fileBytes.isEmpty()) {
            QFile file(scripted.config);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(fileBytes);
        }
        const QByteArray before = ReadWholeFile(scripted.config);
        scripted.window.setServerProgram(program);
        scripted.start(scripted.values());

        // Each warning text takes the configuration path through arg(), and exactly one warning
        // appears.
        QCOMPARE(scripted.prompt.textsOf("warn"), QStringList {warning.arg(scripted.config)});
        // processId() 0 shows that no process was ever started.
        QCOMPARE(scripted.process().processId(), 0);
        // The file must be byte for byte as it was before the start.
        QCOMPARE(ReadWholeFile(scripted.config), before);
    }

    // Start options that would take the file past the size limit: nothing
    // starts, the warning says how large the file would be, the file stays.
    void startOptionsPastTheSizeLimitStartNothing()
    {
        ServerWindow scripted;
        const StartValues values = scripted.values();
        // The section the start would add: the test's port, "info", anonymous, and no certificate,
        // key or trust.
        std::wstring section = StartOptionsSectionText({std::to_string(values.port), "info", "true", "", "", ""});
        ScrambleText(section);
        // Its size is counted in UTF-8 bytes, after ScrambleText, because the size limit is
        // counted in bytes.
        const std::size_t sectionBytes = EncodeUtf8(section).size();
        // The return value is taken as the size of the file with no filler. Filling with the limit
        // minus that size makes the file exactly kMaxConfigFileBytes long. For example, with a
        // 500-byte base the filler is the limit minus 500.
        const std::size_t emptyFiller = WriteFilledConfiguration(scripted.config, 0);
        WriteFilledConfiguration(scripted.config, kMaxConfigFileBytes - emptyFiller);
        const QByteArray before = ReadWholeFile(scripted.config);

        scripted.start(values);
        // The expected size is the limit plus the section's bytes, since the file already sits at
        // the limit.
        QCOMPARE(scripted.prompt.textsOf("warn"),
                 QStringList {QString(Texts::StartOptionsNotSaved).arg(scripted.config) + "\n"
                              + TooLargeWarning(kMaxConfigFileBytes + sectionBytes)});
        QCOMPARE(scripted.process().processId(), 0);
        QVERIFY(ReadWholeFile(scripted.config) == before);
    }

    // Saving first: "Отмена" or a save that did not happen ends the start.
    void startWithChanges_data()
    {
        // answer replies to the save question. saved says whether the save dialog returns a path
        // or is cancelled.
        QTest::addColumn<Button>("answer");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Отмена") << QMessageBox::Cancel << false;
        QTest::newRow("OK, save cancelled") << QMessageBox::Ok << false;
        QTest::newRow("OK, saved") << QMessageBox::Ok << true;
    }

    void startWithChanges()
    {
        QFETCH(Button, answer);
        QFETCH(bool, saved);
        ServerWindow scripted;
        scripted.change();
        scripted.prompt.answers.enqueue(answer);
        // An empty path stands for a cancelled save dialog. It is queued even for "Отмена", where
        // no save dialog opens.
        scripted.prompt.paths.enqueue(saved ? scripted.config : QString());
        QCOMPARE(scripted.startRunning(), saved);
        QCOMPARE(scripted.prompt.textsOf("ask"), QStringList {Texts::SaveBeforeStart});
        // "exec" is the start dialog, shown only when the save went through.
        QCOMPARE(scripted.prompt.textsOf("exec").size(), saved ? 1 : 0);
        QCOMPARE(scripted.window.isModified(), !saved);
    }

    void restartQuestion()
    {
        ServerWindow scripted;
        QVERIFY(scripted.startRunning());
        const qint64 first = scripted.process().processId();
        // No keeps the running server; the same process must still run, and no further start
        // dialog opens.
        scripted.prompt.answers.enqueue(QMessageBox::No);
        Action(scripted.window, "run_server_action")->trigger();
        QCOMPARE(scripted.process().processId(), first);
        QCOMPARE(scripted.prompt.textsOf("exec").size(), 1);

        // OK restarts: the old server is stopped, reported once as stopped, and the dialog queued
        // by startRunning starts a new process.
        scripted.prompt.answers.enqueue(QMessageBox::Ok);
        QVERIFY(scripted.startRunning());
        QVERIFY(scripted.process().processId() != first);
        QCOMPARE(scripted.prompt.textsOf("ask"), (QStringList {Texts::RestartServer, Texts::RestartServer}));
        QCOMPARE(scripted.prompt.textsOf("inform"), QStringList {Texts::ServerStopped});
    }

    // (server running, changes, "Выход" instead of the close button,
    // answers, save target) -> window closed, server still running, the
    // questions asked.
    void closing_data()
    {
        // Inputs are running, modified, exitAction, answers and saveTarget. Expected results are
        // closed, runningAfter and the ordered questions asked.
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("exitAction");
        QTest::addColumn<QList<Button>>("answers");
        QTest::addColumn<QString>("saveTarget");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("runningAfter");
        QTest::addColumn<QStringList>("questions");

        using B = QList<Button>;
        const QString stop = Texts::StopServerAndExit;
        const QString save = Texts::SaveChanges;
        QTest::newRow("nothing to ask") << false << false << false << B {} << "" << true << false << QStringList {};
        QTest::newRow("changes, Отмена") << false << true << false << B {QMessageBox::Cancel} << "" << false
                                         << false << QStringList {save};
        QTest::newRow("changes, Нет") << false << true << false << B {QMessageBox::No} << "" << true << false
                                      << QStringList {save};
        QTest::newRow("changes, OK, saved") << false << true << false << B {QMessageBox::Ok} << "saved.cfg" << true
                                            << false << QStringList {save};
        QTest::newRow("changes, OK, save cancelled") << false << true << false << B {QMessageBox::Ok} << "" << false
                                                     << false << QStringList {save};
        // The target lies below the regular file plant.cfg, so the path cannot be created and the
        // save fails.
        QTest::newRow("changes, OK, save fails") << false << true << false << B {QMessageBox::Ok}
                                                 << "plant.cfg/below-a-file.cfg" << false << false
                                                 << QStringList {save};
        QTest::newRow("server, Отмена") << true << false << false << B {QMessageBox::Cancel} << "" << false << true
                                        << QStringList {stop};
        QTest::newRow("server, OK") << true << false << false << B {QMessageBox::Ok} << "" << true << false
                                    << QStringList {stop};
        // The stop question comes first. OK stops the server, then Отмена on the save question
        // keeps the window open, though the server has already ended.
        QTest::newRow("server and changes, OK, Отмена")
            << true << true << false << B {QMessageBox::Ok, QMessageBox::Cancel} << "" << false << false
            << QStringList {stop, save};
        QTest::newRow("Выход, server, OK") << true << false << true << B {QMessageBox::Ok} << "" << true << false
                                           << QStringList {stop};
        QTest::newRow("Выход, server, Отмена") << true << false << true << B {QMessageBox::Cancel} << "" << false
                                               << true << QStringList {stop};
        QTest::newRow("Выход, server and changes, OK, Нет")
            << true << true << true << B {QMessageBox::Ok, QMessageBox::No} << "" << true << false
            << QStringList {stop, save};
    }

    void closing()
    {
        QFETCH(bool, running);
        QFETCH(bool, modified);
        QFETCH(bool, exitAction);
        QFETCH(QList<Button>, answers);
        QFETCH(QString, saveTarget);
        QFETCH(bool, closed);
        QFETCH(bool, runningAfter);
        QFETCH(QStringList, questions);
        ServerWindow scripted;
        MainWindow& window = scripted.window;
        if (running)
            QVERIFY(scripted.startRunning());
        if (modified)
            scripted.change();
        window.show();
        // All answers go in at once, in the order the questions are expected.
        scripted.prompt.answers.append(answers);
        // One save path is queued; an empty target becomes an empty path, which cancels the save
        // dialog if it opens.
        scripted.prompt.paths.enqueue(saveTarget.isEmpty() ? QString() : scripted.folder.filePath(saveTarget));
        if (exitAction)
            Action(window, "close_action")->trigger();
        else
            window.close();

        // Closing succeeded exactly when the window is no longer visible.
        QCOMPARE(!window.isVisible(), closed);
        QCOMPARE(scripted.process().state() == QProcess::Running, runningAfter);
        QCOMPARE(scripted.prompt.textsOf("ask"), questions);
        // A close that was refused keeps the unsaved changes.
        if (!closed && modified)
            QVERIFY(window.isModified());
        // A server stopped by closing ends with exit code 0, as with the stop command.
        if (running && !runningAfter)
            QCOMPARE(scripted.process().exitCode(), 0);
        // After a close, no connection remains in the wrapper singleton.
        if (closed)
            QVERIFY(!OPCUAWrapper::GetInstance()->connected);
    }
};

CONFIGURATOR_TEST_MAIN(MainWindowServerTest)
#include "mainwindow_server_test.moc"
