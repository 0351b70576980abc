// Opening, importing, saving and exporting the configuration, and the busy
// dialog's worker around them.

#include "mainwindow.h"

#include "busyresults.h"
#include "configsections.h"
#include "configtext.h"
#include "csvimporter.h"
#include "logging.h"
#include "progressbar.h"
#include "prompt.h"
#include "sizewarning.h"
#include "texts.h"
#include "warnandlog.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <malloc.h>

#include <sstream>

namespace {

using LoaderWarnings = std::vector<std::pair<std::string, std::string>>;

// A tree read from a file on a worker, with the loader's warnings; the tree
// is null when the file was not read completely: `unread` says why the file
// could not be read, `reason` why its content was refused.
struct LoadedTree {
    std::unique_ptr<CTreeItemRoot> root;
    LoaderWarnings warnings;
    QString unread;
    QString reason;
};

LoadedTree LoadTree(const QString& path, bool csvMode)
{
    LoadedTree loaded;
    std::string bytes;
    int error = 0;
    const ReadResult read = ReadFileBytes(path.toStdString(), bytes, error);
    if (read != ReadResult::Ok) {
        loaded.unread = QString::fromStdString(ReadFailureInRussian(read, error));
        return loaded;
    }
    auto root = std::make_unique<CTreeItemRoot>();
    CCsvLoader loader(root.get(), [&loaded](const std::string& title, const std::string& text) {
        loaded.warnings.emplace_back(title, text);
    });
    if (loader.LoadContent(bytes, csvMode))
        loaded.root = std::move(root);
    else
        loaded.reason = QString::fromStdString(loader.FailureReason());
    WipeSecret(bytes); // the users' passwords
    return loaded;
}

int BusyCodeOf(SectionResult result)
{
    switch (result) {
    case SectionResult::Ok:
        return BusyResult::Done;
    case SectionResult::WriteFailed:
        return BusyResult::WriteFailed;
    case SectionResult::TooLarge:
        return BusyResult::TooLarge;
    default:
        return BusyResult::RewriteFailed;
    }
}

// The stored form, with the sections of `sectionsSource`; an unreadable
// source writes nothing (its users would be lost).
int SaveStored(CTreeItemRoot& root, const QString& target, const QString& sectionsSource, std::size_t& fileBytes)
{
    return BusyCodeOf(SaveConfiguration(target.toStdString(), root, sectionsSource.toStdString(), &fileBytes));
}

int ExportTable(CTreeItemRoot& root, const QString& target, std::size_t& fileBytes)
{
    std::wostringstream table;
    if (!CCsvLoader(&root).Export(table))
        return BusyResult::WriteFailed;
    return BusyCodeOf(WriteTableText(target.toStdString(), table.str(), &fileBytes));
}

} // namespace

QString MainWindow::filterOfMode(bool csvMode) const
{
    return csvMode ? Texts::TableFilter : Texts::ConfigurationFilter;
}

int MainWindow::runBehindBusyDialog(int failureCode, const std::function<void()>& work)
{
    ProgressBar busy;
    connect(this, &MainWindow::signalCloseProgressBar, &busy, &ProgressBar::slotCloseProgressBar);
    connect(this, &MainWindow::signalCloseProgressBarWithReason, &busy,
            &ProgressBar::slotCloseProgressBarWithReason);
    connect(this, &MainWindow::signalSetLabelProgressBar, &busy, &ProgressBar::slotSetLabelProgressBar);
    QFuture<void> worker = QtConcurrent::run([this, failureCode, &work] {
        try {
            work();
        } catch (...) {
            emit signalCloseProgressBar(failureCode);
        }
    });
    busy.exec();
    worker.waitForFinished();
    return busy.resultCode();
}

void MainWindow::on_open_action_triggered()
{
    openChosenFile(false);
}

void MainWindow::on_action_import_conf_triggered()
{
    openChosenFile(true);
}

