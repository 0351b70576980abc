/*
 * Each prompt method logs a Call and then takes its answer from the matching queue: ask from
 * answers, file and folder choices from paths through nextPath, and dialogs from dialogs. Tests
 * fill the queues before the action and read calls or textsOf afterwards.
 */
#include "scripted_prompt.h"

#include "unexpected_prompt.h"

ScriptedPrompt::ScriptedPrompt()
{
    setPrompt(this);
}

ScriptedPrompt::~ScriptedPrompt()
{
    // Only the prompt that is still installed hands back to unexpectedPrompt; a newer
    // ScriptedPrompt that replaced this one stays in place.
    if (&prompt() == this)
        setPrompt(&unexpectedPrompt());
}

QStringList ScriptedPrompt::textsOf(const QString& kind) const
{
    QStringList texts;
    for (const Call& call : calls)
        if (call.kind == kind)
            texts << call.text;
    return texts;
}

QMessageBox::StandardButton ScriptedPrompt::ask(QWidget*, const QString& title, const QString& text,
                                                const QString&, QMessageBox::StandardButtons,
                                                QMessageBox::StandardButton defaultButton)
{
    calls.append({"ask", title, text});
    // Once the queue is empty, each question gets the default button its caller passed.
    return answers.isEmpty() ? defaultButton : answers.dequeue();
}

void ScriptedPrompt::warn(QWidget*, const QString& title, const QString& text)
{
    calls.append({"warn", title, text});
}

void ScriptedPrompt::inform(QWidget*, const QString& title, const QString& text)
{
    calls.append({"inform", title, text});
}

QString ScriptedPrompt::nextPath(const QString& kind, const QString& caption)
{
    // For file and folder choices the caption goes in the title field and the text stays empty.
    calls.append({kind, caption, QString()});
    return paths.isEmpty() ? QString() : paths.dequeue();
}

QString ScriptedPrompt::openFile(QWidget*, const QString& caption, const QString&, const QString&)
{
    return nextPath("openFile", caption);
}

QString ScriptedPrompt::saveFile(QWidget*, const QString& caption, const QString&, const QString&)
{
    return nextPath("saveFile", caption);
}

QString ScriptedPrompt::folder(QWidget*, const QString& caption, const QString&)
{
    return nextPath("folder", caption);
}

int ScriptedPrompt::exec(QDialog& dialog)
{
    // The window title is recorded as the title and the object name as the text.
    calls.append({"exec", dialog.windowTitle(), dialog.objectName()});
    if (dialogs.isEmpty()) {
        // With nothing scripted the dialog is rejected, so the call returns at once instead of
        // waiting for a person.
        dialog.reject();
        return QDialog::Rejected;
    }
    // The script drives the dialog, and the int it returns becomes exec's result.
    return dialogs.dequeue()(dialog);
}
