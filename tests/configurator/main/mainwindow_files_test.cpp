/*
 * Qt Test cases drive MainWindow's open, import, export and save commands and check the tree, the
 * views, the configuration path, the modified flag, the prompts shown and the bytes left on disk.
 * A ScriptedWindow queues a dialog answer before it triggers an action, so each file dialog takes
 * the next queued path, and its two model testers watch both table models for the whole test. The
 * free helpers turn a tree or a file into comparable text or channel names, and read the tag count
 * and property rows from the window. Tables of rows in the _data slots feed the tests of the same
 * name.
 */
#include "busyresults.h"
#include "configsections.h"
#include "configtext.h"
#include "configurator_test.h"
#include "csvimporter.h"
#include "filled_configuration.h"
#include "loader.h"
#include "mainwindow.h"
#include "read_file.h"
#include "message_capture.h"
#include "scripted_prompt.h"
#include "sizewarning.h"
#include "support/file_limit.h"
#include "tablemodelmonitoring.h"
#include "tablemodelvariable.h"
#include "texts.h"
#include "window_helpers.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTableWidget>

#include <optional>
#include <sstream>

#include <sys/stat.h>

using namespace WindowHelpers;

namespace {

const QString kSections = FIXTURES "/sections.cfg";
const QString kPlant = EXAMPLES "/plant.csv";
const QString kTable = FIXTURES "/table.csv";
// Tree path of a group, one segment per tree level joined by "/"; the same group appears in
// window.groups() as "COM1.Device_1.Fast".
const QString kFast = "Каналы/COM1/Device_1/Fast";
// The exact line the window logs when a save fails; tests count how often it appears in the
// captured messages.
const QString kSaveFailedLine = "Warning: Не удалось сохранить файл конфигурации";

// Exports the tree in plain table form, so tree contents can be compared with what a file holds;
// const_cast is needed because CCsvLoader takes a non-const root.
std::wstring TableText(const CTreeItemRoot& tree)
{
    std::wostringstream table;
    CCsvLoader(const_cast<CTreeItemRoot*>(&tree)).Export(table);
    return table.str();
}

// The result of ReadConfigText is not checked, so the returned text is whatever the call left in a
// string that starts empty.
std::wstring StoredText(const QString& path)
{
    std::wstring text;
    ReadConfigText(path.toStdString(), text);
    return text;
}

// Loads the file into a fresh tree and lists its channel names in the tree's iteration order; used
// as the expected top-level children once a file has replaced the tree.
QStringList ChannelsIn(const QString& path, bool csvMode)
{
    CTreeItemRoot tree;
    CCsvLoader(&tree).Load(path.toStdString(), csvMode);
    QStringList names;
    for (const auto& [name, channel] : tree)
        names << QString::fromStdString(channel->GetName());
    return names;
}

// Row count of the variable table's model, one row per tag of the selected group.
int TagRows(MainWindow& window)
{
    return window.findChild<QTableView*>("tableView")->model()->rowCount();
}

// Each row is read as "name=value"; every row must have items in both columns.
QStringList PropertyRows(MainWindow& window)
{
    auto* table = window.findChild<QTableWidget*>("tableWidget");
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, 0)->text() + "=" + table->item(row, 1)->text();
    return rows;
}

// A window whose file dialogs and boxes are scripted, with both table
// models checked throughout.
struct ScriptedWindow {
    // Declared before window, so it is constructed first and destroyed last; the window's dialogs
    // and boxes read from it.
    ScriptedPrompt prompt;
    MainWindow window;
    // The testers are declared after window because they look up its models, and members are built
    // in declaration order.
    QAbstractItemModelTester variableTester {window.findChild<QTableView*>("tableView")->model()};
    QAbstractItemModelTester monitoringTester {window.findChild<QTableView*>("tableView_2")->model()};

    // The answer is queued before the trigger so the dialog opened by the action takes it; the
    // tests answer with an empty path where a dialog is cancelled.
    void run(const char* action, const QString& answer)
    {
        prompt.paths.enqueue(answer);
        Action(window, action)->trigger();
    }

    // Opens a filled configuration and pastes a copy of a group: the tree
    // then holds more than the file.
    void openAndGrow(const QString& path)
    {
        // Opened directly with csvMode false, with no file dialog, so no queued path is used.
        QCOMPARE(window.openConfiguration(path, false), int(BusyResult::Done));
        Select(window, kFast);
        // Copy then paste of the selected group adds a second copy, so the tree differs from the
        // file and the window counts as modified.
        Action(window, "copy_action")->trigger();
        Action(window, "paste_action")->trigger();
        QVERIFY(window.isModified());
    }
};

} // namespace

