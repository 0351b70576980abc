#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class DialogChooseCertificate;
}

// Choice of the client certificate, its private key and the folder of
// trusted certificates for a secured connection. The caller reads the
// members after exec(); they hold the fields of the last OK.
class DialogChooseCertificate : public QDialog {
    Q_OBJECT

public:
    explicit DialogChooseCertificate(QWidget* parent = nullptr);
    ~DialogChooseCertificate() override;

    void setPaths(QString cert, QString key, QString trust);

    QString certPath;
    QString keyPath;
    QString trustPath;

private slots:
    void on_certFileButton_clicked();
    void on_keyFileButton_clicked();
    void on_clientCertButton_clicked();
    // OK: accepted only with all three fields filled.
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    std::unique_ptr<Ui::DialogChooseCertificate> ui;
};
