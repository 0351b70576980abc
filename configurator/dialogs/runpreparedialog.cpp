/*
 * Prepares a server start by gathering seven start values. It checks that the configuration file
 * can be read, that the options pass IsValidStartOptions and that the access chosen has the
 * certificate files it needs. After these checks, OK starts the server and Save writes the values
 * into the file. OK also copies the server certificate into the trust folder and signals the three
 * paths before closing; the accepted slot then records the values in startParameters. The
 * anonymous helpers read files whole, compare them before replacing, and turn the string list into
 * StartOptions by the StartValue positions.
 */
#include "runpreparedialog.h"
#include "ui_runpreparedialog.h"

#include "configsections.h"
#include "configtext.h"
#include "prompt.h"
#include "setupdialogs.h"
#include "sizewarning.h"
#include "texts.h"
#include "warnandlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSaveFile>

#include <string>

namespace {

// These are the positions in the list that currentValues builds and startParameters holds.
// OptionsOf reads by them, and StartValueCount is their number, seven.
enum StartValue { ConfigFile, Port, LogLevel, Anonymous, CertFile, KeyFile, TrustFolder, StartValueCount };

bool IsReadableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

bool ReadWhole(const QString& path, QByteArray& bytes, QString& reason)
{
    QFile file(path);
    // On failure the reason is the file's own error text, which ends up in the copy-failure
    // warning.
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    bytes = file.readAll();
    return true;
}

// Puts a copy of `source` at `target` unless the same bytes already stand
// there; an older file of that name is replaced whole (temporary file and
// rename), never left half written.
bool CopyReplacingChanged(const QString& source, const QString& target, QString& reason)
{
    QByteArray wanted;
    if (!ReadWhole(source, wanted, reason))
        return false;
    QFile present(target);
    // A target that cannot be opened, an absent one for example, just fails the comparison and
    // falls through to the write. Equal bytes leave the target untouched.
    if (present.open(QIODevice::ReadOnly) && present.readAll() == wanted)
        return true;
    // Closed before QSaveFile renames its temporary file over the same path.
    present.close();
    QSaveFile copy(target);
    // Every byte must be written and commit must rename the temporary file into place. On any
    // failure the old target stays as it was.
    if (copy.open(QIODevice::WriteOnly) && copy.write(wanted) == wanted.size() && copy.commit())
        return true;
    reason = copy.errorString();
    return false;
}

// Why the server could not read the configuration file; empty when it can.
// A folder or anything else that is not a regular file is refused too: Save
// would put a file holding the start options alone in its place.
QString ConfigurationRefusal(const QString& path)
{
    std::string bytes;
    int error = 0;
    const ReadResult read = ReadFileBytes(path.toStdString(), bytes, error);
    // The bytes hold the whole file and are wiped before any return, whatever the result. Only the
    // result and the error number are kept.
    WipeSecret(bytes); // the users' passwords
    if (read == ReadResult::Ok)
        return {};
    if (read == ReadResult::NotFound)
        return Texts::ConfigFileNotFound;
    // Any other failure puts the reason into the unreadable-file warning, described from the read
    // result and the system error number.
    return QString(Texts::ConfigFileUnreadable).arg(QString::fromStdString(ReadFailureInRussian(read, error)));
}

StartOptions OptionsOf(const QList<QString>& parameters)
{
    StartOptions options;
    // QList::value gives an empty string for a missing position, so a short list yields empty
    // options rather than an out-of-range read. Position 0, the configuration file, is not part of
    // the options.
    options.port = parameters.value(Port).toStdString();
    options.log = parameters.value(LogLevel).toStdString();
    options.allowAnonymous = parameters.value(Anonymous).toStdString();
    options.derFile = parameters.value(CertFile).toStdString();
    options.pemFile = parameters.value(KeyFile).toStdString();
    options.trustFolder = parameters.value(TrustFolder).toStdString();
    return options;
}

} // namespace

const QMap<int, QString>& logLevelMap()
{
    // The keys match the rows of the log level list. An index not in the map falls back to warning
    // in currentValues.
    static const QMap<int, QString> levels = {
        {0, "none"}, {1, "fatal"}, {2, "error"}, {3, "warning"}, {4, "info"}, {5, "debug"}, {6, "verbose"},
    };
    return levels;
}

