// The main window's service commands: creating certificates, the users of
// the open configuration, the help viewer and the about box.

#include "mainwindow.h"

#include "aboutdialog.h"
#include "createcertificates.h"
#include "dialogaddusers.h"
#include "logging.h"
#include "prompt.h"
#include "texts.h"
#include "warnandlog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr char kGeneratorName[] = "generate_certificate";
constexpr char kHelpFileName[] = "zerar-idovod_avoziv.chm";
constexpr char kHelpViewer[] = "kchmviewer";
constexpr char kHelpViewerPackage[] = "kchmviewer";
// What a shell answers for a program it cannot run.
constexpr int kNotStarted = 127;
// A shell's status for a program ended by a signal: 128 + the signal.
constexpr int kSignalBase = 128;

// The generator's options in their command-line order, each with its key in
// the certificate settings.
constexpr const char* kGeneratorOptions[][2] = {
    {"-CN=", "common_name"},   {"-O=", "organization_name"}, {"-OU=", "organization_unit"},
    {"-ST=", "locality_name"}, {"-L=", "city_name"},         {"-C=", "country_name"},
    {"-DNS=", "domains"},      {"-IP=", "ip_adresses"},      {"-size=", "keySize"},
    {"-alg=", "algotirm"},     {"-val=", "validate"},        {"-der=", "outputCatalogCert"},
    {"-pem=", "outputCatalogKey"},
};

QString BesideProgram(const QString& chosen, const char* name)
{
    return chosen.isEmpty() ? QCoreApplication::applicationDirPath() + "/" + name : chosen;
}

// One argument per option, passed to the program as they are: no shell
// ever sees the values.
QStringList GeneratorArguments(const QMap<QString, QString>& settings)
{
    QStringList arguments;
    for (const auto& option : kGeneratorOptions)
        arguments << QString(option[0]) + settings.value(option[1]);
    return arguments;
}

// The status a shell would report: the exit code of a normal exit, 128 +
// the signal for a program that crashed, 127 when it did not start.
int ShellStatus(const QProcess& process)
{
    if (process.error() == QProcess::FailedToStart)
        return kNotStarted;
    if (process.exitStatus() == QProcess::CrashExit)
        return kSignalBase + process.exitCode();
    return process.exitCode();
}

// The generator's reason comes first; a usage text may follow it.
QString FirstLine(const QByteArray& output)
{
    const QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.first().trimmed();
}

void ReportHelpViewerEnd(int status)
{
    if (status != 0)
        warnAndLog(nullptr, Texts::TitleError, QString(Texts::HelpFailed).arg(status));
}

// A viewer that is not installed is named together with its package.
void ReportHelpViewerNotStarted()
{
    QString text = QString(Texts::HelpFailed).arg(kNotStarted);
    if (QStandardPaths::findExecutable(kHelpViewer).isEmpty())
        text += "\n" + QString(Texts::HelpViewerMissing).arg(kHelpViewer, kHelpViewerPackage);
    warnAndLog(nullptr, Texts::TitleError, text);
}

} // namespace

void MainWindow::setServicePaths(const QString& generator, const QString& helpFile)
{
    generatorProgram = generator;
    helpFilePath = helpFile;
}

void MainWindow::slotCreateCertificates(QMap<QString, QString> mapSettingsCert)
{
    // The generator writes an unencrypted key (the server takes no other),
    // so the passwords are not needed past the dialog.
    mapSettingsCert.remove("password");
    mapSettingsCert.remove("passwordRepeat");
    certSettings = mapSettingsCert;
}

void MainWindow::on_create_certiifcates_triggered()
{
    CreateCertificates dialog;
    connect(&dialog, &CreateCertificates::signalCreateCertificate, this, &MainWindow::slotCreateCertificates);
    if (prompt().exec(dialog) == QDialog::Accepted)
        runCertificateGenerator();
}

void MainWindow::runCertificateGenerator()
{
    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(BesideProgram(generatorProgram, kGeneratorName), GeneratorArguments(certSettings));
    generator.waitForFinished(-1);
    const int status = ShellStatus(generator);
    if (status == 0) {
        QString text = Texts::CertificatesCreated;
        if (certSettings.value("usePassword") == "true")
            text += "\n" + QString(Texts::CertificateKeyUnencrypted);
        qCInfo(logInfo()).noquote() << text;
        prompt().inform(this, Texts::TitleSuccess, text);
        return;
    }
    const QString reason = FirstLine(generator.readAll());
    QString text = QString(Texts::CertificatesFailed).arg(status);
    if (!reason.isEmpty())
        text += "\n" + reason;
    warnAndLog(this, Texts::TitleError, text);
}

void MainWindow::on_action_addUsers_triggered()
{
    if (configPath.isEmpty()) {
        prompt().warn(this, Texts::TitleAttention, Texts::NoConfigurationOpen);
        return;
    }
    DialogAddUsers dialog(configPath);
    prompt().exec(dialog);
}

// The viewer runs beside the window; its end is reported while the window
// exists. Viewers still open when the program ends are closed with it.
void MainWindow::on_action_help_triggered()
{
    const QString helpFile = BesideProgram(helpFilePath, kHelpFileName);
    if (!QFileInfo(helpFile).isFile()) {
        warnAndLog(nullptr, Texts::TitleError, QString(Texts::HelpFileMissing).arg(helpFile));
        return;
    }
    auto* viewer = new QProcess(QCoreApplication::instance());
    viewer->setStandardOutputFile(QProcess::nullDevice());
    viewer->setStandardErrorFile(QProcess::nullDevice());
    connect(viewer, &QProcess::finished, this, [viewer] { ReportHelpViewerEnd(ShellStatus(*viewer)); });
    connect(viewer, &QProcess::finished, viewer, &QObject::deleteLater);
    connect(viewer, &QProcess::errorOccurred, this, [](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ReportHelpViewerNotStarted();
    });
    connect(viewer, &QProcess::errorOccurred, viewer, [viewer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            viewer->deleteLater();
    });
    viewer->start(kHelpViewer, {helpFile});
}

void MainWindow::on_about_action_triggered()
{
    AboutDialog dialog;
    prompt().exec(dialog);
}
