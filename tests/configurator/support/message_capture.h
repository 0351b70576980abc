#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Records every Qt message of the process, from any thread, as
// "<category>: <text>" while it exists; the messages still reach the handler
// it replaced. Qt Test's own handler swallows them inside a test function, so
// a test that checks log lines or warnings (an unbound slot's "No matching
// signal") captures them with one of these.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList messages() const;
    // The messages that contain `text`.
    QStringList containing(const QString& text) const;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex m_Mutex;
    QStringList m_Messages;
    QtMessageHandler m_Previous = nullptr;
};
