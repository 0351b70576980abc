/*
 * Tests the main window's tree, tag view, toolbar and menus on a fixture configuration, plus every
 * window and dialog's construction. Helpers in the anonymous namespace read state back out: which
 * of the 14 named actions are enabled, menu entry texts, tag names, and whether the view shortcuts
 * are on. KeyWindow shows and activates the window so that key presses travel the same path as a
 * user's to the view shortcuts. Tests open the fixture with openConfiguration, select tree paths
 * through WindowHelpers, and check actions, tabs, menus and model rows after each step.
 */
#include "aboutdialog.h"
#include "channeldata.h"
#include "channelsetupdialog.h"
#include "configurator_test.h"
#include "createcertificates.h"
#include "dialogaddusers.h"
#include "datagdata.h"
#include "devicedata.h"
#include "devicesetupdialog.h"
#include "dialogchoosecertificate.h"
#include "groupdata.h"
#include "groupsetupdialog.h"
#include "mainwindow.h"
#include "message_capture.h"
#include "progressbar.h"
#include "runpreparedialog.h"
#include "scripted_prompt.h"
#include "tagsetupdialog.h"
#include "serveroutputdialog.h"
#include "window_helpers.h"

#include <QLabel>
#include <QStatusBar>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>

#include <functional>

using namespace WindowHelpers;

namespace {

// FIXTURES is a folder path given to the build.
const QString kSections = FIXTURES "/sections.cfg";
// A group with five tags, used as the copy source and the tag-view subject.
const QString kFast = "Каналы/COM1/Device_1/Fast";

// Each action whose enabled state the window manages; monitoringLeavesOnlyTheMonitoringAction
// expects all 14 enabled once monitoring is off.
const char* const kStateActions[] = {
    "open_action",       "action_export_conf", "action_import_conf", "copy_action",       "paste_action",
    "action",            "edit_action",        "save_action",        "add_channel_action", "add_device_action",
    "add_group_action",  "add_tag_action",     "delete_action",      "monitoring_action",
};

// Names from kStateActions whose action is enabled, in list order.
QStringList EnabledActions(MainWindow& window)
{
    QStringList enabled;
    for (const char* name : kStateActions)
        if (Action(window, name)->isEnabled())
            enabled << name;
    return enabled;
}

QStringList EntryTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* entry : menu.actions())
        texts << (entry->isSeparator() ? "-" : entry->text());
    return texts;
}

QTableView* TagView(MainWindow& window)
{
    return window.findChild<QTableView*>("tableView");
}

// Copy, paste and delete keys of the tree and of the tag view.
bool ViewShortcutsEnabled(MainWindow& window)
{
    // The tree and the tag view each carry their own copy, paste and delete actions.
    const QList<QAction*> actions = Tree(window)->actions() + TagView(window)->actions();
    for (const QAction* action : actions)
        if (!action->isEnabled())
            return false;
    // Requiring six also makes the check fail when no shortcuts are attached, instead of passing
    // on an empty list.
    return actions.size() == 6;
}

QStringList TagNames(MainWindow& window)
{
    QAbstractItemModel* model = TagView(window)->model();
    QStringList names;
    // Column 0 holds the tag name.
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    // Sorted, so comparisons do not depend on the row order after paste or delete.
    names.sort();
    return names;
}

// A shown and active window on the sections fixture, so that keys pressed
// on a view reach its shortcuts as a person's would.
struct KeyWindow {
    // Declared before the window so it is built first and destroyed last, answering every box the
    // window shows while it lives.
    ScriptedPrompt prompt;
    MainWindow window;

    KeyWindow()
    {
        // The fixture is opened before showing, so the tree is filled when keys arrive.
        window.openConfiguration(kSections, false);
        window.show();
        window.activateWindow();
        // Key shortcuts fire only in an active window; the lambda lets QVERIFY return from a
        // constructor.
        [&] { QVERIFY(QTest::qWaitForWindowActive(&window)); }();
    }

    // The group's tags shown, the first row selected.
    QTableView* showTags(const QString& group)
    {
        Select(window, group);
        // Tab 1 shows the selected group's tags.
        Tabs(window)->setCurrentIndex(1);
        TagView(window)->selectRow(0);
        return TagView(window);
    }

