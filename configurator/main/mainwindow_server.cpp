// The server program as a child process: starting it with its start options,
// the automatic connection after the start, its output, stopping it, and
// closing the window while it runs or while the tree has changes.

#include "mainwindow.h"

#include "logging.h"
#include "opcuawrapper.h"
#include "prompt.h"
#include "runpreparedialog.h"
#include "serveroutputdialog.h"
#include "sizewarning.h"
#include "texts.h"
#include "ui_mainwindow.h"
#include "warnandlog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QScopedValueRollback>

namespace {

constexpr int kStartWaitMs = 30000;
// The server shuts down cleanly on SIGTERM; SIGKILL only after this.
constexpr int kTerminateGraceMs = 5000;
constexpr int kKillWaitMs = 30000;
// Lines of output shown when the server ended by itself.
constexpr int kExitReportLines = 20;

// The start dialog's values, which are also the server's arguments.
enum StartParameter { ConfigFile, Port, LogLevel, AllowAnonymous, DerFile, PemFile, TrustFolder, ParameterCount };

bool Confirmed(QWidget* parent, const char* question)
{
    return prompt().ask(parent, Texts::TitleAttention, question, {}, QMessageBox::Ok | QMessageBox::Cancel,
                        QMessageBox::Cancel) == QMessageBox::Ok;
}

} // namespace

void MainWindow::setUpServerProcess()
{
    serverProgram = QCoreApplication::applicationDirPath() + "/server/server";
    serverProcess = new QProcess(this);
    // The server's errors are what the person needs to read most.
    serverProcess->setProcessChannelMode(QProcess::MergedChannels);
    connect(serverProcess, &QProcess::readyReadStandardOutput, this, &MainWindow::readServerOutput);
    connect(serverProcess, &QProcess::finished, this, &MainWindow::serverFinished);
}

bool MainWindow::serverRunning() const
{
    return serverProcess->state() != QProcess::NotRunning;
}

void MainWindow::on_run_server_action_triggered()
{
    if (!saveBeforeStart())
        return;
    if (serverRunning()) {
        if (prompt().ask(this, Texts::TitleAttention, Texts::RestartServer, {}, QMessageBox::Ok | QMessageBox::No,
                         QMessageBox::No) != QMessageBox::Ok)
            return;
        on_stop_server_action_triggered();
        if (serverRunning())
            return;
    }
    QList<QString> parameters;
    QString portText;
    if (!askStartParameters(parameters, portText) || !startServerProcess(parameters))
        return;
    connectAfterStart(parameters, portText);
    // A server that ended meanwhile was reported with its output.
    if (serverRunning())
        reportStarted(parameters);
}

// Unsaved changes are saved first: the server reads the file.
bool MainWindow::saveBeforeStart()
{
    if (!flagModified)
        return true;
    if (prompt().ask(this, Texts::TitleAttention, Texts::SaveBeforeStart, {}, QMessageBox::Ok | QMessageBox::Cancel,
                     QMessageBox::Ok) != QMessageBox::Ok)
        return false;
    on_save_action_triggered();
    return !flagModified;
}

bool MainWindow::askStartParameters(QList<QString>& parameters, QString& portText)
{
    RunPrepareDialog dialog;
    connect(&dialog, &RunPrepareDialog::signalRunServer, this, &MainWindow::slotRunServer);
    dialog.Init(configPath, derPath, pemPath, dirTrust);
    if (prompt().exec(dialog) != QDialog::Accepted || dialog.startParameters.size() != ParameterCount)
        return false;
    parameters = dialog.startParameters;
    portText = dialog.portText;
    return true;
}

void MainWindow::slotRunServer(QString trust, QString der, QString pem)
{
    dirTrust = trust;
    derPath = der;
    pemPath = pem;
}

// The server takes its options from the file, so they are written first;
// it runs without a shell, each value one argument.
bool MainWindow::startServerProcess(const QList<QString>& parameters)
{
    if (!QFileInfo(serverProgram).isFile()) {
        warnAndLog(this, Texts::TitleError, Texts::ServerProgramMissing);
        return false;
    }
    std::size_t fileBytes = 0;
    const SectionResult saved = RunPrepareDialog::saveParametrsStartServer(parameters, &fileBytes);
    if (saved != SectionResult::Ok) {
        QString warning = QString(Texts::StartOptionsNotSaved).arg(parameters[ConfigFile]);
        if (saved == SectionResult::TooLarge)
            warning += "\n" + TooLargeWarning(fileBytes);
        warnAndLog(this, Texts::TitleError, warning);
        return false;
    }
    dropConnectionForStart();
    serverMessages.clear();
    serverProcess->start(serverProgram, parameters, QIODevice::ReadWrite);
    if (!serverProcess->waitForStarted(kStartWaitMs)) {
        prompt().warn(this, Texts::TitleError, Texts::ServerStartFailed);
        qCWarning(logWarning) << Texts::ServerStartFailed << serverProcess->errorString();
        return false;
    }
    return true;
}

// Without anonymous access the anonymous connection would be refused: the
// person connects with a login or a certificate instead. Either way the
// server is given the first wait to come up or to fail.
void MainWindow::connectAfterStart(const QList<QString>& parameters, const QString& portText)
{
    if (parameters[AllowAnonymous] != QLatin1String("true")) {
        prompt().inform(this, Texts::TitleAttention, Texts::AutoConnectSkipped);
        serverProcess->waitForFinished(autoConnectTiming.firstWaitMs);
        return;
    }
    if (!serverRunning())
        return;
    opcuaWrapper = OPCUAWrapper::GetInstance();
    AutoConnect connection(*opcuaWrapper, autoConnectTiming);
    connection.setPathCerts(derPath, pemPath, dirTrust);
    pendingConnection = &connection;
    const int code = runBehindBusyDialog(AutoConnect::ConnectFailed, [&] {
        const int result =
            connection.run(portText, [this](const QString& text) { emit signalSetLabelProgressBar(text); });
        emit signalCloseProgressBar(result);
    });
    pendingConnection = nullptr;
    if (code == AutoConnect::Connected)
        useClient(opcuaWrapper);
}

