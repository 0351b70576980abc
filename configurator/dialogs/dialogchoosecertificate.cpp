/*
 * Lets the person pick a certificate file, a key file and a trust folder through file and folder
 * prompts that fill three fields. OK copies the fields into the public members and closes the
 * dialog only when no field is empty. The second button rejects.
 */
#include "dialogchoosecertificate.h"
#include "ui_dialogchoosecertificate.h"

#include "prompt.h"
#include "setupdialogs.h"
#include "texts.h"

#include <QDir>

DialogChooseCertificate::DialogChooseCertificate(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::DialogChooseCertificate>())
{
    ui->setupUi(this);
}

DialogChooseCertificate::~DialogChooseCertificate() = default;

void DialogChooseCertificate::setPaths(QString cert, QString key, QString trust)
{
    ui->certFileEdit->setText(cert);
    ui->keyFileEdit->setText(key);
    ui->clientCertEdit->setText(trust);
}

void DialogChooseCertificate::on_certFileButton_clicked()
{
    // A cancelled prompt returns empty text, which PutChoice ignores, so the field keeps its
    // earlier path. The browse starts in the process's current folder.
    PutChoice(*ui->certFileEdit,
              prompt().openFile(this, Texts::OpenFileTitle, QDir::currentPath(), Texts::CertFileFilter));
}

void DialogChooseCertificate::on_keyFileButton_clicked()
{
    PutChoice(*ui->keyFileEdit, prompt().openFile(this, Texts::OpenFileTitle, QDir::currentPath(), Texts::KeyFileFilter));
}

void DialogChooseCertificate::on_clientCertButton_clicked()
{
    PutChoice(*ui->clientCertEdit, prompt().folder(this, Texts::OpenFolderTitle, QDir::currentPath()));
}

void DialogChooseCertificate::on_pushButton_clicked()
{
    certPath = ui->certFileEdit->text();
    keyPath = ui->keyFileEdit->text();
    trustPath = ui->clientCertEdit->text();
    // Any empty field keeps the dialog open with a warning, so accept() is reached only when all
    // three are filled.
    if (certPath.isEmpty() || keyPath.isEmpty() || trustPath.isEmpty()) {
        prompt().warn(this, Texts::TitleAttention, Texts::FillAllFields);
        return;
    }
    accept();
}

void DialogChooseCertificate::on_pushButton_2_clicked()
{
    reject();
}