    void press(QWidget* view, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to whichever view holds focus; the check stops a press from landing
        // silently on another widget.
        view->setFocus();
        [&] { QCOMPARE(QApplication::focusWidget(), view); }();
        QTest::keyClick(view, key, modifiers);
    }
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // A slot named on_<object>_<signal> that binds to nothing is only a
    // warning at run time; every window and dialog is built once here.
    void everySlotIsBound()
    {
        // Collects run-time messages so the warnings Qt prints for unmatched auto-connected slots
        // can be searched afterwards.
        MessageCapture capture;
        ScriptedPrompt prompt; // boxes that dialogs show on bad input
        CChannelInfo channel;
        // The channel is initialised before its dialog reads it.
        channel.Init();
        CDeviceInfo device;
        CGroupInfo group;
        CDATagInfo tag;
        CDATagInfo* tagPointer = &tag;
        // Each builder creates one window or dialog and destroys it at once; construction alone
        // makes Qt bind the on_ slots.
        const std::function<void()> builders[] = {
            [] { MainWindow window; },
            [] { ProgressBar busy; },
            [] { AboutDialog about; },
            [] { DialogChooseCertificate choose; },
            [&] { ChannelSetupDialog(&channel).Init(); },
            [&] { DeviceSetupDialog(&device).Init(); },
            [&] { GroupSetupDialog(&group).Init(); },
            [&] { TagSetupDialog(&tagPointer, false).Init(); },
            [] { RunPrepareDialog(nullptr).Init(QString(), QString(), QString(), QString()); },
            [] { CreateCertificates certificates(nullptr); },
            [] { DialogAddUsers users(QString(), nullptr); },
            [] { ServerOutputDialog output; },
        };
        for (const auto& build : builders)
            build();
        // Any message naming an unbound slot makes the list non-empty and fails the test.
        QCOMPARE(capture.containing("No matching signal"), QStringList());
    }

    void startState()
    {
        MainWindow window;
        QCOMPARE(Tabs(window)->currentIndex(), 0);
        QVERIFY(!Tabs(window)->isTabEnabled(1));
        QVERIFY(!Tabs(window)->isTabEnabled(2));
        // The status bar must hold a label before its text can be read.
        QVERIFY(window.statusBar()->findChild<QLabel*>());
        QCOMPARE(window.statusBar()->findChild<QLabel*>()->text(), QString("Сервер не запущен"));
        QCOMPARE(Tree(window)->topLevelItemCount(), 1);
        // The single top-level item is the root, whose type is StateRoot.
        QCOMPARE(Tree(window)->topLevelItem(0)->type(), int(MainWindow::StateRoot));
        QCOMPARE(Tree(window)->topLevelItem(0)->text(0), QString("Каналы"));
        QVERIFY(!Action(window, "save_action")->isEnabled());
        QVERIFY(Action(window, "add_channel_action")->isEnabled());
        QVERIFY(ViewShortcutsEnabled(window));
    }

    // Selections made in order ("" clears the selection); the tag tab made
    // current before the last one when asked.
    void actionStates_data()
    {
        // Tree paths to select in turn; "" clears the selection.
        QTest::addColumn<QStringList>("selections");
        QTest::addColumn<bool>("tagTabBeforeLast");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        // The tab expected to be current after the last selection.
        QTest::addColumn<int>("currentTab");

        QTest::newRow("opened") << QStringList() << false << QStringList {"open_action", "add_channel_action"}
                                << QStringList {"save_action", "copy_action", "edit_action"} << 0;
        // Going back to the root after a channel drops the channel's actions again.
        QTest::newRow("channel then root")
            << QStringList {"Каналы/COM1", "Каналы"} << false << QStringList {"save_action", "add_channel_action"}
            << QStringList {"copy_action", "delete_action", "add_device_action"} << 0;
        QTest::newRow("channel") << QStringList {"Каналы/COM1"} << false
                                 << QStringList {"delete_action", "copy_action", "paste_action", "add_device_action"}
                                 << QStringList {"edit_action", "add_group_action", "monitoring_action"} << 0;
        QTest::newRow("device") << QStringList {"Каналы/COM1/Device_1"} << false
                                << QStringList {"edit_action", "add_group_action", "save_action"}
                                << QStringList {"add_tag_action", "monitoring_action"} << 0;
        // With the tag tab current, moving from one group to another keeps tab 1.
        QTest::newRow("group after group, tag tab current")
            << QStringList {kFast, "Каналы/COM1/Device_1/Slow"} << true
            << QStringList {"add_tag_action", "monitoring_action"} << QStringList() << 1;
        // Selecting the device after a group moves back to tab 0, and tabs 1 and 2 are disabled
        // again.
        QTest::newRow("device after group") << QStringList {kFast, "Каналы/COM1/Device_1"} << true
                                            << QStringList {"edit_action"} << QStringList {"add_tag_action"} << 0;
        QTest::newRow("nothing after group") << QStringList {kFast, ""} << true << QStringList() << QStringList()
                                             << 0;
    }