// Another file chosen in the start dialog becomes the open one; the tree
// has no unsaved changes at this point (saveBeforeStart).
void MainWindow::reportStarted(const QList<QString>& parameters)
{
    const QString& path = parameters[ConfigFile];
    qCInfo(logInfo).nospace() << Texts::ServerStartedLine << path;
    statusLabel->setText(Texts::ServerRunningStatus);
    if (path != configPath)
        openConfiguration(path, false);
    if (flagClient)
        qCInfo(logInfo) << Texts::ClientAutoConnected;
}

void MainWindow::on_stop_server_action_triggered()
{
    if (!serverRunning()) {
        prompt().warn(this, Texts::TitleAttention, Texts::ServerAlreadyStopped);
        qCWarning(logWarning) << Texts::ServerAlreadyStoppedLine;
        return;
    }
    if (!shutDownServer()) {
        warnAndLog(this, Texts::TitleError, Texts::ServerStopFailed);
        return;
    }
    prompt().inform(this, Texts::TitleSuccess, Texts::ServerStopped);
    qCInfo(logInfo) << Texts::ServerStopped;
}

bool MainWindow::shutDownServer()
{
    switchMonitoringOff();
    disconnectClient();
    if (!endServerProcess())
        return false;
    dropClient();
    statusLabel->setText(Texts::ServerStoppedStatus);
    serverMessages.clear();
    return true;
}

bool MainWindow::endServerProcess()
{
    if (!serverRunning())
        return true;
    const QScopedValueRollback stopping(stoppingServer, true);
    serverProcess->terminate();
    if (!serverProcess->waitForFinished(kTerminateGraceMs)) {
        serverProcess->kill();
        serverProcess->waitForFinished(kKillWaitMs);
    }
    return !serverRunning();
}

// Whatever set the connection up, a session to a server that goes away is
// closed first. The disconnect waits in an event loop, where a lost
// connection may drop the window's client: the wrapper itself lives on.
void MainWindow::disconnectClient()
{
    OPCUAWrapper* const client = opcuaWrapper;
    if (!client)
        return;
    if (client->connected)
        client->disconnectToServer();
    client->autoConnectMode = false;
}

// The new server gets the window's connection from the automatic connection
// only: any earlier one ends, monitoring first. The automatic connection
// searches with the process-wide client, which a session left open in a
// search dialog would keep from searching.
void MainWindow::dropConnectionForStart()
{
    switchMonitoringOff();
    disconnectClient();
    dropClient();
    if (OPCUAWrapper* client = OPCUAWrapper::GetInstance(); client->connected)
        client->disconnectToServer();
    listServers.clear();
    listEndpoints.clear();
}

// The monitoring command switches monitoring off and waits for its worker.
void MainWindow::switchMonitoringOff()
{
    if (flagMonitoring)
        ui->monitoring_action->trigger();
}

// Output is read also after the process ended: its last words explain why.
void MainWindow::readServerOutput()
{
    serverMessages.append(serverProcess->readAll());
}

void MainWindow::serverFinished(int exitCode, QProcess::ExitStatus status)
{
    readServerOutput();
    if (pendingConnection)
        pendingConnection->cancel();
    if (stoppingServer)
        return;
    // A lost connection: the monitored values say so and the client goes
    // (once a switch of monitoring, whose worker uses it, has ended).
    slotConnectionLost();
    statusLabel->setText(Texts::ServerStoppedStatus);
    const QString lastLines = serverMessages.lastLines(kExitReportLines);
    if (status == QProcess::CrashExit) {
        qCWarning(logWarning) << Texts::ServerCrashedLine;
        prompt().warn(this, Texts::TitleError, QString(Texts::ServerCrashed).arg(lastLines));
        return;
    }
    qCWarning(logWarning) << QString(Texts::ServerExitedLine).arg(exitCode);
    prompt().warn(this, Texts::TitleError, QString(Texts::ServerExited).arg(QString::number(exitCode), lastLines));
}

void MainWindow::on_showOutput_action_triggered()
{
    if (!serverRunning()) {
        warnAndLog(this, Texts::TitleError, Texts::ServerNotRunningNow);
        return;
    }
    readServerOutput();
    ServerOutputDialog dialog;
    dialog.Init(serverMessages.text());
    prompt().exec(dialog);
}

// The close asks its questions itself.
void MainWindow::on_close_action_triggered()
{
    close();
}

// Accepted only when nothing would be lost: the server was ended (or the
// person chose to leave it), and the changes were saved or given up. While
// a client call waits on the GUI thread its caller is still on the stack:
// the close is refused until it returned.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if ((opcuaWrapper && opcuaWrapper->callInProgress()) || !stopServerBeforeClose() || !saveOrDropChanges()) {
        event->ignore();
        return;
    }
    switchMonitoringOff();
    disconnectClient();
    event->accept();
}

bool MainWindow::stopServerBeforeClose()
{
    if (!serverRunning())
        return true;
    if (!Confirmed(this, Texts::StopServerAndExit))
        return false;
    return shutDownServer() || Confirmed(this, Texts::StopFailedExit);
}
