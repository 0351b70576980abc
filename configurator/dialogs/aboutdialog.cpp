/*
 * Builds the generated form onto the dialog and lets the button box's accept and reject close it.
 * The form is freed along with the dialog.
 */
#include "aboutdialog.h"

#include "ui_aboutdialog.h"

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::AboutDialog>())
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &AboutDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &AboutDialog::reject);
}

AboutDialog::~AboutDialog() = default;
