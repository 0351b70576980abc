#include "serveroutput.h"

#include <QRegularExpression>

namespace {

constexpr QChar kEscape = QChar(0x1B);

// ECMA-48 control sequences (ESC [ parameters intermediates final byte), as
// the OPC UA library's console logger colours its lines.
const QRegularExpression& ControlSequence()
{
    static const QRegularExpression sequence(QStringLiteral("\\x1B\\[[0-?]*[ -/]*[@-~]"));
    return sequence;
}

// Length of an unfinished control sequence at the end of text, 0 if none.
qsizetype UnfinishedEscapeLength(const QString& text)
{
    const qsizetype start = text.lastIndexOf(kEscape);
    if (start < 0)
        return 0;
    const QString tail = text.mid(start);
    static const QRegularExpression unfinished(QStringLiteral("\\A\\x1B(\\[[0-?]*[ -/]*)?\\z"));
    return unfinished.match(tail).hasMatch() ? tail.size() : 0;
}

} // namespace

void ServerOutput::append(const QByteArray& chunk)
{
    QString decoded = m_PendingEscape + m_Decoder.decode(chunk);
    const qsizetype unfinished = UnfinishedEscapeLength(decoded);
    m_PendingEscape = decoded.right(unfinished);
    decoded.chop(unfinished);
    decoded.remove(ControlSequence());
    m_Text += decoded;
    if (m_Text.size() <= kCapacity)
        return;
    m_Text.remove(0, m_Text.size() - kCapacity);
    if (m_Text.front().isLowSurrogate())
        m_Text.remove(0, 1);
}

void ServerOutput::clear()
{
    m_Decoder.resetState();
    m_PendingEscape.clear();
    m_Text.clear();
}

QString ServerOutput::lastLines(int lines) const
{
    qsizetype from = m_Text.size();
    // A final line feed ends the last line; it starts none.
    if (m_Text.endsWith(QLatin1Char('\n')))
        --from;
    for (int line = 0; line < lines && from > 0; ++line)
        from = m_Text.lastIndexOf(QLatin1Char('\n'), from - 1);
    return m_Text.mid(from + 1);
}