    void actionStates()
    {
        QFETCH(QStringList, selections);
        QFETCH(bool, tagTabBeforeLast);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        QFETCH(int, currentTab);
        ScriptedPrompt prompt;
        MainWindow window;
        // 0 means the fixture opened without error.
        QCOMPARE(window.openConfiguration(kSections, false), 0);
        for (int step = 0; step < selections.size(); ++step) {
            // The tab switch happens just before the last selection, so the final selection acts
            // on the tag tab.
            if (tagTabBeforeLast && step == selections.size() - 1)
                Tabs(window)->setCurrentIndex(1);
            if (selections[step].isEmpty())
                Tree(window)->clearSelection();
            else
                Select(window, selections[step]);
        }
        const QStringList on = EnabledActions(window);
        for (const QString& name : enabled)
            QVERIFY2(on.contains(name), qPrintable(name));
        for (const QString& name : disabled)
            QVERIFY2(!on.contains(name), qPrintable(name));
        QCOMPARE(Tabs(window)->currentIndex(), currentTab);
        // Tabs 1 and 2 are enabled only while tab 1 is current.
        QCOMPARE(Tabs(window)->isTabEnabled(1), currentTab == 1);
        QCOMPARE(Tabs(window)->isTabEnabled(2), currentTab == 1);
    }

    void monitoringLeavesOnlyTheMonitoringAction()
    {
        MainWindow window;
        // Monitoring on disables every other action and the view shortcuts too.
        window.setEnabledToolbar(MainWindow::StateMonitoringOn);
        QCOMPARE(EnabledActions(window), QStringList {"monitoring_action"});
        QVERIFY(!ViewShortcutsEnabled(window));
        window.setEnabledToolbar(MainWindow::StateMonitoringOff);
        // Off again, all 14 actions in kStateActions come back.
        QCOMPARE(EnabledActions(window).size(), int(std::size(kStateActions)));
        QVERIFY(ViewShortcutsEnabled(window));
    }

