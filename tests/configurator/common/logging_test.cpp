/*
 * Tests the configurator's log both in process and by running the built program. In process,
 * startLog and stopLog bracket writes from eight threads to check that lines stay whole, and
 * logDirectory is read with HOME unset. Through ChildProcess the program runs twice under a
 * temporary HOME to check that both runs append to one file. It runs once more with HOME naming a
 * plain file, so the log folder cannot be made.
 */
#include "configurator_test.h"
#include "logging.h"
#include "read_file.h"
#include "support/child_process.h"
#include "support/timing.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const QString kLogPath = "/Documents/QRX ZELT/OPC UA/Log/OPCUAserverGui.log";
const QString kStartLine = "Приложение запущено";
// A logged line starts with a millisecond timestamp and a level word followed by ": ". Later lines
// of a multi-line message lack this prefix.
const QRegularExpression kLinePrefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+: )");

QStringList LinesOf(const QString& path)
{
    // Splitting "a\nb\n" gives "a", "b", "" and dropping the empty last piece leaves two lines. An
    // empty file gives no lines.
    QStringList lines = QString::fromUtf8(ReadWholeFile(path)).split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Waits until `read` holds `count` start lines (at most 20 s).
bool WaitForStartLines(const std::function<QString()>& read, int count)
{
    // count() counts every occurrence in the whole text, so start lines from earlier runs count
    // too.
    return WaitUntil([&] { return read().count(kStartLine) >= count; }, std::chrono::seconds(20));
}

// The configurator with HOME set to `home`, its output into `outputPath`,
// until it has written its start line `count` times (counting earlier runs).
bool RunConfiguratorUntilStarted(const QString& home, const QString& outputPath,
                                 const std::function<QString()>& read, int count)
{
    ChildProcess configurator;
    // The && skips the wait when Start fails. Stop runs either way, so the child never outlives
    // the call.
    const bool started =
        configurator.Start({CONFIGURATOR_PROGRAM}, outputPath.toStdString(),
                           {{"HOME", home.toStdString()}, {"QT_QPA_PLATFORM", std::string("offscreen")}}) &&
        WaitForStartLines(read, count);
    configurator.Stop();
    return started;
}

} // namespace

class LoggingTest : public QObject {
    Q_OBJECT

private slots:
    void linesStayWholeAcrossThreads()
    {
        QTemporaryDir folder;
        // The log/ subfolder does not exist yet, so startLog must make it.
        startLog(folder.path() + "/log/");
        std::vector<std::unique_ptr<QThread>> threads;
        for (int thread = 0; thread < 8; ++thread)
            threads.emplace_back(QThread::create([thread] {
                for (int line = 0; line < 500; ++line)
                    qCInfo(logInfo) << "thread" << thread << "line" << line;
            }));
        for (auto& thread : threads)
            thread->start();
        for (auto& thread : threads)
            thread->wait();
        qCWarning(logWarning).noquote() << "first\nsecond";
        stopLog();

        const QStringList lines = LinesOf(folder.path() + "/log/OPCUAserverGui.log");
        // 8 threads × 500 lines gives 4000 lines. The two-line warning adds 2, making 4002, and
        // 4001 of them carry the prefix.
        QCOMPARE(lines.size(), 4002);
        QCOMPARE(lines.filter(kLinePrefix).size(), 4001);
        QCOMPARE(lines.filter(QRegularExpression(" Info: thread \\d line \\d+$")).size(), 4000);
        QVERIFY(lines[4000].endsWith(" Warning: first"));
        // The warning's second line is written bare, with no prefix.
        QCOMPARE(lines[4001], QString("second"));
    }

    // Without HOME the log goes below the account's home, never below "/".
    void logFolderWithoutHome()
    {
        const QByteArray home = qgetenv("HOME");
        qunsetenv("HOME");
        const QString folder = logDirectory();
        // HOME is put back right after the call, so later tests see it.
        qputenv("HOME", home);
        // The expected folder is built from the password database's home entry for the current
        // user.
        QCOMPARE(folder, QString::fromUtf8(getpwuid(getuid())->pw_dir) + "/Documents/QRX ZELT/OPC UA/Log/");
    }

    void runsAppendToOneLogInTheMadeFolder()
    {
        QTemporaryDir home;
        const QString log = home.path() + kLogPath;
        const auto readLog = [&log] { return LinesOf(log).join('\n'); };
        QVERIFY(RunConfiguratorUntilStarted(home.path(), home.path() + "/output1", readLog, 1));
        // The second run waits for two start lines in total, so it passes only if the first run's
        // line is still in the file.
        QVERIFY(RunConfiguratorUntilStarted(home.path(), home.path() + "/output2", readLog, 2));

        const QStringList lines = LinesOf(log);
        QCOMPARE(lines.filter(kStartLine).size(), 2);
        QCOMPARE(lines.filter(kLinePrefix).size(), lines.size());
        QCOMPARE(lines.filter(QRegularExpression(" Info: " + kStartLine + "$")).size(), 2);
    }

    void logsToStandardErrorWhenTheFolderCannotBeMade()
    {
        QTemporaryDir folder;
        const QString blocker = folder.path() + "/file";
        // A plain file given as HOME, so no folder can be created below it.
        QFile(blocker).open(QIODevice::WriteOnly);
        const QString output = folder.path() + "/output";
        const auto readOutput = [&output] { return LinesOf(output).join('\n'); };
        QVERIFY(RunConfiguratorUntilStarted(blocker, output, readOutput, 1));
        // The message is looked for in the program's captured output, the only place it can appear
        // when the log folder is missing.
        QVERIFY(readOutput().contains("Cannot create the log folder"));
    }
};

CONFIGURATOR_TEST_MAIN(LoggingTest)
#include "logging_test.moc"