RunPrepareDialog::RunPrepareDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::RunPrepareDialog>())
{
    ui->setupUi(this);
    // OK gets the start label and Cancel gets the configurator's label. The buttons are wired to
    // the overridden accept and reject, so the checks run before closing.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText("Запустить сервер");
    RelabelCancel(*ui->buttonBox);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &RunPrepareDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &RunPrepareDialog::reject);
}

RunPrepareDialog::~RunPrepareDialog() = default;

void RunPrepareDialog::Init(const QString& config, const QString& der, const QString& pem, const QString& trust)
{
    configPath = config;
    ui->cfgPathEdit->setText(config);
    // Every Init resets the port, the log level (index 3, warning in the map) and anonymous access
    // to these defaults. Only the four paths come from the caller.
    ui->portBox->setValue(4840);
    ui->logLevelBox->setCurrentIndex(3);
    ui->radioButton_anonimus->setChecked(true);
    ui->certFileEdit->setText(der);
    ui->keyFileEdit->setText(pem);
    ui->clientCertEdit->setText(trust);
}

SectionResult RunPrepareDialog::saveParametrsStartServer(const QList<QString>& parameters, std::size_t* fileBytes)
{
    // Being public and static, it checks the options itself and writes nothing when they are
    // refused, whatever list it is handed.
    const StartOptions options = OptionsOf(parameters);
    if (!IsValidStartOptions(options))
        return SectionResult::WriteFailed;
    return SaveStartOptions(parameters.value(ConfigFile).toStdString(), options, fileBytes);
}

QList<QString> RunPrepareDialog::currentValues() const
{
    return {
        ui->cfgPathEdit->text(),
        QString::number(ui->portBox->value()),
        logLevelMap().value(ui->logLevelBox->currentIndex(), "warning"),
        ui->radioButton_anonimus->isChecked() ? "true" : "false",
        ui->certFileEdit->text(),
        ui->keyFileEdit->text(),
        ui->clientCertEdit->text(),
    };
}

void RunPrepareDialog::collectStartParameters()
{
    startParameters = currentValues();
    // portText keeps the spin box's shown text, prefix and suffix included, next to the bare
    // number in the list.
    portText = ui->portBox->text();
}

bool RunPrepareDialog::hasCertificateAndKey() const
{
    return !ui->certFileEdit->text().isEmpty() && !ui->keyFileEdit->text().isEmpty();
}

bool RunPrepareDialog::checkValues()
{
    // The checks run in this order: file, options, access, certificate files. The first failure
    // warns and stops, so at most one warning shows.
    if (!checkConfigurationFile())
        return false;
    if (!IsValidStartOptions(OptionsOf(currentValues()))) {
        prompt().warn(this, Texts::TitleAttention, Texts::StartOptionRefused);
        return false;
    }
    return checkAuthentication() && checkCertificateFiles();
}

bool RunPrepareDialog::checkConfigurationFile()
{
    const QString config = ui->cfgPathEdit->text();
    if (config.isEmpty()) {
        prompt().warn(this, Texts::TitleError, Texts::ConfigPathEmpty);
        return false;
    }
    const QString refusal = ConfigurationRefusal(config);
    if (refusal.isEmpty())
        return true;
    prompt().warn(this, Texts::TitleAttention, refusal);
    return false;
}

bool RunPrepareDialog::checkAuthentication()
{
    // Certificate tokens need the certificate, the key and the trust folder all named.
    if (ui->radioButton_authCertificate->isChecked() &&
        (!hasCertificateAndKey() || ui->clientCertEdit->text().isEmpty())) {
        prompt().warn(this, Texts::TitleAttention, Texts::CertificateAuthIncomplete);
        return false;
    }
    // The server refuses to start with anonymous sessions off and nothing
    // to secure a password or a certificate token with.
    if (ui->radioButton_authLoginPassword->isChecked() && !hasCertificateAndKey()) {
        prompt().warn(this, Texts::TitleAttention, Texts::LoginPasswordNeedsCertificate);
        return false;
    }
    return true;
}

