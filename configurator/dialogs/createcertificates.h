#pragma once

#include <QDialog>
#include <QMap>
#include <QString>

#include <memory>

namespace Ui {
class CreateCertificates;
}

// Subject, addresses, key and signature settings and output folders of a new
// server certificate. Every OK sends the settings map (keys: appURI,
// common_name, organization_name, organization_unit, locality_name,
// city_name, country_name, domains, ip_adresses, outputCatalogCert,
// outputCatalogKey, keySize, algotirm, validate, password, passwordRepeat,
// usePassword) before it checks them; the dialog is accepted only when the
// checks pass. The key is always written unencrypted (the server reads no
// other); usePassword ("true"/"false") lets the caller say so.
class CreateCertificates : public QDialog {
    Q_OBJECT

public:
    explicit CreateCertificates(QWidget* parent = nullptr);
    ~CreateCertificates() override;

signals:
    void signalCreateCertificate(QMap<QString, QString> mapSettingsCert);

private slots:
    void on_lineEdit_country_name_textChanged(const QString& text);
    void on_checkBox_usePassword_toggled(bool checked);
    void on_pushButton_fileDialogCert_clicked();
    void on_pushButton_fileDialogKey_clicked();
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

private:
    void fillSettings();
    // The warning for the first setting that cannot be used, empty when all can.
    QString refusal() const;

    // The settings of the last OK, passwords left out once sent.
    QMap<QString, QString> mapSettingsCert;
    std::unique_ptr<Ui::CreateCertificates> ui;
};
