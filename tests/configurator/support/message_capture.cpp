/*
 * Keeps the one live capture in a global, so the static handler that Qt calls can reach it. The
 * constructor chains onto the handler already installed, and the destructor puts that handler
 * back.
 */
#include "message_capture.h"

namespace {

MessageCapture* g_Capture = nullptr;

} // namespace

MessageCapture::MessageCapture()
{
    g_Capture = this;
    m_Previous = qInstallMessageHandler(Handle);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_Previous);
    g_Capture = nullptr;
}

QStringList MessageCapture::messages() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Messages;
}

QStringList MessageCapture::containing(const QString& text) const
{
    return messages().filter(text);
}

void MessageCapture::Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&g_Capture->m_Mutex);
        // The mutex guards the list because any thread may log; a message with no category is
        // recorded as "default: <text>".
        g_Capture->m_Messages << QString::fromUtf8(context.category ? context.category : "default") + ": " + text;
    }
    if (g_Capture->m_Previous)
        g_Capture->m_Previous(type, context, text);
}
