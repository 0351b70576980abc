#pragma once

#include "configsections.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

namespace Ui {
class RunPrepareDialog;
}

// Index of the log level list -> level name of the start options.
const QMap<int, QString>& logLevelMap();

// The server's start values: configuration file, port, log level, anonymous
// access, server certificate, private key and trusted-certificates folder.
// OK checks them, puts the server certificate into the trust folder and
// leaves the values in startParameters; Save makes the same checks and
// writes the values into the configuration file without starting anything.
class RunPrepareDialog : public QDialog {
    Q_OBJECT

public:
    explicit RunPrepareDialog(QWidget* parent = nullptr);
    ~RunPrepareDialog() override;

    void Init(const QString& config, const QString& der, const QString& pem, const QString& trust);

    // Writes entries 1-6 of `parameters` as the start-options section of the
    // file named by entry 0 (SaveStartOptions); values the section cannot
    // hold write nothing (WriteFailed). The file is kept on every failure.
    static SectionResult saveParametrsStartServer(const QList<QString>& parameters,
                                                  std::size_t* fileBytes = nullptr);

    // The seven values of the last Save or OK, in the order above.
    QList<QString> startParameters;
    QString portText;

signals:
    // Certificate, key and trust folder to start with, sent by an OK that
    // checked them and copied the certificate.
    void signalRunServer(QString dirTrust, QString der, QString pem);

public slots:
    void accept() override;

private slots:
    void on_cgfBrowseButton_clicked();
    void on_certFileButton_clicked();
    void on_keyFileButton_clicked();
    void on_clientCertButton_clicked();
    void on_pushButton_save_clicked();
    void on_RunPrepareDialog_accepted();

private:
    // Warns and answers false when a value cannot be used: the configuration
    // file, a start option, the access chosen or the certificate files. Save
    // and OK alike.
    bool checkValues();
    bool checkConfigurationFile();
    // The access chosen needs the server certificate and key (and, for
    // certificate tokens, the trust folder): without them the server
    // refuses the file.
    bool checkAuthentication();
    // With a server certificate and key given: a trust folder and both
    // files the server can read.
    bool checkCertificateFiles();
    bool hasCertificateAndKey() const;
    bool putCertificateIntoTrustFolder();
    void collectStartParameters();
    QList<QString> currentValues() const;

    QString configPath;
    std::unique_ptr<Ui::RunPrepareDialog> ui;
};
