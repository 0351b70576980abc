#pragma once

#include "prompt.h"

#include <QDialog>
#include <QStringList>

// A benchmark's prompt: every question takes its default answer, warnings
// are kept for the report, and each modal dialog is filled and confirmed by
// the derived class.
class DialogPrompt : public Prompt {
public:
    QMessageBox::StandardButton ask(QWidget*, const QString&, const QString&, const QString&,
                                    QMessageBox::StandardButtons, QMessageBox::StandardButton answer) override
    {
        return answer;
    }
    void warn(QWidget*, const QString&, const QString& text) override { warnings << text; }
    void inform(QWidget*, const QString&, const QString&) override {}
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString folder(QWidget*, const QString&, const QString&) override { return {}; }

    QStringList warnings;
};
