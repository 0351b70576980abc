#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

// What the server program printed, as the person reads it: bytes decoded as
// UTF-8 across chunk boundaries, terminal colour sequences left out, and
// only the most recent part kept.
class ServerOutput {
public:
    // Characters kept; older text is dropped from the front.
    static constexpr qsizetype kCapacity = 1024 * 1024;

    void append(const QByteArray& chunk);
    void clear();
    const QString& text() const { return m_Text; }
    // The last `lines` lines of the text.
    QString lastLines(int lines) const;

private:
    QStringDecoder m_Decoder{QStringDecoder::Utf8};
    // The start of an escape sequence whose end has not arrived yet.
    QString m_PendingEscape;
    QString m_Text;
};