    void treeKeysCopyPasteAndDelete()
    {
        KeyWindow keys;
        MainWindow& window = keys.window;
        Select(window, kFast);
        keys.press(Tree(window), Qt::Key_C, Qt::ControlModifier);
        // The pasted group gets a "_Copy1" suffix, since its name is already taken under the
        // device.
        keys.press(Tree(window), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(TreeItem(window, "Каналы/COM1/Device_1/Fast_Copy1"));

        Select(window, "Каналы/COM1/Device_1/Slow");
        keys.press(Tree(window), Qt::Key_Delete);
        // Delete asks first; the scripted answer confirms, so the group is removed and the window
        // is marked modified.
        QCOMPARE(keys.prompt.textsOf("ask"), QStringList {"Внимание!"});
        QVERIFY(!TreeItem(window, "Каналы/COM1/Device_1/Slow"));
        QVERIFY(window.isModified());
    }

    void tagViewKeysCopyPasteAndDelete()
    {
        KeyWindow keys;
        MainWindow& window = keys.window;
        QTableView* tags = keys.showTags(kFast);
        keys.press(tags, Qt::Key_C, Qt::ControlModifier);
        // Copy then paste of the first row turns the group's 5 tags into 6.
        keys.press(tags, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(TagNames(window).size(), 6);

        // The row is selected again, because the paste may have moved the selection.
        tags->selectRow(0);
        const QString first = tags->model()->index(0, 0).data().toString();
        // The first row's name is read before deleting, so its absence can be checked afterwards.
        keys.press(tags, Qt::Key_Delete);
        QCOMPARE(keys.prompt.textsOf("ask"), QStringList {"Внимание!"});
        QCOMPARE(TagNames(window).size(), 5);
        QVERIFY(!TagNames(window).contains(first));
        QVERIFY(TreeItem(window, kFast)); // the group stays
    }

    // Monitoring uses the client: no key reaches a command meanwhile.
    void viewKeysDoNothingWhileMonitoring()
    {
        KeyWindow keys;
        MainWindow& window = keys.window;
        QTableView* tags = keys.showTags(kFast);
        // Monitoring is switched on after the tags are shown, so the view and its selection are in
        // place before the keys are pressed.
        window.setEnabledToolbar(MainWindow::StateMonitoringOn);
        keys.press(tags, Qt::Key_C, Qt::ControlModifier);
        keys.press(tags, Qt::Key_V, Qt::ControlModifier);
        keys.press(tags, Qt::Key_Delete);
        keys.press(Tree(window), Qt::Key_Delete);
        // Still 5 tags, no box asked and nothing modified: none of the four keys reached a
        // command.
        QCOMPARE(TagNames(window).size(), 5);
        QCOMPARE(keys.prompt.calls.size(), 0);
        QVERIFY(!window.isModified());
    }

    void treeContextMenus_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("entries");
        // Shared tail of every non-root menu: separators split edit and delete from copy and
        // paste.
        const QStringList common {"-", "Редактировать", "Удалить", "-", "Копировать", "Вставить"};
        // The root offers only the add-channel entry.
        QTest::newRow("root") << "Каналы" << QStringList {"Добавить канал"};
        QTest::newRow("channel") << "Каналы/COM1" << QStringList {"Добавить устройство"} + common;
        QTest::newRow("device") << "Каналы/COM1/Device_1" << QStringList {"Добавить группу"} + common;
        QTest::newRow("group") << kFast << QStringList {"Добавить тег"} + common;
    }

    void treeContextMenus()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, entries);
        ScriptedPrompt prompt;
        MainWindow window;
        window.openConfiguration(kSections, false);
        // The menu is returned to the caller, who owns it; the window does not show it.
        const std::unique_ptr<QMenu> menu = window.treeContextMenu(TreeItem(window, item));
        QVERIFY(menu);
        QCOMPARE(EntryTexts(*menu), entries);
    }

    void noMenuOverEmptySpace()
    {
        MainWindow window;
        // A null item means a click on empty space, and no menu is made.
        QVERIFY(!window.treeContextMenu(nullptr));
    }

    void tagMenuEntries()
    {
        MainWindow window;
        const std::unique_ptr<QMenu> menu = window.tagContextMenu();
        QVERIFY(menu);
        QCOMPARE(EntryTexts(*menu),
                 (QStringList {"Добавить", "-", "Редактировать", "Удалить", "-", "Копировать", "Вставить"}));
    }

    // The menu runs the command also when the menu-bar action is disabled.
    void menuEntriesIgnoreTheActionState()
    {
        ScriptedPrompt prompt;
        MainWindow window;
        window.openConfiguration(kSections, false);
        // Nothing is selected after opening, so the menu-bar copy action is off.
        QVERIFY(!Action(window, "copy_action")->isEnabled());
        QSignalSpy copies(Action(window, "copy_action"), &QAction::triggered);
        const std::unique_ptr<QMenu> menu = window.treeContextMenu(TreeItem(window, "Каналы/COM1"));
        // Entry 5 of the channel menu is "Копировать", after the add entry, a separator, edit,
        // delete and a second separator.
        menu->actions().at(5)->trigger();
        // The entry forwards to the menu-bar copy action, which fires once despite being disabled.
        QCOMPARE(copies.size(), 1);
    }
};

CONFIGURATOR_TEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
