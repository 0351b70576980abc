#pragma once

#include "prompt.h"

#include <QDialog>
#include <QList>
#include <QQueue>
#include <QString>

#include <functional>

// A prompt that answers from a script and records what it was asked, in use
// from its construction until a newer one or its end, after which a box
// nobody scripted fails the test (unexpectedPrompt).
// Unscripted questions answer the default button, file choices an empty
// text (cancelled) and dialogs reject.
class ScriptedPrompt : public Prompt {
public:
    struct Call {
        QString kind; // "ask", "warn", "inform", "openFile", "saveFile", "folder", "exec"
        QString title;
        QString text;
    };
    using DialogScript = std::function<int(QDialog&)>;

    ScriptedPrompt();
    ~ScriptedPrompt() override;

    QList<Call> calls;
    QQueue<QMessageBox::StandardButton> answers;
    QQueue<QString> paths;
    QQueue<DialogScript> dialogs;

    // Texts of the recorded calls of one kind.
    QStringList textsOf(const QString& kind) const;

    QMessageBox::StandardButton ask(QWidget* parent, const QString& title, const QString& text,
                                    const QString& informativeText, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override;
    void warn(QWidget* parent, const QString& title, const QString& text) override;
    void inform(QWidget* parent, const QString& title, const QString& text) override;
    QString openFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    QString folder(QWidget* parent, const QString& caption, const QString& dir) override;
    int exec(QDialog& dialog) override;

private:
    QString nextPath(const QString& kind, const QString& caption);
};