class MainWindowFilesTest : public QObject {
    Q_OBJECT

private slots:
    void openShowsTheTree()
    {
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        scripted.run("open_action", kSections);

        QTreeWidgetItem* rootItem = Tree(window)->topLevelItem(0);
        QVERIFY(rootItem->isSelected());
        QVERIFY(rootItem->isExpanded());
        QCOMPARE(ChildTexts(rootItem), (QStringList {"COM1", "Ethernet"}));
        QCOMPARE(ChildTexts(TreeItem(window, "Каналы/COM1")), (QStringList {"Device_1", "Spare"}));
        QCOMPARE(ChildTexts(TreeItem(window, "Каналы/COM1/Device_1")), (QStringList {"Fast", "Slow"}));
        QCOMPARE(ChildTexts(TreeItem(window, kFast)), QStringList());
        // Group keys are the tree path below the root joined with dots, listed in sorted order.
        QCOMPARE(window.groups().keys(),
                 (QStringList {"COM1.Device_1.Fast", "COM1.Device_1.Slow", "Ethernet.PLC.Main"}));
        QCOMPARE(window.configurationPath(), kSections);
        QVERIFY(!window.isModified());
        // Save stays off right after an open; saveKeepsTheSections selects a node first for this
        // reason.
        QVERIFY(!Action(window, "save_action")->isEnabled());
        // The root's properties show the file and a channel count of 2, one for each of COM1 and
        // Ethernet.
        QCOMPARE(PropertyRows(window), (QStringList {"Файл конфигурации=" + kSections, "Количество каналов=2"}));
        Select(window, kFast);
        QVERIFY(PropertyRows(window).contains("Кол-во тегов=5"));
        QCOMPARE(TagRows(window), 5);
    }

    void cancelledDialogsChangeNothing()
    {
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        scripted.run("open_action", kSections);
        // An empty answer to both dialogs must leave the open file and its tree untouched.
        scripted.run("open_action", QString());
        scripted.run("save_action", QString());
        QCOMPARE(window.configurationPath(), kSections);
        QCOMPARE(ChildTexts(Tree(window)->topLevelItem(0)), (QStringList {"COM1", "Ethernet"}));
        // No "exec" call is recorded, so cancelling opened no further dialog.
        QCOMPARE(scripted.prompt.textsOf("exec"), QStringList());
    }

    // Saving under a new name carries the open file's sections over.
    void saveKeepsTheSections()
    {
        QTemporaryDir folder;
        const QString saved = folder.path() + "/saved.cfg";
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        scripted.run("open_action", kSections);
        Select(window, "Каналы/COM1"); // save is on once a node was selected
        scripted.run("save_action", saved);

        // The fixture's text from "INIFILE" onward is the part after the table; the saved file
        // must be the current table followed by exactly that text.
        const std::wstring fixture = StoredText(kSections);
        const std::wstring tail = fixture.substr(fixture.find(L"INIFILE"));
        QVERIFY(StoredText(saved) == TableText(window.tree()) + tail);
        std::vector<UserEntry> users, fixtureUsers;
        QCOMPARE(ReadUsers(saved.toStdString(), users), SectionResult::Ok);
        ReadUsers(kSections.toStdString(), fixtureUsers);
        // Two users are read back from the saved file, and they equal the fixture's users.
        QCOMPARE(users.size(), std::size_t(2));
        QVERIFY(users == fixtureUsers);
        QCOMPARE(window.configurationPath(), saved);
        QVERIFY(!window.isModified());

        // Saving again over the now open file keeps them too.
        scripted.run("save_action", saved);
        QVERIFY(StoredText(saved) == TableText(window.tree()) + tail);
    }

    // (stored form or table, target) -> a write that cannot be made, or is
    // cut short by the file-size limit, leaves every file as it was.
    void failedWriteKeepsTheOldFile_data()
    {
        // Rows cover the stored form (false) and the plain table (true).
        QTest::addColumn<bool>("csvMode");
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::size_t>("fileSizeLimit"); // 0: none
        // "plain" is created as a regular file, so a path below it cannot be written.
        QTest::newRow("save below a file") << false << "plain/new.cfg" << std::size_t(0);
        QTest::newRow("export below a file") << true << "plain/new.csv" << std::size_t(0);
        // The cut-short rows write over old.cfg itself with a 1024-byte limit in force, so a
        // partial write would damage the open file.
        QTest::newRow("save cut short") << false << "old.cfg" << std::size_t(1024);
        QTest::newRow("export cut short") << true << "old.cfg" << std::size_t(1024);
    }