bool RunPrepareDialog::checkCertificateFiles()
{
    // Without both a certificate and a key there is nothing to check here. checkAuthentication has
    // already refused the certificate and login modes in that case.
    if (!hasCertificateAndKey())
        return true;
    const QString trust = ui->clientCertEdit->text();
    if (trust.isEmpty()) {
        prompt().warn(this, Texts::TitleAttention, Texts::TrustFolderEmpty);
        return false;
    }
    // The trust path must name an existing folder, so a plain file or a missing path is refused.
    if (!QFileInfo(trust).isDir()) {
        prompt().warn(this, Texts::TitleAttention, Texts::TrustFolderNotFolder);
        return false;
    }
    // The server stops at once on a certificate or key it cannot read.
    if (!IsReadableFile(ui->certFileEdit->text()) || !IsReadableFile(ui->keyFileEdit->text())) {
        prompt().warn(this, Texts::TitleAttention, Texts::CertificateFilesUnreadable);
        return false;
    }
    return true;
}

bool RunPrepareDialog::putCertificateIntoTrustFolder()
{
    const QString certificate = ui->certFileEdit->text();
    // The copy keeps the certificate's file name: for example, certificate /a/server.der and trust
    // folder /t give /t/server.der.
    const QString target = QString("%1/%2").arg(ui->clientCertEdit->text(), QFileInfo(certificate).fileName());
    QString reason;
    if (CopyReplacingChanged(certificate, target, reason))
        return true;
    prompt().warn(this, Texts::TitleError, QString(Texts::CertificateCopyFailed).arg(reason));
    return false;
}

void RunPrepareDialog::accept()
{
    if (!checkValues())
        return;
    // Without a certificate and key nothing is copied and no signal is sent, but the dialog still
    // accepts.
    if (hasCertificateAndKey()) {
        if (!putCertificateIntoTrustFolder())
            return;
        // Sent only after the copy succeeded and before the dialog closes, so receivers get it
        // before exec() returns.
        emit signalRunServer(ui->clientCertEdit->text(), ui->certFileEdit->text(), ui->keyFileEdit->text());
    }
    QDialog::accept();
}

void RunPrepareDialog::on_RunPrepareDialog_accepted()
{
    // Runs when QDialog::accept emits accepted, so startParameters and portText hold the checked
    // values once exec() returns.
    collectStartParameters();
}

void RunPrepareDialog::on_pushButton_save_clicked()
{
    if (!checkValues())
        return;
    // Save records the values too, so startParameters holds the last Save's values even if the
    // dialog is then cancelled.
    collectStartParameters();
    std::size_t fileBytes = 0;
    // TooLarge reports the file size through fileBytes, and that warning is also logged. Any other
    // result besides Ok gets the general failure warning.
    switch (saveParametrsStartServer(startParameters, &fileBytes)) {
    case SectionResult::Ok:
        prompt().inform(this, Texts::TitleAttention, Texts::StartOptionsSaved);
        break;
    case SectionResult::TooLarge:
        warnAndLog(this, Texts::TitleAttention, TooLargeWarning(fileBytes));
        break;
    default:
        prompt().warn(this, Texts::TitleAttention, Texts::StartOptionsSaveFailed);
    }
}

void RunPrepareDialog::on_cgfBrowseButton_clicked()
{
    // The configuration browse starts at the path Init received, not at the current folder.
    PutChoice(*ui->cfgPathEdit, prompt().openFile(this, Texts::OpenFileTitle, configPath, Texts::ConfigurationFilter));
}

void RunPrepareDialog::on_certFileButton_clicked()
{
    PutChoice(*ui->certFileEdit,
              prompt().openFile(this, Texts::OpenFileTitle, QDir::currentPath(), Texts::CertFileFilter));
}

void RunPrepareDialog::on_keyFileButton_clicked()
{
    PutChoice(*ui->keyFileEdit, prompt().openFile(this, Texts::OpenFileTitle, QDir::currentPath(), Texts::KeyFileFilter));
}

void RunPrepareDialog::on_clientCertButton_clicked()
{
    PutChoice(*ui->clientCertEdit, prompt().folder(this, Texts::OpenFolderTitle, QDir::currentPath()));
}