// The open tree's changes are settled before another file is chosen.
void MainWindow::openChosenFile(bool csvMode)
{
    if (!saveOrDropChanges())
        return;
    const QString path =
        prompt().openFile(this, Texts::OpenFileTitle, QDir::currentPath(), filterOfMode(csvMode));
    if (!path.isEmpty())
        openConfiguration(path, csvMode);
}

bool MainWindow::saveOrDropChanges()
{
    if (!flagModified)
        return true;
    switch (prompt().ask(this, Texts::TitleAttention, Texts::SaveChanges, {},
                         QMessageBox::Ok | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel)) {
    case QMessageBox::Ok:
        on_save_action_triggered();
        return !flagModified;
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

int MainWindow::openConfiguration(const QString& path, bool csvMode)
{
    LoadedTree loaded;
    const int code = runBehindBusyDialog(BusyResult::OpenFailed, [&] {
        emit signalSetLabelProgressBar(Texts::Opening);
        loaded = LoadTree(path, csvMode);
        if (loaded.root) {
            emit signalCloseProgressBar(BusyResult::Done);
            return;
        }
        if (!loaded.unread.isEmpty()) {
            emit signalCloseProgressBar(BusyResult::ReadFailed);
            return;
        }
        qCWarning(logWarning).noquote() << Texts::OpenFailedLine + QString(": ") + loaded.reason;
        emit signalCloseProgressBarWithReason(BusyResult::OpenFailed, loaded.reason);
    });
    if (code == BusyResult::ReadFailed)
        warnAndLog(this, Texts::TitleAttention, QString(Texts::ConfigFileUnreadable).arg(loaded.unread));
    if (code == BusyResult::Done && loaded.root) {
        replaceTree(std::move(loaded.root));
        // A plain table is no stored file: saving asks for a new one.
        configPath = csvMode ? QString() : path;
        flagModified = csvMode;
        rebuildTreeView();
    }
    // The reader's text and rows of a large file (over 1 KB per tag) would
    // otherwise stay resident with the worker's allocator arena.
    malloc_trim(0);
    showLoaderWarnings(loaded.warnings);
    return code;
}

// Every view, map and clipboard entry lets go of the old tree before it goes.
void MainWindow::replaceTree(std::unique_ptr<CTreeItemRoot> loaded)
{
    clearTreeView();
    clipboard.clear();
    root = std::move(loaded);
}

void MainWindow::showLoaderWarnings(const LoaderWarnings& warnings)
{
    for (const auto& [title, text] : warnings)
        prompt().warn(this, QString::fromStdString(title), QString::fromStdString(text));
}

void MainWindow::on_save_action_triggered()
{
    saveToChosenFile(false);
}

void MainWindow::on_action_export_conf_triggered()
{
    saveToChosenFile(true);
}

void MainWindow::saveToChosenFile(bool csvMode)
{
    const QString path =
        prompt().saveFile(this, Texts::SaveFileTitle, QDir::homePath(), filterOfMode(csvMode));
    if (!path.isEmpty())
        saveConfiguration(path, csvMode);
}

// Sections come from the open file; with none open, from the file replaced.
int MainWindow::saveConfiguration(const QString& path, bool csvMode)
{
    const QString sectionsSource = configPath.isEmpty() ? path : configPath;
    std::size_t fileBytes = 0;
    const int code = runBehindBusyDialog(BusyResult::WriteFailed, [&] {
        emit signalSetLabelProgressBar(Texts::Saving);
        const int result =
            csvMode ? ExportTable(*root, path, fileBytes) : SaveStored(*root, path, sectionsSource, fileBytes);
        if (result != BusyResult::Done)
            qCWarning(logWarning) << Texts::ConfigurationWriteFailed;
        emit signalCloseProgressBar(result);
    });
    if (code == BusyResult::TooLarge)
        warnAndLog(this, Texts::TitleAttention, TooLargeWarning(fileBytes));
    if (code == BusyResult::Done && !csvMode) {
        configPath = path;
        flagModified = false;
    }
    return code;
}
