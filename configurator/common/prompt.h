#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// Every question, message box, file or folder choice and modal setup dialog
// of the configurator goes through the process-wide prompt, so that tests
// answer them without a person and without timers. GUI thread only.
class Prompt {
public:
    virtual ~Prompt() = default;

    // A question box; returns the button chosen.
    virtual QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                            const QString& informativeText, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) = 0;
    virtual void warn(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void inform(QWidget* parent, const QString& title, const QString& text) = 0;
    // An empty text when the person cancelled.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) = 0;
    // A name typed without a suffix takes the suffix of the filter's first
    // pattern.
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) = 0;
    virtual QString folder(QWidget* parent, const QString& caption, const QString& dir) = 0;
    // Runs a modal dialog; the dialog's result code.
    virtual int exec(QDialog& dialog) = 0;
};

// The standard boxes and dialogs of Qt.
class WidgetPrompt : public Prompt {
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

// The prompt in use: a WidgetPrompt unless one was set.
Prompt& prompt();
// Replaces the prompt in use (not owned); null restores the WidgetPrompt.
void setPrompt(Prompt* replacement);
