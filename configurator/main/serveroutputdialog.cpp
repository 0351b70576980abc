/*
 * Sets up the generated form, hands its button box to RelabelCancel, and fills the text browser
 * with plain text scrolled to the end.
 */
#include "serveroutputdialog.h"

#include "setupdialogs.h"
#include "ui_serveroutputdialog.h"

ServerOutputDialog::ServerOutputDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ServerOutputDialog>())
{
    ui->setupUi(this);
    RelabelCancel(*ui->buttonBox);
}

ServerOutputDialog::~ServerOutputDialog() = default;

void ServerOutputDialog::Init(const QString& text)
{
    ui->textBrowser->setPlainText(text);
    ui->textBrowser->moveCursor(QTextCursor::End);
}
