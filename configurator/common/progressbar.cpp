/*
 * Runs the busy dialog's close protocol. A worker's result code arrives through a close slot. The
 * slot records the code, shows the code's warning if it has one, sets the close flag and closes.
 * done, closeEvent and showEvent all check that flag, so a close attempt made before a code
 * arrives has no effect.
 */
#include "progressbar.h"

#include "ui_progressbar.h"

#include "busyresults.h"
#include "prompt.h"

#include <QCloseEvent>
#include <QShowEvent>

ProgressBar::ProgressBar(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ProgressBar>())
{
    ui->setupUi(this);
    setFixedSize(size());
    // A range of 0..0 turns the bar into an endless busy indicator.
    ui->progressBar->setRange(0, 0);
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::slotSetLabelProgressBar(QString newLabel)
{
    ui->label->setText(newLabel);
}

void ProgressBar::slotCloseProgressBar(int err)
{
    slotCloseProgressBarWithReason(err, QString());
}

void ProgressBar::slotCloseProgressBarWithReason(int err, QString reason)
{
    m_ResultCode = err;
    if (const BusyResult::Warning* warning = BusyResult::warningOf(err)) {
        QString text = warning->text;
        if (!reason.isEmpty())
            text += "\n" + reason;
        prompt().warn(this, warning->title, text);
    }
    // Set only after the warning box returns, so the dialog stays up behind the box until then.
    m_FlagClose = true;
    close();
}

void ProgressBar::done(int result)
{
    if (m_FlagClose)
        QDialog::done(result);
}

void ProgressBar::closeEvent(QCloseEvent* event)
{
    if (m_FlagClose)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void ProgressBar::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_FlagClose)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}