    void failedWriteKeepsTheOldFile()
    {
        QFETCH(bool, csvMode);
        QFETCH(QString, target);
        QFETCH(std::size_t, fileSizeLimit);
        QTemporaryDir folder;
        const QString old = folder.path() + "/old.cfg";
        QVERIFY(QFile::copy(kSections, old));
        // Opening with WriteOnly creates the empty regular file "plain"; the temporary QFile
        // closes when the statement ends.
        QFile(folder.path() + "/plain").open(QIODevice::WriteOnly);
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        scripted.run("open_action", old);

        MessageCapture capture;
        {
            // The limit lives only in this block, around the save alone; Lowered() must report
            // true, or a cut-short row would pass without the limit in force.
            std::optional<FileSizeLimit> limit;
            if (fileSizeLimit != 0)
                QVERIFY(limit.emplace(fileSizeLimit).Lowered());
            QCOMPARE(window.saveConfiguration(folder.filePath(target), csvMode), int(BusyResult::WriteFailed));
        }
        // Exactly one failure line is logged for the refused write.
        QCOMPARE(capture.containing(kSaveFailedLine).size(), 1);
        // Byte-for-byte equal to the fixture: the old file kept its content even where it was the
        // target.
        QCOMPARE(ReadWholeFile(old), ReadWholeFile(kSections));
        // Only old.cfg and plain remain, so the failed write left no new or partial file behind.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList {"old.cfg", "plain"}));
        QCOMPARE(window.configurationPath(), old);
    }

