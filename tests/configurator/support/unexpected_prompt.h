#pragma once

#include "prompt.h"

// The prompt of a test that scripted none: any box, file choice or dialog
// fails the running test at once (a real modal box would wait for a person
// until the test's time-out) and answers as a person who cancels: Cancel, an
// empty choice, a rejected dialog.
class UnexpectedPrompt : public Prompt {
public:
    QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                    const QString& informativeText, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override;
    void warn(QWidget* parent, const QString& title, const QString& text) override;
    void inform(QWidget* parent, const QString& title, const QString& text) override;
    QString openFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString folder(QWidget* parent, const QString& caption, const QString& dir) override;
    int exec(QDialog& dialog) override;
};

// The one UnexpectedPrompt of the test program.
Prompt& unexpectedPrompt();
