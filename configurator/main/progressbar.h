#pragma once

#include <QDialog>
#include <QString>

// Placeholder until the dialog is built: the busy dialog of long operations.
class ProgressBar : public QDialog {
    Q_OBJECT

public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // The code its worker sent; valid once the dialog closed.
    int resultCode() const { return m_Code; }

public slots:
    void slotSetLabelProgressBar(QString newLabel);
    void slotCloseProgressBar(int err);

private:
    int m_Code = -1;
};
