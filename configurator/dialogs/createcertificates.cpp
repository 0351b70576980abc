/*
 * Collects a new server certificate's settings from the form into a string map and hands the map
 * out through signalCreateCertificate. OK fills the map, emits it with the passwords included and
 * then checks it. The passwords are dropped from the map on both paths, and the dialog closes only
 * when no check fails. The validity choice is sent as a day count from kValidityDays. Both output
 * folders can be picked through the prompt's folder chooser, starting at the current directory.
 */
#include "createcertificates.h"
#include "ui_createcertificates.h"

#include "serveridentity.h"
#include "prompt.h"
#include "setupdialogs.h"
#include "texts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

// Days of the validity list, by index.
constexpr int kValidityDays[] = {1, 7, 30, 365, 730, 1095, 1460, 1825, 3650, 7300};
constexpr int kCountryLength = 2;

// A certificate's country is a two-letter code (ISO 3166); it may be left out.
bool IsCountryCode(const QString& text)
{
    // The optional group lets an empty field pass, so the country may be left out; "ru" passes,
    // "R1" does not.
    static const QRegularExpression code("^([A-Za-z]{2})?$");
    return code.match(text).hasMatch();
}

} // namespace

CreateCertificates::CreateCertificates(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::CreateCertificates>())
{
    ui->setupUi(this);
    // The application URI is set to the fixed server value and later disabled, so the user cannot
    // change it.
    ui->lineEdit_appURI->setText(kServerApplicationUri);
    ui->lineEdit_common_name->setText("server@" + QSysInfo::machineHostName());
    ui->comboBox_keySize->setCurrentIndex(1);
    ui->comboBox_algoritm->setCurrentIndex(2);
    // Index 7 of kValidityDays, so 1825 days by default.
    ui->comboBox_validate->setCurrentIndex(7);
    // Called directly so that the password fields match the checkbox's initial state, which emits
    // no toggled signal.
    on_checkBox_usePassword_toggled(ui->checkBox_usePassword->isChecked());
    ui->lineEdit_appURI->setEnabled(false);
}

CreateCertificates::~CreateCertificates() = default;

void CreateCertificates::on_lineEdit_country_name_textChanged(const QString& text)
{
    // Example: a pasted "RUS" becomes "RU"; setText calls this slot again, and that call stops
    // because the text now has two characters.
    if (text.size() > kCountryLength)
        ui->lineEdit_country_name->setText(text.left(kCountryLength));
}

void CreateCertificates::on_checkBox_usePassword_toggled(bool checked)
{
    ui->lineEdit_password->setEnabled(checked);
    ui->lineEdit_passwordRepeat->setEnabled(checked);
}

void CreateCertificates::on_pushButton_fileDialogCert_clicked()
{
    PutChoice(*ui->lineEdit_outputCatalogCert, prompt().folder(this, Texts::OpenFolderTitle, QDir::currentPath()));
}

void CreateCertificates::on_pushButton_fileDialogKey_clicked()
{
    PutChoice(*ui->lineEdit_outputCatalogKey, prompt().folder(this, Texts::OpenFolderTitle, QDir::currentPath()));
}

void CreateCertificates::fillSettings()
{
    // keySize keeps only the combo text before its first space, and validate is the day count for
    // the chosen index, not the text shown.
    mapSettingsCert = {
        {"appURI", ui->lineEdit_appURI->text()},
        {"common_name", ui->lineEdit_common_name->text()},
        {"organization_name", ui->lineEdit_organization_name->text()},
        {"organization_unit", ui->lineEdit_organization_unit->text()},
        {"locality_name", ui->lineEdit_locality_name->text()},
        {"city_name", ui->lineEdit_city_name->text()},
        {"country_name", ui->lineEdit_country_name->text()},
        {"domains", ui->textEdit_domains->toPlainText()},
        {"ip_adresses", ui->textEdit_ip_adresses->toPlainText()},
        {"outputCatalogCert", ui->lineEdit_outputCatalogCert->text()},
        {"outputCatalogKey", ui->lineEdit_outputCatalogKey->text()},
        {"keySize", ui->comboBox_keySize->currentText().section(' ', 0, 0)},
        {"algotirm", ui->comboBox_algoritm->currentText()},
        {"validate", QString::number(kValidityDays[ui->comboBox_validate->currentIndex()])},
        {"password", ui->lineEdit_password->text()},
        {"passwordRepeat", ui->lineEdit_passwordRepeat->text()},
        {"usePassword", ui->checkBox_usePassword->isChecked() ? "true" : "false"},
    };
}

QString CreateCertificates::refusal() const
{
    // value() returns an empty string for a key the map lacks, so a missing key fails like an
    // empty field.
    const auto setting = [this](const char* key) { return mapSettingsCert.value(key); };
    if (setting("common_name").isEmpty())
        return Texts::CertNameEmpty;
    if (setting("organization_name").isEmpty())
        return Texts::CertOrganizationEmpty;
    if (!IsCountryCode(setting("country_name")))
        return Texts::CertCountryNotLatin;
    // Either address list is enough; each is taken as typed, with no per-line check.
    if (setting("domains").isEmpty() && setting("ip_adresses").isEmpty())
        return Texts::CertAddressesEmpty;
    if (setting("outputCatalogCert").isEmpty() || setting("outputCatalogKey").isEmpty())
        return Texts::CertFoldersEmpty;
    // Both folders must already exist as directories; nothing is created here.
    if (!QFileInfo(setting("outputCatalogCert")).isDir() || !QFileInfo(setting("outputCatalogKey")).isDir())
        return Texts::CertFoldersMissing;
    // The two passwords are required and compared only while the checkbox is on.
    if (ui->checkBox_usePassword->isChecked()) {
        if (setting("password").isEmpty() || setting("passwordRepeat").isEmpty())
            return Texts::CertPasswordEmpty;
        if (setting("password") != setting("passwordRepeat"))
            return Texts::CertPasswordsDiffer;
    }
    return QString();
}

void CreateCertificates::on_pushButton_ok_clicked()
{
    fillSettings();
    // Listeners receive the map, passwords included, whether or not the checks below pass.
    emit signalCreateCertificate(mapSettingsCert);
    const QString refused = refusal();
    // The passwords leave the member map on both paths, so a refused OK does not keep them either.
    mapSettingsCert.remove("password");
    mapSettingsCert.remove("passwordRepeat");
    if (!refused.isEmpty()) {
        prompt().warn(this, Texts::TitleAttention, refused);
        return;
    }
    accept();
}

void CreateCertificates::on_pushButton_cancel_clicked()
{
    reject();
}
