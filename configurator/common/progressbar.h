#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class ProgressBar;
}

// Busy dialog shown while a worker runs. It ends only on the worker's result
// code: Escape, the close button and done() do nothing before that.
class ProgressBar : public QDialog {
    Q_OBJECT

public:
    explicit ProgressBar(QWidget* parent = nullptr);
    ~ProgressBar() override;

    // The code its worker sent; valid once the dialog closed.
    int resultCode() const { return m_ResultCode; }

    void done(int result) override;

public slots:
    void slotSetLabelProgressBar(QString newLabel);
    // A code with a warning (busyresults.h) shows it first.
    void slotCloseProgressBar(int err);
    // The same, with the reason on the warning's second line.
    void slotCloseProgressBarWithReason(int err, QString reason);

protected:
    void closeEvent(QCloseEvent* event) override;
    // A code that came while the dialog was hidden closes it once shown.
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::ProgressBar> ui;
    int m_ResultCode = -1;
    bool m_FlagClose = false;
};