    // (target, bytes over the limit) -> a tree grown past its file is saved
    // up to the size limit, which both programs then read; one byte more is
    // refused with both sizes and writes nothing. Save and save as are one
    // command: the open file or another chosen.
    void storedFormUpToTheSizeLimit_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<std::size_t>("overLimit");
        // The save row writes over the open file and the save-as row writes over the copied
        // other.cfg.
        QTest::newRow("save: the limit") << "open.cfg" << std::size_t(0);
        QTest::newRow("save as: one byte more") << "other.cfg" << std::size_t(1);
    }

    void storedFormUpToTheSizeLimit()
    {
        QFETCH(QString, target);
        QFETCH(std::size_t, overLimit);
        QTemporaryDir folder;
        const QString open = folder.filePath("open.cfg");
        const QString saved = folder.filePath(target);
        // A copy of the fixture gives the save-as row an existing target whose bytes can be
        // compared before and after.
        QVERIFY(QFile::copy(kSections, folder.filePath("other.cfg")));
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        // A first pass with no filler measures how many bytes the grown tree takes in stored form.
        WriteFilledConfiguration(open, 0);
        scripted.openAndGrow(open);
        // probe.cfg is written directly, with no dialog, and remains in the folder, which the
        // final file list expects.
        QCOMPARE(window.saveConfiguration(folder.filePath("probe.cfg"), false), int(BusyResult::Done));
        const std::size_t grownBytes = QFileInfo(folder.filePath("probe.cfg")).size();

        // Example: if the probe took 900 bytes and overLimit is 1, the filler gets
        // kMaxConfigFileBytes + 1 - 900 bytes, so the regrown tree stores to one byte past the
        // limit; this assumes the second argument adds that many bytes to the stored size.
        const std::size_t wanted = kMaxConfigFileBytes + overLimit;
        WriteFilledConfiguration(open, wanted - grownBytes);
        scripted.openAndGrow(open);
        const std::wstring grown = TableText(window.tree());
        // Taken before the save, so the refused case can show that the target did not change.
        const QByteArray before = ReadWholeFile(saved);
        MessageCapture capture;
        scripted.run("save_action", saved);

        // At exactly the limit: no warning, the file is exactly kMaxConfigFileBytes long, the
        // window reads back the same table, and CServerLoader also loads it.
        if (overLimit == 0) {
            QCOMPARE(scripted.prompt.textsOf("warn"), QStringList());
            QCOMPARE(QFileInfo(saved).size(), qint64(kMaxConfigFileBytes));
            QCOMPARE(window.openConfiguration(saved, false), int(BusyResult::Done));
            QVERIFY(TableText(window.tree()) == grown);
            CTreeItemRoot served;
            QVERIFY(CServerLoader(&served).Load(saved.toStdString()));
            return;
        }
        // One byte over: the warning is built from the size wanted, shown once as a box and logged
        // once.
        const QString warning = TooLargeWarning(wanted);
        QCOMPARE(scripted.prompt.textsOf("warn"), QStringList {warning});
        QCOMPARE(capture.containing(warning).size(), 1);
        // The target is unchanged, no other file appears, and the tree stays modified under the
        // old path.
        QVERIFY(ReadWholeFile(saved) == before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), (QStringList {"open.cfg", "other.cfg", "probe.cfg"}));
        QVERIFY(window.isModified());
        QCOMPARE(window.configurationPath(), open);
    }

    // The open file's users cannot be carried over: nothing is written.
    void unreadableSectionsWriteNothing()
    {
        QTemporaryDir folder;
        const QString open = folder.path() + "/open.cfg";
        QVERIFY(QFile::copy(kSections, open));
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        scripted.run("open_action", open);
        // The open file's contents are replaced by a two-byte write after it was opened, so its
        // sections can no longer be read at save time.
        QFile broken(open);
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("\xff\xfe") == 2);
        broken.close();

        MessageCapture capture;
        const QString target = folder.path() + "/new.cfg";
        // The save reports RewriteFailed and creates no target file; the window keeps its path,
        // and its unmodified state from the open.
        QCOMPARE(window.saveConfiguration(target, false), int(BusyResult::RewriteFailed));
        QCOMPARE(capture.containing(kSaveFailedLine).size(), 1);
        QVERIFY(!QFile::exists(target));
        QVERIFY(window.isModified() == false && window.configurationPath() == open);
    }

    // A refused row leaves the old tree, its views and its path working; a
    // file read completely replaces them. Repaints in between read no freed
    // node (AddressSanitizer build).
    void reloadsLeaveTheViewsOnLiveNodes()
    {
        QTemporaryDir folder;
        const QString refused = folder.path() + "/refused.cfg";
        // One channel with two DEVICE blocks; the loader refuses this file with a duplicate-device
        // warning.
        WriteConfigText(refused.toStdString(), L"CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
                                               L";Net;TCP-соединение;MODBUS TCP;1000;1;0;127.0.0.1;502;1000\n"
                                               L"DEVICE;1;2;3;4;5;6;7\n;A;1;Нет;125;2000;0;Да\n"
                                               L"DEVICE;1;2;3;4;5;6;7\n;B;1;Нет;125;2000;0;Да\n");
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        scripted.run("open_action", kSections);
        Select(window, kFast);
        // The second tab is chosen before the failed open so the test can show that the tab
        // survives it.
        Tabs(window)->setCurrentIndex(1);

        MessageCapture capture;
        // The refused open returns OpenFailed, logs one warning, and keeps the path, the tree, the
        // tab and the five tag rows of the selected group.
        QCOMPARE(window.openConfiguration(refused, false), int(BusyResult::OpenFailed));
        QCOMPARE(capture.containing("Warning: Ошибка заполнения дерева, не верный формат файла").size(), 1);
        QCOMPARE(scripted.prompt.textsOf("warn").last(), QString("Обнаружено дублирование устройства"));
        QCOMPARE(window.configurationPath(), kSections);
        QCOMPARE(ChildTexts(Tree(window)->topLevelItem(0)), (QStringList {"COM1", "Ethernet"}));
        QCOMPARE(Tabs(window)->currentIndex(), 1);
        QCOMPARE(TagRows(window), 5);
        // grab() paints the window so each view reads its nodes; under AddressSanitizer a read of
        // a freed node would abort the test here.
        window.grab();
        Select(window, "Каналы/Ethernet/PLC/Main");
        QVERIFY(PropertyRows(window).contains("Имя=Main"));
        QCOMPARE(TagRows(window), 2);
        window.grab();

        // After a complete read nothing is selected: the tag table is empty and the second tab is
        // off until a group is selected.
        QCOMPARE(window.openConfiguration(kPlant, true), 0);
        QCOMPARE(TagRows(window), 0);
        QVERIFY(!Tabs(window)->isTabEnabled(1));
        window.grab();
        Select(window, "Каналы/Plant/Boiler/Fast");
        QCOMPARE(TagRows(window), 3);
        window.grab();
    }

    // (command, answer to the save question, a save target chosen) -> the
    // prompts in order and whether the chosen file replaced the tree.
    void replacingAChangedTreeAsksFirst_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveChosen");
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<bool>("replaced");
        // The full prompt order when the user agrees to save and names a file.
        const QStringList saved {"ask", "saveFile", "openFile"};
        QTest::newRow("open, Отмена") << "open_action" << int(QMessageBox::Cancel) << false << QStringList {"ask"}
                                      << false;
        QTest::newRow("open, Нет") << "open_action" << int(QMessageBox::No) << false
                                   << QStringList {"ask", "openFile"} << true;
        QTest::newRow("open, OK, saved") << "open_action" << int(QMessageBox::Ok) << true << saved << true;
        QTest::newRow("open, OK, save cancelled")
            << "open_action" << int(QMessageBox::Ok) << false << QStringList {"ask", "saveFile"} << false;
        QTest::newRow("import, OK, saved") << "action_import_conf" << int(QMessageBox::Ok) << true << saved << true;
    }

    void replacingAChangedTreeAsksFirst()
    {
        QFETCH(QString, command);
        QFETCH(int, answer);
        QFETCH(bool, saveChosen);
        QFETCH(QStringList, prompts);
        QFETCH(bool, replaced);
        QTemporaryDir folder;
        const QString saved = folder.filePath("changed.cfg");
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        // An import leaves the tree modified, so the next open or import must ask first.
        scripted.run("action_import_conf", kPlant); // a tree with changes not saved
        const std::wstring changed = TableText(window.tree());
        // Clears the import's calls, so only the prompts from the command under test are compared.
        scripted.prompt.calls.clear();

        scripted.prompt.answers.enqueue(QMessageBox::StandardButton(answer));
        // A save-dialog answer is queued only for Ok, because Cancel and No open no save dialog;
        // an empty path cancels that save.
        if (answer == QMessageBox::Ok)
            scripted.prompt.paths.enqueue(saveChosen ? saved : QString());
        const bool csvMode = command == "action_import_conf";
        const QString chosen = csvMode ? kTable : kSections;
        scripted.run(command.toLatin1(), chosen);

        QStringList kinds;
        for (const ScriptedPrompt::Call& call : scripted.prompt.calls)
            kinds << call.kind;
        QCOMPARE(kinds, prompts);
        QCOMPARE(scripted.prompt.textsOf("ask"), QStringList {"Хотите сохранить изменения настроек?"});
        // A replaced tree shows the channels that a fresh load of the chosen file gives; otherwise
        // the imported Plant stays.
        QCOMPARE(ChildTexts(Tree(window)->topLevelItem(0)),
                 replaced ? ChannelsIn(chosen, csvMode) : QStringList {"Plant"});
        QCOMPARE(QFile::exists(saved), saveChosen);
        if (saveChosen)
            QVERIFY(StoredText(saved) == changed);
        // Example: in "open, Нет" the tree is replaced by an open, so it is not modified; in
        // "import, OK, saved" csvMode keeps it modified, as any import does.
        QCOMPARE(window.isModified(), !replaced || csvMode);
    }

    // (plain table) -> the loader's reason under the busy dialog's warning.
    void refusedImportSaysWhy_data()
    {
        const QString channel = "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
                                ";Net;TCP-соединение;MODBUS TCP;1000;1;0;127.0.0.1;502;1000\n";
        const QString device = "DEVICE;1;2;3;4;5;6;7\n";
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("reason");
        // "Может" is the third field after the leading separator; the other rows accept "Нет" and
        // "Да" in that place.
        QTest::newRow("field") << channel + device + ";A;1;Может;125;2000;0;Да\n" << "Строка 3: ошибка поля <3>.";
        // ";A;1;Нет" has three fields after the leading separator, against seven in the DEVICE
        // header.
        QTest::newRow("field count") << channel + device + ";A;1;Нет\n"
                                     << "Строка 3: несоответствие количества полей: реальное <3> ожидаемое <7>.";
        QTest::newRow("unknown keyword") << channel + "DEVISE;1;2;3;4;5;6;7\n"
                                         << "Строка 2: неизвестное ключевое слово 'DEVISE'.";
        QTest::newRow("misplaced keyword") << device + ";A;1;Нет;125;2000;0;Да\n" << "Строка 0: неверный формат файла.";
        QTest::newRow("duplicate device") << channel + device + ";A;1;Нет;125;2000;0;Да\n" + device
                                                 + ";B;1;Нет;125;2000;0;Да\n"
                                          << "Строка 5: ошибка: дублирование устройства";
        QTest::newRow("empty") << "" << "Файл пуст.";
    }

    void refusedImportSaysWhy()
    {
        QFETCH(QString, table);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        const QString path = folder.filePath("refused.csv");
        QFile file(path);
        // Written as UTF-8, and the check requires the whole text to be written.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(table.toUtf8()) == table.toUtf8().size());
        file.close();
        ScriptedWindow scripted;
        MessageCapture capture;
        scripted.run("action_import_conf", path);
        // value(0) yields an empty string if no warning box was shown, so the comparison fails
        // instead of crashing; the box puts the reason on a second line.
        QCOMPARE(scripted.prompt.textsOf("warn").value(0),
                 "Ошибка заполнения дерева, не верный формат файла.\n" + reason);
        // The log puts the reason after a colon on the same line, and it must appear exactly once.
        QCOMPARE(capture.containing("Warning: Ошибка заполнения дерева, не верный формат файла: " + reason).size(), 1);
    }

    // (command, what the path names) -> why the file was not read, in the
    // user's words; the open tree stays.
    void unreadableFileSaysWhy_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // Both commands get the same three cases, so six rows in all, each named after its action.
        for (const char* action : {"open_action", "action_import_conf"}) {
            const QByteArray row = QByteArray(action) + ": ";
            QTest::newRow(row + "FIFO") << action << "fifo.cfg" << "это не обычный файл";
            QTest::newRow(row + "folder") << action << "folder" << "это каталог";
            QTest::newRow(row + "nothing there") << action << "missing.cfg" << "файл не найден";
        }
    }

    void unreadableFileSaysWhy()
    {
        QFETCH(QString, action);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        // mkfifo makes a named pipe, a path that exists but is not a regular file.
        QCOMPARE(::mkfifo(qPrintable(folder.filePath("fifo.cfg")), 0600), 0);
        QVERIFY(QDir(folder.path()).mkdir("folder"));
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        scripted.run("open_action", kSections);
        MessageCapture capture;

        scripted.run(qPrintable(action), folder.filePath(name));
        // Texts::ConfigFileUnreadable takes the reason as its argument; the box must carry the
        // attention title and appear once in the log as well.
        const QString warning = QString(Texts::ConfigFileUnreadable).arg(reason);
        QCOMPARE(scripted.prompt.textsOf("warn"), QStringList {warning});
        QCOMPARE(scripted.prompt.calls.last().title, QString(Texts::TitleAttention));
        QCOMPARE(capture.containing(warning).size(), 1);
        // After the refusal the fixture stays open with its tree.
        QCOMPARE(window.configurationPath(), kSections);
        QCOMPARE(ChildTexts(Tree(window)->topLevelItem(0)), (QStringList {"COM1", "Ethernet"}));
    }

    // A plain table opens no stored file: export leaves that so, and save
    // then writes the stored form under a new name.
    void importExportAndSave()
    {
        QTemporaryDir folder;
        ScriptedWindow scripted;
        MainWindow& window = scripted.window;
        // An imported table opens no stored file: the path is empty and the tree counts as
        // modified.
        scripted.run("action_import_conf", kPlant);
        QCOMPARE(ChildTexts(Tree(window)->topLevelItem(0)), QStringList {"Plant"});
        QCOMPARE(window.configurationPath(), QString());
        QVERIFY(window.isModified());

        const QString exported = folder.path() + "/exported.csv";
        scripted.run("action_export_conf", exported);
        // The export is the UTF-8 encoding of the tree's table text; afterwards the path stays
        // empty and the tree stays modified.
        QCOMPARE(ReadWholeFile(exported), QByteArray::fromStdString(EncodeUtf8(TableText(window.tree()))));
        QCOMPARE(window.configurationPath(), QString());
        QVERIFY(window.isModified());

        const QString saved = folder.path() + "/plant.cfg";
        // Selecting a node turns save on before the save is triggered.
        Select(window, "Каналы/Plant");
        scripted.run("save_action", saved);
        // With no file open there are no sections to carry over, so the saved text is the table
        // alone, with no tail as in saveKeepsTheSections.
        QVERIFY(StoredText(saved) == TableText(window.tree()));
        QCOMPARE(window.configurationPath(), saved);
        QVERIFY(!window.isModified());
    }
};

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
CONFIGURATOR_TEST_MAIN(MainWindowFilesTest)
#include "mainwindow_files_test.moc"
