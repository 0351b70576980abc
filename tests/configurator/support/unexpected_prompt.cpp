/*
 * Every Prompt method reports a failure through QTest::qFail, naming the kind of box with its
 * title and text, and then returns what a person who cancels would give. unexpectedPrompt holds
 * the program's single instance in a function-local static.
 */
#include "unexpected_prompt.h"

#include <QDialog>
#include <QtTest>

namespace {

void FailUnexpected(const QString& kind, const QString& title, const QString& text)
{
    const QByteArray message = QString("Unexpected %1 \"%2\": %3").arg(kind, title, text).toUtf8();
    // qFail marks the running test failed; the file and line it gets point here, not at the code
    // that opened the box.
    QTest::qFail(message.constData(), __FILE__, __LINE__);
}

} // namespace

QMessageBox::StandardButton UnexpectedPrompt::ask(QWidget*, const QString& title, const QString& text,
                                                  const QString&, QMessageBox::StandardButtons,
                                                  QMessageBox::StandardButton)
{
    FailUnexpected("question", title, text);
    // Cancel is returned even though the test has already failed, so the code under test goes on
    // along its cancel path.
    return QMessageBox::Cancel;
}

void UnexpectedPrompt::warn(QWidget*, const QString& title, const QString& text)
{
    FailUnexpected("warning", title, text);
}

void UnexpectedPrompt::inform(QWidget*, const QString& title, const QString& text)
{
    FailUnexpected("message", title, text);
}

QString UnexpectedPrompt::openFile(QWidget*, const QString& caption, const QString&, const QString&)
{
    // A file choice has no text of its own, so only the caption is reported; openFile and saveFile
    // both report as "file choice".
    FailUnexpected("file choice", caption, {});
    return {};
}

QString UnexpectedPrompt::saveFile(QWidget*, const QString& caption, const QString&, const QString&)
{
    FailUnexpected("file choice", caption, {});
    return {};
}

QString UnexpectedPrompt::folder(QWidget*, const QString& caption, const QString&)
{
    FailUnexpected("folder choice", caption, {});
    return {};
}

int UnexpectedPrompt::exec(QDialog& dialog)
{
    // The object name is reported as the text, which tells apart dialogs that share a title;
    // rejecting the dialog closes it as a person's Escape would.
    FailUnexpected("dialog", dialog.windowTitle(), dialog.objectName());
    dialog.reject();
    return QDialog::Rejected;
}

Prompt& unexpectedPrompt()
{
    // The instance is made on the first call and lives until the program exits, so the pointer
    // handed to setPrompt stays valid.
    static UnexpectedPrompt unexpected;
    return unexpected;
}
