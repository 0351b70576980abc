/*
 * Routes every Qt message of the process into one append-only log file under the user's home
 * folder. startLog opens the file and installs messageHandler. messageHandler stamps each message
 * with time and category and writes it under a mutex. stopLog puts back the earlier handler before
 * closing the file. When the file could not be opened, lines go to standard error instead.
 */
#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

// Each macro defines a function returning a static category of that name; the accessors below
// expose them under the header's names.
Q_LOGGING_CATEGORY(logDebugCategory, "Debug")
Q_LOGGING_CATEGORY(logInfoCategory, "Info")
Q_LOGGING_CATEGORY(logWarningCategory, "Warning")
Q_LOGGING_CATEGORY(logCriticalCategory, "Critical")
Q_LOGGING_CATEGORY(logFatalCategory, "Fatal")

const QLoggingCategory& logDebug() { return logDebugCategory(); }
const QLoggingCategory& logInfo() { return logInfoCategory(); }
const QLoggingCategory& logWarning() { return logWarningCategory(); }
const QLoggingCategory& logCritical() { return logCriticalCategory(); }
const QLoggingCategory& logFatal() { return logFatalCategory(); }

namespace {

// Starts and ends with a slash, so logDirectory appends it to the home folder directly and
// startLog appends the file name directly.
constexpr char kLogFolder[] = "/Documents/QRX ZELT/OPC UA/Log/";
constexpr char kLogFileName[] = "OPCUAserverGui.log";

// The handler's state; one lock keeps lines whole across threads and the
// file alive while a line is written.
QMutex g_LogMutex;
// May hold a file that failed to open, which is why messageHandler checks isOpen and not only for
// null.
std::unique_ptr<QFile> g_LogFile;
// Kept by startLog so that stopLog can restore whatever handler was installed before.
QtMessageHandler g_PreviousHandler = nullptr;

// QDir::homePath() answers "/" without HOME, which would put the log below
// the file-system root; the account's home folder is the sound fallback.
QString AccountHome()
{
    // Scratch space for the strings of one account entry (name, home folder and the like).
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // getpwuid_r is the reentrant lookup. A lookup error, no entry and an entry without a home
    // folder all give the empty text.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

void ReportToStandardError(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

QByteArray LogLine(const QMessageLogContext& context, const QString& text)
{
    // A message without a category is labelled "default".
    return (QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz ") +
            QString::fromUtf8(context.category ? context.category : "default") + ": " + text + "\n")
        .toUtf8();
}

} // namespace

QString logDirectory()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = AccountHome();
    // An empty home leaves the directory empty; startLog reports that and logs to standard error.
    return home.isEmpty() ? QString() : home + kLogFolder;
}

void startLog(const QString& directory)
{
    auto file = std::make_unique<QFile>(directory + kLogFileName);
    // The file object is made even when the folder fails, so the swap below happens on every path.
    // An unopened file makes messageHandler fall back to standard error.
    if (directory.isEmpty() || !QDir().mkpath(directory))
        ReportToStandardError("Cannot create the log folder \"" + directory + "\"; logging to standard error");
    else if (!file->open(QIODevice::Append | QIODevice::Text))
        ReportToStandardError("Cannot open the log file \"" + file->fileName() + "\": " + file->errorString() +
                              "; logging to standard error");
    {
        QMutexLocker lock(&g_LogMutex);
        // Swapped under the lock, so a message on another thread never meets a half-replaced file.
        g_LogFile = std::move(file);
    }
    g_PreviousHandler = qInstallMessageHandler(messageHandler);
}

void stopLog()
{
    // The handler goes first: after it is restored, no new message enters messageHandler. A
    // message already inside holds the lock, so the reset below waits for it to finish.
    qInstallMessageHandler(g_PreviousHandler);
    g_PreviousHandler = nullptr;
    QMutexLocker lock(&g_LogMutex);
    g_LogFile.reset();
}

void messageHandler(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker lock(&g_LogMutex);
    // Formatted inside the lock, so lines land in the file in timestamp order.
    const QByteArray line = LogLine(context, text);
    if (g_LogFile && g_LogFile->isOpen()) {
        g_LogFile->write(line);
        // Flushed after each line, so the file holds every message written so far even if the
        // process dies.
        g_LogFile->flush();
    } else {
        std::fputs(line.constData(), stderr);
    }
}
