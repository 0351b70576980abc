/*
 * Stores the worker's closing code for resultCode, then accepts the dialog.
 */
#include "progressbar.h"

ProgressBar::ProgressBar(QWidget* parent)
    : QDialog(parent)
{
}

void ProgressBar::slotSetLabelProgressBar(QString) {}

void ProgressBar::slotCloseProgressBar(int err)
{
    m_Code = err;
    accept();
}
