/*
 * Drives the configurator's main window through its editing commands (adding, editing, deleting,
 * copying and pasting channels, devices, groups and tags) and checks the object tree, the tree
 * widget, the tag view, the group keys, the exported table and the calls sent to the server. Each
 * test imports a semicolon-separated table built by the helpers in the anonymous namespace. It
 * then selects nodes by dotted full names, queues dialog scripts, question answers or file paths
 * on the ScriptedPrompt, and triggers an action or invokes a slot by name. Whatever a command will
 * ask for is queued before the command runs, and the tests rely on the queues being taken in
 * order. RecordingLiveEdits keeps each server call as a string such as "add:Net;2;Device_1;…" and
 * refuses the calls whose numbers, counted from 1, are in `refused`; with `usable` false the tests
 * expect no calls at all.
 */
#include "busyresults.h"
#include "channeldata.h"
#include "configurator_test.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"
#include "loader.h"
#include "mainwindow.h"
#include "portio_data.h"
#include "recording_live_edits.h"
#include "scripted_prompt.h"
#include "texts.h"
#include "window_helpers.h"
#include "widgets.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Each section of an imported table starts with its kind and numbered field columns. The channel,
// device and group helpers put their own header before their single row, while tag rows follow one
// kTagHeader that the caller adds.
const char kChannelHeader[] = "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n";
const char kDeviceHeader[] = "DEVICE;1;2;3;4;5;6;7\n";
const char kGroupHeader[] = "GROUP;1;2;3\n";
const char kTagHeader[] = "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";

// Split on ';', the row's field 0 is empty, field 1 is the name and field 7 the COM number;
// SerialChannel("Line", 4) is thus a serial channel on COM 4.
QString SerialChannel(const QString& name, int com)
{
    return kChannelHeader + QString(";%1;COM-порт;MODBUS RTU;500;3;0;%2;19200;8;1;Нет;Нет;Нет;Нет\n").arg(name).arg(com);
}

// The IP address is field 7 and the port field 8. Two channels made with the default port share
// address and port, so tests that need a second, separate TCP channel pass 503.
QString TcpChannel(const QString& name, int port = 502)
{
    return kChannelHeader + QString(";%1;TCP-соединение;MODBUS TCP;1000;1;0;127.0.0.1;%2;5000\n").arg(name).arg(port);
}

// The device's address is field 2 of its row, the value that Address() reads back after the
// import.
QString Device(const QString& name, int address)
{
    return kDeviceHeader + QString(";%1;%2;Да;125;2000;0;Нет\n").arg(name).arg(address);
}

QString Group(const QString& name)
{
    return kGroupHeader + QString(";%1;500;мс\n").arg(name);
}

// A TAG row with the name in field 1 and the register address in field 3. It carries no header, so
// callers add kTagHeader once before a run of these rows.
QString InputRegister(const QString& name, int address)
{
    return QString(";%1;Входной регистр;%2;0;0;Да;;;Цел16;BA;Нет;;;;;Константа;0\n").arg(name).arg(address);
}

// Same layout as InputRegister, differing in the value type (field 9) and byte order (field 10).
QString Float64Register(const QString& name, int address)
{
    return QString(";%1;Входной регистр;%2;0;0;Да;;;Вещ64;AB CD EF GH;Нет;;;;;Константа;0\n").arg(name).arg(address);
}

// The full names of a node's descendants, in tree order.
QStringList FullNames(const CItem& node)
{
    QStringList names;
    // Each child's name comes before its own descendants', so comparing two such lists checks both
    // which nodes exist and the order they are kept in.
    for (const auto& [name, child] : node)
        names << MainWindow::fullNameOf(*child) << FullNames(*child);
    return names;
}

std::function<void(QDialog&)> SetText(const char* widget, const QString& text)
{
    // A dialog filler for PressOk or a test column: it finds the line edit by object name when the
    // dialog runs.
    return [widget, text](QDialog& dialog) { dialog.findChild<QLineEdit*>(widget)->setText(text); };
}

std::function<void(QDialog&)> SetNumber(const char* widget, int value)
{
    // As SetText, for a spin box; the value goes through setValue, so it is clamped to the box's
    // range.
    return [widget, value](QDialog& dialog) { dialog.findChild<QSpinBox*>(widget)->setValue(value); };
}

// Commands of the window run one after another.
using Commands = std::function<void()>;

// Types into the dialog's field as a person does: select what is there,
// type the text over it (any script, character by character), press Return.
// A dialog that refuses stays open; Escape then leaves it.
// `grab`: the picture of the dialog as typed, before Return.
ScriptedPrompt::DialogScript TypeThenReturn(const char* field, const QString& text, const QString& grab = {})
{
    return [field, text, grab](QDialog& dialog) {
        // The dialog is shown so that the key events below reach a visible, focusable widget.
        dialog.show();
        auto* widget = dialog.findChild<QWidget*>(field);
        widget->setFocus();
        // Ctrl+A selects the field's current text, so the typed characters replace it instead of
        // being appended.
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        for (const QChar character : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
        if (!grab.isEmpty())
            WindowHelpers::Grab(dialog, grab);
        // Return presses the dialog's default button; if the dialog refuses the input it stays
        // visible, and Escape below rejects it so the command can finish.
        QTest::keyClick(widget, Qt::Key_Return);
        if (dialog.isVisible())
            QTest::keyClick(&dialog, Qt::Key_Escape);
        // The result tells the caller whether the dialog was accepted or rejected.
        return dialog.result();
    };
}

// The tag dialog's texts of the kinds shown, in the order of a TAG row's
// fields 12 to 15 and 17: a linear scale's four limits or a factor, then a
// constant.
QStringList ShownSettingTexts(QDialog& dialog)
{
    // Looks up a line edit by object name and reads what the dialog currently shows in it.
    const auto text = [&dialog](const char* edit) { return dialog.findChild<QLineEdit*>(edit)->text(); };
    QStringList texts;
    // The transform type decides which edits count. A linear scale gives its four limits; a factor
    // gives one text and three blanks, as the TAG row leaves fields 13 to 15 empty; any other type
    // gives four blanks.
    switch (dialog.findChild<QComboBox*>("transformTypeBox")->currentIndex()) {
    case TRANSFORM_LINE_SCALE:
        texts << text("srcMinEdit") << text("srcMaxEdit") << text("dstMinEdit") << text("dstMaxEdit");
        break;
    case TRANSFORM_FACTOR: texts << text("factorEdit") << "" << "" << ""; break;
    default: texts << "" << "" << "" << ""; break;
    }
    // Field 17 holds a constant only when the emulation type is a constant, so the fifth text is
    // blank otherwise.
    texts << (dialog.findChild<QComboBox*>("emulTypeBox")->currentIndex() == EMUL_CONST ? text("constEdit") : "");
    return texts;
}

QStringList ChildNames(const CItem* node)
{
    QStringList names;
    // Only the direct children, by key, in the container's own order; compared with the tree
    // widget's child texts to check their order.
    for (const auto& [name, child] : *node)
        names << QString::fromStdString(name);
    return names;
}

// Devices named in the order of their addresses, from first to last.
QString Devices(int first, int last)
{
    QString table;
    for (int address = first; address <= last; ++address)
        table += Device(QString("D%1").arg(address, 3, 10, QChar('0')), address);
    return table;
}

} // namespace

// QTest columns and QFETCH need these types registered with the meta-type system.
Q_DECLARE_METATYPE(Commands)
Q_DECLARE_METATYPE(std::function<void(QDialog&)>)

class MainWindowEditTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPrompt> prompt;
    // Records the window's server calls; `refused` and `usable` are set per test before the
    // command runs.
    std::unique_ptr<RecordingLiveEdits> server;
    // A new window for each test row, built in init, so no tree, clipboard or selection carries
    // over between rows.
    std::unique_ptr<MainWindow> window;
    // Check the tag view's model and the monitoring view's model for consistency on every change
    // the commands make.
    std::unique_ptr<QAbstractItemModelTester> tagModelTester, monitoringModelTester;
    // One temporary folder for the whole run; tables and exports reuse fixed file names inside it
    // and are overwritten by each test.
    QTemporaryDir folder;

    QTreeWidget* tree() const { return window->findChild<QTreeWidget*>("treeWidget"); }
    QTableView* tagView() const { return window->findChild<QTableView*>("tableView"); }

    // Finds the action by object name and fires it as the menu or shortcut would.
    void trigger(const char* action) { window->findChild<QAction*>(action)->trigger(); }

    void load(const QString& table)
    {
        // The table text is written to table.csv and imported through the prompt, which also
        // supplies the file path the import asks for.
        QVERIFY(WindowHelpers::ImportTable(*window, *prompt, folder.filePath("table.csv"), table));
    }

    // The tree item of a full name ("" for the root item).
    QTreeWidgetItem* item(const QString& fullName) const
    {
        // Full names use dots and the widget path uses slashes under the root item: "Net.Dev"
        // becomes the root's text followed by "/Net/Dev".
        const QString path = QString("Каналы") + (fullName.isEmpty() ? "" : "/" + QString(fullName).replace('.', '/'));
        return WindowHelpers::TreeItem(*window, path);
    }

    void select(const QString& fullName)
    {
        // Clearing first leaves exactly one item selected, so the command works on this node
        // alone.
        tree()->clearSelection();
        QTreeWidgetItem* found = item(fullName);
        QVERIFY2(found, qPrintable(fullName));
        found->setSelected(true);
    }

    const CItem* node(const QString& fullName) const
    {
        const CItem* current = &window->tree();
        // Walks down one name at a time from the window's root; once a name is missing, current
        // stays null, so "Net.X.G" yields null without dereferencing.
        for (const QString& name : fullName.split('.')) {
            current = current ? current->FindChildByName(name.toStdString().c_str()) : nullptr;
        }
        return current;
    }

    static int ComNumber(const CItem* channel)
    {
        // The node is taken as a channel; serial channels give their COM number and any other port
        // kind gives -1, as for a TCP channel.
        auto* com = dynamic_cast<const CPortIO_Data_COM*>(static_cast<const CChannelInfo*>(channel)->PortInfo.get());
        return com ? int(com->ComNo) : -1;
    }

    static int Address(const CItem* item)
    {
        // Any node other than a device is read as a tag, so callers pass only devices or tags.
        if (item->GetType() == ITEM_DEVICE)
            return static_cast<const CDeviceInfo*>(item)->Addr;
        return static_cast<const CDATagInfo*>(item)->Addr;
    }

    void selectTagRows(QList<int> rows)
    {
        // The tag view gets focus and whole rows are selected by their index in the view's own
        // model, so a sorted view picks the row as shown.
        tagView()->setFocus();
        tagView()->clearSelection();
        for (int row : rows)
            tagView()->selectionModel()->select(tagView()->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Full names of the groups the window keeps apart from the tree; tests use them to see that
    // renames and deletions reach this map too.
    QStringList groupKeys() const { return window->groups().keys(); }

    // The fields of the first tag row of the table the window exports.
    QStringList exportedTagRow()
    {
        const QString path = folder.filePath("exported.csv");
        // The export asks the prompt for a file path, so it is queued before the action fires.
        prompt->paths.enqueue(path);
        trigger("action_export_conf");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // The first line after the first "TAG;" header is the first tag row; field 0 is empty and
        // field 1 is the name. An unreadable file or a table without tags gives an empty list.
        for (qsizetype line = 0; line + 1 < lines.size(); ++line)
            if (lines[line].startsWith("TAG;"))
                return lines[line + 1].trimmed().split(';');
        return {};
    }

    // A command's slot, run with the node selected ("" for the root item).
    Commands command(const QString& selected, const char* slot)
    {
        // The lambda reaches window and prompt through `this` only when it runs, so commands built
        // in a _data function act on the window that init makes for that row.
        return [this, selected, slot] {
            select(selected);
            QMetaObject::invokeMethod(window.get(), slot);
        };
    }

    // A command of the tag view, run on the group's first tag.
    Commands tagCommand(const QString& group, const char* slot)
    {
        // Selecting the group fills the tag view with its tags; row 0 is then the tag the slot
        // acts on.
        return [this, group, slot] {
            select(group);
            selectTagRows({0});
            QMetaObject::invokeMethod(window.get(), slot);
        };
    }

    // The command with its dialog filled and confirmed.
    Commands withDialog(const std::function<void(QDialog&)>& fill, const Commands& run)
    {
        return [this, fill, run] {
            // The dialog script goes on the queue before the slot runs, because the slot opens its
            // dialog and takes the script from the queue.
            prompt->dialogs.enqueue(PressOk(fill));
            run();
        };
    }

    // The command with its question answered Yes.
    Commands confirmed(const Commands& run)
    {
        return [this, run] {
            // The Yes answer is queued for the question the command asks before deleting.
            prompt->answers.enqueue(QMessageBox::Yes);
            run();
        };
    }

    static Commands inTurn(const Commands& first, const Commands& second)
    {
        return [first, second] {
            first();
            second();
        };
    }

private slots:
    void init()
    {
        prompt = std::make_unique<ScriptedPrompt>();
        server = std::make_unique<RecordingLiveEdits>();
        window = std::make_unique<MainWindow>();
        // Every server call the window makes in the test goes to this recorder, until a test
        // detaches it with setLiveEdits(nullptr).
        window->setLiveEdits(server.get());
        // The testers are attached before any table is loaded, so the import itself is checked
        // too.
        tagModelTester = std::make_unique<QAbstractItemModelTester>(tagView()->model());
        monitoringModelTester = std::make_unique<QAbstractItemModelTester>(
            window->findChild<QTableView*>("tableView_2")->model());
    }

    void cleanup()
    {
        // The testers go first because they watch models the window owns, and the window goes
        // before the server it holds a pointer to.
        tagModelTester.reset();
        monitoringModelTester.reset();
        window.reset();
        server.reset();
        prompt.reset();
    }

    void newChannelFollowsTheLastChannel_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("com");
        // The new channel's COM number follows the last channel's: 4 gives 5; with 5 taken by A it
        // is 6; after a TCP channel last it starts again at 1.
        QTest::newRow("empty tree") << QString() << "Channel_1" << 1;
        QTest::newRow("after serial COM 4") << SerialChannel("Line", 4) << "Channel_1" << 5;
        QTest::newRow("after serial COM 4, COM 5 taken")
            << SerialChannel("A", 5) + SerialChannel("Line", 4) << "Channel_1" << 6;
        QTest::newRow("after a TCP channel") << SerialChannel("A", 4) + TcpChannel("Z") << "Channel_1" << 1;
    }

    void newChannelFollowsTheLastChannel()
    {
        QFETCH(QString, table);
        QFETCH(QString, name);
        QFETCH(int, com);
        // The empty-tree row loads nothing, so the command runs on a window with only the root
        // item.
        if (!table.isEmpty())
            load(table);
        // With the server unusable, the channel is still added locally and no call is recorded.
        server->usable = false;
        prompt->dialogs.enqueue(PressOk());
        trigger("add_channel_action");
        const CItem* channel = node(name);
        QVERIFY(channel);
        QCOMPARE(ComNumber(channel), com);
        QVERIFY(item(name));
        QVERIFY(server->calls().isEmpty());
    }

    void addedChannelKeepsTheSiblingRule_data()
    {
        QTest::addColumn<std::function<void(QDialog&)>>("fill");
        QTest::addColumn<QStringList>("warnings");
        // A serial channel on COM 3, the port Line already uses, is refused with the duplicate
        // warning.
        QTest::newRow("serial, on a taken port") << SetNumber("comNoBox", 3)
                                                 << QStringList{"Добавление канала завершилось неудачно, обнаружен дубликат"};
        // A TCP channel on the address and port Net already uses is accepted: no warning, the node
        // exists and one call reaches the server.
        QTest::newRow("TCP, sharing address and port") << std::function<void(QDialog&)>([](QDialog& dialog) {
            dialog.findChild<QComboBox*>("typeBox")->setCurrentIndex(1);
            SetText("ipEdit", "127.0.0.1")(dialog);
            SetNumber("tcpPortBox", 502)(dialog);
        }) << QStringList();
    }

    void addedChannelKeepsTheSiblingRule()
    {
        QFETCH(std::function<void(QDialog&)>, fill);
        QFETCH(QStringList, warnings);
        load(SerialChannel("Line", 3) + TcpChannel("Net"));
        prompt->dialogs.enqueue(PressOk(fill));
        trigger("add_channel_action");
        QCOMPARE(prompt->textsOf("warn"), warnings);
        // The node exists exactly when no warning was shown, and the server is called only then.
        QCOMPARE(bool(node("Channel_1")), warnings.isEmpty());
        QCOMPARE(server->calls().size(), warnings.isEmpty() ? 1 : 0);
    }

    void newDeviceIsOfferedAFreeSlaveAddress_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("offered");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("address");
        const QString net = TcpChannel("Net");
        // With the group selected, the command adds to the group's channel; after a device at 255
        // the dialog offers 1.
        QTest::newRow("after a device at 255, from its group")
            << net + Device("Last", 255) + Group("G") << "Net.Last.G" << 1 << QString() << 1;
        // The address after the last device's (B, by name) is A's.
        QTest::newRow("after the last device's, taken")
            << net + Device("A", 2) + Device("B", 1) << "Net" << 3 << QString() << 3;
        // Devices at 2 to 247 leave only 1 to offer.
        QTest::newRow("1 the only free address") << net + Devices(2, 247) << "Net" << 1 << QString() << 1;
        // 250 is not offered, yet it is accepted when typed into the address box.
        QTest::newRow("a reserved address typed") << net + Device("Last", 255) << "Net" << 1 << "250" << 250;
    }

    void newDeviceIsOfferedAFreeSlaveAddress()
    {
        QFETCH(QString, table);
        QFETCH(QString, selected);
        QFETCH(int, offered);
        QFETCH(QString, typed);
        QFETCH(int, address);
        load(table);
        select(selected);
        // Records the value the dialog first shows, before any typing changes it.
        int shown = -1;
        prompt->dialogs.enqueue([&](QDialog& dialog) {
            shown = dialog.findChild<QSpinBox*>("addressBox")->value();
            WindowHelpers::Grab(dialog, "add_device_dialog.png");
            if (!typed.isEmpty())
                return TypeThenReturn("addressBox", typed)(dialog);
            return PressOk()(dialog);
        });
        trigger("add_device_action");
        QVERIFY(prompt->textsOf("warn").isEmpty());
        QCOMPARE(shown, offered);
        const CItem* device = node("Net.Device_1");
        QVERIFY(device);
        QCOMPARE(Address(device), address);
        QCOMPARE(WindowHelpers::ChildTexts(item("Net")), ChildNames(node("Net"))); // in name order, as after a reload
        QCOMPARE(server->calls().size(), 1);
        // The add names the parent "Net", then the new device's name and its address.
        QVERIFY2(server->calls().value(0).startsWith(QString("add:Net;2;Device_1;%1;").arg(address)),
                 qPrintable(server->calls().value(0)));
    }

    // As the paste does, the command says so; no dialog offers an address
    // the channel has.
    void newDeviceIsRefusedInAFullChannel()
    {
        // Devices D001 to D247 take every address from 1 to 247.
        load(TcpChannel("Full") + Devices(1, 247));
        // Selecting one of its devices still makes "Full" the channel the command adds to.
        select("Full.D007");
        trigger("add_device_action");
        QCOMPARE(prompt->textsOf("warn"),
                 QStringList{"Добавление устройства невозможно: в канале нет свободного адреса устройства"});
        // The prompt recorded no "exec", so the add dialog never opened.
        QVERIFY(prompt->textsOf("exec").isEmpty());
        QCOMPARE(window->tree().FindChildByName("Full")->size(), 247);
        QVERIFY(server->calls().isEmpty());
    }

    void duplicateDeviceIsRefusedBeforeTheServerHearsOfIt()
    {
        load(TcpChannel("Net") + Device("Dev", 7));
        select("Net");
        // Address 7 is Dev's, a sibling in the same channel.
        prompt->dialogs.enqueue(PressOk(SetNumber("addressBox", 7)));
        trigger("add_device_action");
        QVERIFY(!node("Net.Device_1"));
        QCOMPARE(prompt->textsOf("warn"), QStringList{"Добавление устройства завершилось неудачно, обнаружен дубликат"});
        QVERIFY(server->calls().isEmpty());
        // The widget's first channel under the root item still has only Dev.
        QCOMPARE(tree()->topLevelItem(0)->child(0)->childCount(), 1);
    }

    void refusedAddIsUndoneLocally()
    {
        load(TcpChannel("Net") + Device("Dev", 7));
        select("Net.Dev");
        // The group's add is the first server call here, so it is the one refused.
        server->refused = {1};
        prompt->dialogs.enqueue(PressOk());
        trigger("add_group_action");
        QVERIFY(!node("Net.Dev.Group_1"));
        QVERIFY(!item("Net.Dev.Group_1"));
        QVERIFY(groupKeys().isEmpty());
        QCOMPARE(prompt->textsOf("warn"), QStringList{"Добавление группы завершилось неудачно, на сервере произошла ошибка"});
    }

    void cancelledAddChangesNothingAndLeavesNoPendingFields()
    {
        load(TcpChannel("Net") + Device("Dev", 7) + Group("G"));
        select("Net.Dev");
        trigger("add_group_action"); // unscripted dialog: cancelled
        QCOMPARE(groupKeys(), QStringList{"Net.Dev.G"});
        // The second add still gets the name Group_1, and the server sees only its single add.
        prompt->dialogs.enqueue(PressOk());
        trigger("add_group_action");
        QCOMPARE(groupKeys(), (QStringList{"Net.Dev.G", "Net.Dev.Group_1"}));
        QCOMPARE(server->calls().size(), 1);
        QVERIFY(server->calls().first().startsWith("add:Net.Dev;3;Group_1;"));
    }

    void addedTagsTakeTheNextNamesAndAddresses()
    {
        load(TcpChannel("Net") + Device("Dev", 7) + Group("G"));
        select("Net.Dev.G");
        server->usable = false;
        prompt->dialogs.enqueue(PressOk([](QDialog& dialog) {
            // Register type index 2, Цел16 values at address 10, and 3 tags in one command.
            dialog.findChild<QComboBox*>("regTypeBox")->setCurrentIndex(2);
            dialog.findChild<QComboBox*>("valTypeBox")->setCurrentText("Цел16");
            dialog.findChild<QSpinBox*>("addrBox")->setValue(10);
            dialog.findChild<QSpinBox*>("spinBox_5")->setValue(3);
        }));
        trigger("add_tag_action");
        // Addresses follow one another: Tag_1 at 10, Tag_2 at 11, Tag_3 at 12.
        QCOMPARE(Address(node("Net.Dev.G.Tag_1")), 10);
        QCOMPARE(Address(node("Net.Dev.G.Tag_2")), 11);
        QCOMPARE(Address(node("Net.Dev.G.Tag_3")), 12);
        QCOMPARE(tagView()->model()->rowCount(), 3);
    }

    // One pause of the server's polling serves all the tags of a command.
    void refusedTagEndsTheAddingButPollingGoesOn()
    {
        load(TcpChannel("Net") + Device("Dev", 7) + Group("G"));
        select("Net.Dev.G");
        server->refused = {3}; // the second addNode
        prompt->dialogs.enqueue(PressOk(SetNumber("spinBox_5", 5)));
        trigger("add_tag_action");
        QVERIFY(node("Net.Dev.G.Tag_1"));
        QVERIFY(!node("Net.Dev.G.Tag_2"));
        QVERIFY(!node("Net.Dev.G.Tag_3"));
        QStringList kinds;
        for (const QString& call : server->calls())
            kinds << call.section(':', 0, 0);
        // Call 1 stops polling, call 2 adds Tag_1, call 3 (Tag_2's add) is refused, and the adding
        // ends there, but call 4 still restarts polling; Tag_3 to Tag_5 are never sent.
        QCOMPARE(kinds, (QStringList{"stop", "add", "add", "start"}));
        QCOMPARE(prompt->textsOf("warn").size(), 1);
        QCOMPARE(tagView()->model()->rowCount(), 1);
    }

    void refusedPollingSwitchAroundAddedTags_data()
    {
        QTest::addColumn<int>("refusedCall");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("added");
        // Refusing call 1 (stop) sends nothing more and adds no tag.
        QTest::newRow("stopExchange") << 1 << QStringList{"stop"} << false;
        // Refusing call 3 (start) comes after the add, so the tag stays.
        QTest::newRow("startExchange") << 3 << QStringList{"stop", "add", "start"} << true;
    }

    // The person learns that the server's polling may be off.
    void refusedPollingSwitchAroundAddedTags()
    {
        QFETCH(int, refusedCall);
        QFETCH(QStringList, calls);
        QFETCH(bool, added);
        load(TcpChannel("Net") + Device("Dev", 7) + Group("G"));
        select("Net.Dev.G");
        server->refused = {refusedCall};
        prompt->dialogs.enqueue(PressOk());
        trigger("add_tag_action");
        QStringList kinds;
        for (const QString& call : server->calls())
            kinds << call.section(':', 0, 0);
        QCOMPARE(kinds, calls);
        QCOMPARE(bool(node("Net.Dev.G.Tag_1")), added);
        QCOMPARE(tagView()->model()->rowCount(), added ? 1 : 0);
        // Both refusals give the same warning about the channel.
        QCOMPARE(prompt->textsOf("warn"), QStringList{"Изменения канала завершилось неудачно"});
    }

    void renamingAChannelRenamesOnlyItsGroupKeys()
    {
        // "AB" begins with "A" and "xa" contains an "a", so a rename that matched by text instead
        // of by node would touch their keys as well.
        load(TcpChannel("A") + Device("Dev", 1) + Group("Gr1") + Group("Gr2") + TcpChannel("AB", 503) + Device("Dev", 1)
             + Group("Gr1") + SerialChannel("xa", 2) + Device("Dev", 1) + Group("G"));
        select("A");
        prompt->dialogs.enqueue(PressOk(SetText("nameEdit", "B")));
        QMetaObject::invokeMethod(window.get(), "on_edit_action_triggered"); // from the tree's menu
        // Only A's two groups move to B; AB's and xa's keys are as loaded.
        QCOMPARE(groupKeys(), (QStringList{"AB.Dev.Gr1", "B.Dev.Gr1", "B.Dev.Gr2", "xa.Dev.G"}));
        QVERIFY(item("B"));
        QCOMPARE(server->calls().size(), 3);
        QCOMPARE(server->calls().first(), QString("stop"));
        QVERIFY(server->calls().value(1).startsWith("edit:A;1;B;"));
        QCOMPARE(server->calls().last(), QString("start"));
        prompt->dialogs.enqueue(PressOk(SetText("nameEdit", "A")));
        // The old name is free after the rename, so a new channel can take it.
        trigger("add_channel_action");
        QVERIFY(node("A"));
    }

    void refusedChannelEdit_data()
    {
        QTest::addColumn<int>("refusedCall");
        QTest::addColumn<QString>("name");
        // Call 2 is the edit itself; refusing it keeps the name A.
        QTest::newRow("editNode refused: polling restarted, node kept") << 2 << "A";
        // The server holds the new settings: so does the window.
        QTest::newRow("startExchange refused: node follows the server") << 3 << "B";
    }

    // The warning either way; later commands name the node as the server does.
    void refusedChannelEdit()
    {
        QFETCH(int, refusedCall);
        QFETCH(QString, name);
        load(TcpChannel("A") + Device("Dev", 1) + Group("G"));
        select("A");
        server->refused = {refusedCall};
        prompt->dialogs.enqueue(PressOk(SetText("nameEdit", "B")));
        QMetaObject::invokeMethod(window.get(), "on_edit_action_triggered");
        QVERIFY(node(name));
        QVERIFY(item(name));
        QCOMPARE(groupKeys(), QStringList{name + ".Dev.G"});
        QCOMPARE(server->calls().size(), 3);
        QCOMPARE(server->calls().last(), QString("start"));
        QCOMPARE(prompt->textsOf("warn"), QStringList{"Изменения канала завершилось неудачно"});

        select(name + ".Dev");
        prompt->dialogs.enqueue(PressOk());
        trigger("edit_action");
        // The fourth call edits the device under the name the server holds, A or B.
        QVERIFY(server->calls().value(3).startsWith("edit:" + name + ".Dev;2;Dev;"));
        select(name);
        prompt->answers.enqueue(QMessageBox::Yes);
        tree()->setFocus();
        trigger("delete_action");
        // The delete also goes by that name, and the node is gone afterwards.
        QCOMPARE(server->calls().last(), "delete:" + name);
        QVERIFY(!node(name));
    }

    void deviceGivenASiblingsAddressStaysUnchanged()
    {
        load(TcpChannel("Net") + Device("D1", 1) + Device("D2", 2));
        select("Net.D2");
        prompt->dialogs.enqueue(PressOk([](QDialog& dialog) {
            // Address 1 belongs to sibling D1; the name is changed in the same dialog.
            SetNumber("addressBox", 1)(dialog);
            SetText("nameEdit", "Renamed")(dialog);
        }));
        trigger("edit_action");
        QVERIFY(node("Net.D2"));
        QCOMPARE(Address(node("Net.D2")), 2);
        QVERIFY(!node("Net.Renamed"));
        QCOMPARE(prompt->textsOf("warn"), QStringList{"Изменения устройства завершилось неудачно, обнаружен дубликат"});
        // The whole edit is refused, the rename included, before any server call.
        QVERIFY(server->calls().isEmpty());
    }

    // A pasted TCP channel shares its source's address and port, which the
    // stored file allows; its edits go by the same rule.
    void pastedTcpChannelCanBeRenamed()
    {
        load(TcpChannel("Net") + Device("Dev", 1) + Group("G"));
        select("Net");
        trigger("copy_action");
        // The channel, its device and its group go to the server as three adds.
        trigger("paste_action");
        QVERIFY(node("Net_Copy1"));
        select("Net_Copy1");
        prompt->dialogs.enqueue(TypeThenReturn("nameEdit", "Reserve"));
        QMetaObject::invokeMethod(window.get(), "on_edit_action_triggered"); // from the tree's menu
        QVERIFY(prompt->textsOf("warn").isEmpty());
        QVERIFY(node("Reserve"));
        QVERIFY(!node("Net_Copy1"));
        QVERIFY(item("Reserve"));
        WindowHelpers::Grab(*window, "pasted_tcp_channel_renamed.png");
        const QStringList edit = server->calls().mid(3); // after the paste's three adds
        QCOMPARE(edit.size(), 3);
        QVERIFY2(edit[1].startsWith("edit:Net_Copy1;1;Reserve;"), qPrintable(edit[1]));
    }

    void tagDialogCountsNameCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("warnings");
        // 64 characters of the Cyrillic block take 128 bytes in UTF-8, yet are accepted, so the
        // limit counts characters, not bytes.
        QTest::newRow("64 Cyrillic characters") << QString(64, QChar(0x0416)) << QStringList();
        QTest::newRow("65 Cyrillic characters") << QString(65, QChar(0x0416))
                                                << QStringList{Texts::NameInvalid};
    }

    void tagDialogCountsNameCharacters()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, warnings);
        load(TcpChannel("Net") + Device("Dev", 1) + Group("G"));
        select("Net.Dev.G");
        prompt->dialogs.enqueue(
            TypeThenReturn("nameEdit", name, QString("tag_dialog_%1_cyrillic.png").arg(name.size())));
        trigger("add_tag_action");
        QCOMPARE(prompt->textsOf("warn"), warnings);
        const bool added = warnings.isEmpty();
        QCOMPARE(bool(node("Net.Dev.G." + name)), added);
        QCOMPARE(tagView()->model()->rowCount(), added ? 1 : 0);
        QCOMPARE(server->calls().size(), added ? 3 : 0); // stop, add, start
    }

    // Imported, its name is taken whole; the edit keeps it.
    void tagOfALongCyrillicNameCanBeEdited()
    {
        const QString name(40, QChar(0x0416));
        // The 40-character name comes in through the import, not through the dialog.
        load(TcpChannel("Net") + Device("Dev", 1) + Group("G") + kTagHeader + InputRegister(name, 5));
        select("Net.Dev.G");
        selectTagRows({0});
        prompt->dialogs.enqueue(TypeThenReturn("addrBox", "7", "tag_edit_long_cyrillic_name.png"));
        QMetaObject::invokeMethod(window.get(), "tag_edit_action_triggered");
        QVERIFY(prompt->textsOf("warn").isEmpty());
        QCOMPARE(Address(node("Net.Dev.G." + name)), 7);
        // The edit names the tag by its unchanged full name and sends the same name as its new
        // one.
        QVERIFY(server->calls().value(0).startsWith("edit:Net.Dev.G." + name + ";4;" + name + ";"));
    }

    void tagRenamedKeepsEverySettingItDidNotChange_data()
    {
        QTest::addColumn<QString>("settings"); // a TAG row after its name
        // Fields 2 to 8 of a holding-register TAG row; the row's value settings follow from field
        // 9.
        const QString holding = "Выходной регистр;1;0;0;Да;Да;Одиночная;";
        const QString input = "Входной регистр;1;0;0;Да;;;";
        QTest::newRow("factor 0.1234567") << holding + "Цел16;AB;Множитель;0.1234567;;;;Константа;0";
        QTest::newRow("factor 1e-7") << holding + "Цел16;AB;Множитель;1e-7;;;;Константа;0";
        QTest::newRow("scale limit 123.4567") << input + "Цел16;AB;Линейная шкала;123.4567;1000;0;100;Константа;0";
        QTest::newRow("Цел32 scale up to 4294967040")
            << input + "Цел32;AB CD;Линейная шкала;0;4294967040;0;100;Константа;0";
        QTest::newRow("Цел32 scale over the whole range")
            << input + "Цел32;AB CD;Линейная шкала;0;4294967295;0;100;Константа;0";
        QTest::newRow("Цел32(знак) scale from -2147483648")
            << input + "Цел32(знак);AB CD;Линейная шкала;-2147483648;2147483647;-1;1;Константа;0";
        QTest::newRow("Цел32 constant 1234567") << holding + "Цел32;AB CD;Нет;;;;;Константа;1234567";
        QTest::newRow("Цел32 constant 16777217") << holding + "Цел32;AB CD;Нет;;;;;Константа;16777217";
        QTest::newRow("Вещ32 constant 42.5") << holding + "Вещ32;AB CD;Нет;;;;;Константа;42.5";
        // Fields 5 to 17 shared by the three Вещ64 rows, whose register address and field 4 come
        // first.
        const QString float64 = ";0;Да;;;Вещ64;AB CD EF GH;Нет;;;;;Константа;0";
        QTest::newRow("Вещ64 at 65535, segment 1") << "Входной регистр;65535;1" + float64;
        QTest::newRow("Вещ64 at 65535, segment 2") << "Входной регистр;65535;2" + float64;
        QTest::newRow("Вещ64 at 65534, segment 3") << "Входной регистр;65534;3" + float64;
    }

    // Renamed with keys and nothing else touched, a tag keeps every other
    // field of its table row, and the dialog shows the numbers in the texts
    // the table holds; the server is sent the same texts.
    void tagRenamedKeepsEverySettingItDidNotChange()
    {
        QFETCH(QString, settings);
        // The name T is field 1; each row's settings fill fields 2 to 17.
        load(TcpChannel("Net") + Device("Dev", 1) + Group("G") + kTagHeader + ";T;" + settings + "\n");
        // The row as the window writes it, before the edit, is the reference for every later
        // check.
        const QStringList before = exportedTagRow();
        QCOMPARE(before.value(1), QString("T"));
        select("Net.Dev.G");
        selectTagRows({0});
        QStringList shown;
        // The data tag names the picture, spaces turned to underscores: "factor 1e-7" gives
        // tag_renamed_factor_1e-7.png.
        const QString picture = QString("tag_renamed_%1.png").arg(QTest::currentDataTag()).replace(' ', '_');
        prompt->dialogs.enqueue([&shown, picture](QDialog& dialog) {
            shown = ShownSettingTexts(dialog);
            return TypeThenReturn("nameEdit", "Renamed", picture)(dialog);
        });
        QMetaObject::invokeMethod(window.get(), "tag_edit_action_triggered");
        QVERIFY(prompt->textsOf("warn").isEmpty());
        // Fields 12 to 15 and 17, in the order ShownSettingTexts gives them.
        const QStringList settingTexts = before.mid(12, 4) << before.value(17);
        QCOMPARE(shown, settingTexts);

        QStringList after = exportedTagRow();
        QCOMPARE(after.value(1), QString("Renamed"));
        // With the name put back, any other field that changed makes the rows differ.
        after[1] = "T";
        QCOMPARE(after, before);
        const QStringList sent = server->calls().value(0).split(';');
        // The last five fields of the edit sent to the server are the same texts.
        QCOMPARE(sent.mid(sent.size() - 5), settingTexts);
    }

    void tagCommandsActOnTheRowsAsShownWhateverTheSortOrder()
    {
        load(TcpChannel("Net") + Device("Dev", 1) + Group("G") + kTagHeader + InputRegister("A", 30)
             + InputRegister("B", 10) + InputRegister("C", 20));
        select("Net.Dev.G");
        // Sorted by column 2 ascending, row 0 is B (address 10), ahead of C (20) and A (30),
        // though B was loaded second.
        tagView()->sortByColumn(2, Qt::AscendingOrder);
        selectTagRows({0});
        prompt->dialogs.enqueue(PressOk(SetText("nameEdit", "B_renamed")));
        QMetaObject::invokeMethod(window.get(), "tag_edit_action_triggered");
        QVERIFY(node("Net.Dev.G.B_renamed"));
        QCOMPARE(Address(node("Net.Dev.G.B_renamed")), 10);
        QVERIFY(server->calls().value(0).startsWith("edit:Net.Dev.G.B;4;B_renamed;"));
    }

    void refusedTagDeletionKeepsTheTagsThatFollow()
    {
        load(TcpChannel("Net") + Device("Dev", 1) + Group("G") + kTagHeader + InputRegister("T1", 1)
             + InputRegister("T2", 2) + InputRegister("T3", 3));
        select("Net.Dev.G");
        selectTagRows({0, 1, 2});
        // The second call is refused: T1 is deleted, and T2 and T3 stay.
        server->refused = {2};
        prompt->answers.enqueue(QMessageBox::Yes);
        QMetaObject::invokeMethod(window.get(), "tag_delete_action_triggered");
        QVERIFY(!node("Net.Dev.G.T1"));
        QVERIFY(node("Net.Dev.G.T2"));
        QVERIFY(node("Net.Dev.G.T3"));
        QCOMPARE(tagView()->model()->rowCount(), 2);
    }

    // With no connection there is no server to ask.
    void deletionWithoutAConnection()
    {
        // Detached before the import, so every later command runs without a server.
        window->setLiveEdits(nullptr);
        load(TcpChannel("Net") + Device("Dev", 1) + Group("G"));
        select("Net.Dev");
        prompt->answers.enqueue(QMessageBox::Yes);
        tree()->setFocus();
        trigger("delete_action");
        QVERIFY(prompt->textsOf("warn").isEmpty());
        QVERIFY(!node("Net.Dev"));
        QVERIFY(!item("Net.Dev"));
    }

    void deletingTheShownGroupsDeviceLeavesNothingDangling()
    {
        load(TcpChannel("Net") + Device("Dev", 1) + Group("G") + kTagHeader + InputRegister("T1", 1));
        select("Net.Dev.G");
        trigger("copy_action");
        select("Net.Dev");
        prompt->answers.enqueue(QMessageBox::Yes);
        tree()->setFocus();
        trigger("delete_action");
        QVERIFY(!node("Net.Dev"));
        QVERIFY(groupKeys().isEmpty());
        // Deleting the device makes a single call; its group and tag are not sent on their own.
        QCOMPARE(server->calls(), QStringList{"delete:Net.Dev"});
        window->grab(); // repaints every view
        select("Net");
        trigger("paste_action"); // the copied group went with its device
        QCOMPARE(tree()->topLevelItem(0)->child(0)->childCount(), 0);
    }

    void pastedCopiesTakeFreeSettingsAndNames_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("setting");
        const QString line = SerialChannel("Line", 3);
        // A serial copy takes the name Line1 and the next COM port, 4.
        QTest::newRow("serial channel") << line << "Line" << "Line1" << 4;
        // With COM 4 taken by Other, the copy moves on to 5.
        QTest::newRow("serial channel, next port taken") << line + SerialChannel("Other", 4) << "Line" << "Line1" << 5;
        // A TCP copy has no COM port, so ComNumber gives -1.
        QTest::newRow("TCP channel") << TcpChannel("Net") << "Net" << "Net_Copy1" << -1;
        // The copy moves off Dev's address 9 to 1; in every paste row here the address given is
        // the lowest one free.
        QTest::newRow("device") << TcpChannel("Net") + Device("Dev", 9) << "Net.Dev" << "Net.Dev_Copy1" << 1;
        QTest::newRow("group") << TcpChannel("Net") + Device("Dev", 9) + Group("Group_2") << "Net.Dev.Group_2"
                               << "Net.Dev.Group_2_Copy1" << -2;
    }

    void pastedCopiesTakeFreeSettingsAndNames()
    {
        QFETCH(QString, table);
        QFETCH(QString, copied);
        QFETCH(QString, pasted);
        QFETCH(int, setting);
        load(table);
        select(copied);
        trigger("copy_action");
        trigger("paste_action");
        const CItem* copy = node(pasted);
        QVERIFY(copy);
        QVERIFY(item(pasted));
        // Only channels and devices have a setting to compare; a group copy is checked by its name
        // and widget item alone.
        if (copy->GetType() == ITEM_CHANNEL)
            QCOMPARE(ComNumber(copy), setting);
        else if (copy->GetType() == ITEM_DEVICE)
            QCOMPARE(Address(copy), setting);
        QVERIFY(server->calls().value(0).startsWith("add:"));
        trigger("paste_action"); // the tree's paste empties the clipboard
        QCOMPARE(server->calls().size(), 1);
    }

    // The stored file allows one device per address and channel.
    void pastedDeviceMovesOffATakenAddress_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("address");
        // Pump at 1 and Boiler at 2, so a copy in Net moves on to 3.
        const QString net = TcpChannel("Net") + Device("Boiler", 2) + Device("Pump", 1);
        QTest::newRow("own channel, offline") << net << "Net" << false << "Net.Boiler_Copy1" << 3;
        QTest::newRow("own channel, connected") << net << "Net" << true << "Net.Boiler_Copy1" << 3;
        // Other has no device at 2, so the pasted device keeps both its name and its address.
        QTest::newRow("other channel, address free")
            << net + TcpChannel("Other", 503) + Device("Valve", 5) << "Other" << true << "Other.Boiler" << 2;
        // Valve holds 2 in Other, so the copy moves to 1 and takes the _Copy1 name.
        QTest::newRow("other channel, address taken")
            << net + TcpChannel("Other", 503) + Device("Valve", 2) << "Other" << true << "Other.Boiler_Copy1" << 1;
    }

    void pastedDeviceMovesOffATakenAddress()
    {
        QFETCH(QString, table);
        QFETCH(QString, target);
        QFETCH(bool, connected);
        QFETCH(QString, pasted);
        QFETCH(int, address);
        load(table);
        server->usable = connected;
        select("Net.Boiler");
        trigger("copy_action");
        select(target);
        trigger("paste_action");
        QVERIFY(item(pasted));
        QCOMPARE(Address(node(pasted)), address);
        // The add names the target channel, the pasted device's own name and its address:
        // "add:Other;2;Boiler;2;" for the free-address row.
        const QString added = QString("add:%1;2;%2;%3;").arg(target, pasted.section('.', 1), QString::number(address));
        QCOMPARE(server->calls().size(), connected ? 1 : 0);
        if (connected)
            QVERIFY2(server->calls().first().startsWith(added), qPrintable(server->calls().first()));
        QVERIFY(prompt->textsOf("warn").isEmpty());
    }

    void deviceIsNotPastedIntoAChannelWithoutAFreeAddress()
    {
        // Unpadded names D1 to D247 fill addresses 1 to 247.
        QString table = TcpChannel("Full");
        for (int address = 1; address <= 247; ++address)
            table += Device(QString("D%1").arg(address), address);
        load(table);
        select("Full.D7");
        trigger("copy_action");
        trigger("paste_action");
        QCOMPARE(prompt->textsOf("warn"),
                 QStringList{"Вставка устройства невозможна: в канале нет свободного адреса устройства"});
        QCOMPARE(window->tree().FindChildByName("Full")->size(), 247);
        QCOMPARE(item("Full")->childCount(), 247);
        QVERIFY(server->calls().isEmpty());
    }

    // Whatever the commands make of the tree, the stored file brings it back
    // whole to the window and to the server. changed: a full name that the
    // commands added or removed.
    void editedTreeLoadsBackWhole_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<QString>("changed");
        const QString base = TcpChannel("Net") + Device("Dev", 1) + Group("G") + kTagHeader + InputRegister("T1", 1)
            + SerialChannel("Line", 3) + Device("Dev", 1) + Group("G");
        const QString longName(64, 'L');
        const QString lastRegisters =
            TcpChannel("Net") + Device("Dev", 1) + Group("G") + kTagHeader + Float64Register("Last", 65531);
        // Copy and paste run with the same node selected, so the copy goes into the node's own
        // parent.
        const auto copyAndPaste = [this](const QString& copied) {
            return inTurn(command(copied, "on_copy_action_triggered"), command(copied, "on_paste_action_triggered"));
        };
        const Commands tagCopyAndPaste = inTurn(tagCommand("Net.Dev.G", "tag_copy_action_triggered"),
                                                tagCommand("Net.Dev.G", "tag_paste_action_triggered"));
        const auto float64Tags = [](int address, int count) {
            return [address, count](QDialog& dialog) {
                dialog.findChild<QComboBox*>("regTypeBox")->setCurrentIndex(2);
                dialog.findChild<QComboBox*>("valTypeBox")->setCurrentText("Вещ64");
                dialog.findChild<QSpinBox*>("addrBox")->setValue(address);
                dialog.findChild<QSpinBox*>("spinBox_5")->setValue(count);
            };
        };
        const auto renamed = [](const QString& name) { return SetText("nameEdit", name); };

        // No commands: the imported tree alone must survive the save and both loads.
        QTest::newRow("import") << base << Commands([] {}) << QString();
        QTest::newRow("add channel") << base << withDialog({}, command("", "on_add_channel_action_triggered"))
                                     << "Channel_1";
        QTest::newRow("add device") << base << withDialog({}, command("Net", "on_add_device_action_triggered"))
                                    << "Net.Device_1";
        QTest::newRow("add group") << base << withDialog({}, command("Net.Dev", "on_add_group_action_triggered"))
                                   << "Net.Dev.Group_1";
        QTest::newRow("add tags")
            << base << withDialog(SetNumber("spinBox_5", 3), command("Net.Dev.G", "on_add_tag_action_triggered"))
            << "Net.Dev.G.Tag_3";
        // Two Вещ64 tags from register 65531, the last addresses the register range allows.
        QTest::newRow("add tags up to the last register")
            << base << withDialog(float64Tags(65531, 2), command("Net.Dev.G", "on_add_tag_action_triggered"))
            << "Net.Dev.G.Tag_2";
        QTest::newRow("paste TCP channel") << base << copyAndPaste("Net") << "Net_Copy1.Dev.G.T1";
        QTest::newRow("paste serial channel") << base << copyAndPaste("Line") << "Line1.Dev.G";
        QTest::newRow("paste device") << base << copyAndPaste("Net.Dev") << "Net.Dev_Copy1.G.T1";
        // The copy's name is cut to 58 characters before "_Copy1", so it stays at 64 characters.
        QTest::newRow("paste device of a 64-character name")
            << TcpChannel("Net") + Device(longName, 1) << copyAndPaste("Net." + longName)
            << "Net." + longName.left(58) + "_Copy1";
        QTest::newRow("paste group") << base << copyAndPaste("Net.Dev.G") << "Net.Dev.G_Copy1.T1";
        QTest::newRow("paste tag") << base << tagCopyAndPaste << "Net.Dev.G.T2";
        // The pasted copy of "Last" is named Last1.
        QTest::newRow("paste tag at the last registers") << lastRegisters << tagCopyAndPaste << "Net.Dev.G.Last1";
        QTest::newRow("edit channel") << base << withDialog(renamed("Serial"), command("Line", "on_edit_action_triggered"))
                                      << "Serial.Dev.G";
        // Renamed and moved to address 2, the device's descendants must follow the new name.
        QTest::newRow("edit device")
            << base
            << withDialog(
                   [renamed](QDialog& dialog) {
                       renamed("Boiler")(dialog);
                       SetNumber("addressBox", 2)(dialog);
                   },
                   command("Net.Dev", "on_edit_action_triggered"))
            << "Net.Boiler.G.T1";
        QTest::newRow("edit group") << base << withDialog(renamed("Fast"), command("Net.Dev.G", "on_edit_action_triggered"))
                                    << "Net.Dev.Fast.T1";
        QTest::newRow("edit tag") << base
                                  << withDialog(renamed("Flow"), tagCommand("Net.Dev.G", "tag_edit_action_triggered"))
                                  << "Net.Dev.G.Flow";
        // The deleted device's tag is checked as a name that was there before and is gone after.
        QTest::newRow("delete device") << base << confirmed(command("Net.Dev", "on_delete_action_triggered"))
                                       << "Net.Dev.G.T1";
        QTest::newRow("delete tag") << base << confirmed(tagCommand("Net.Dev.G", "tag_delete_action_triggered"))
                                    << "Net.Dev.G.T1";
    }

    void editedTreeLoadsBackWhole()
    {
        QFETCH(QString, table);
        QFETCH(Commands, commands);
        QFETCH(QString, changed);
        load(table);
        const QStringList imported = FullNames(window->tree());
        commands();
        QVERIFY(prompt->textsOf("warn").isEmpty());
        const QStringList names = FullNames(window->tree());
        if (!changed.isEmpty())
            QCOMPARE(names.contains(changed), !imported.contains(changed));
        const QString path = folder.filePath("edited.cfg");
        // Saved without asking, the file must hold the edited tree whole.
        QCOMPARE(window->saveConfiguration(path, false), int(BusyResult::Done));

        CTreeItemRoot served;
        // The server's loader reads the same file into a separate root, and its names must match
        // the window's.
        QVERIFY(CServerLoader(&served).Load(path.toStdString()));
        QCOMPARE(FullNames(served), names);
        QCOMPARE(window->openConfiguration(path, false), int(BusyResult::Done));
        QCOMPARE(FullNames(window->tree()), names);
    }

    // What reached the server goes again with its top node.
    void pastedDeviceRefusedHalfwayIsTakenBack()
    {
        load(TcpChannel("Net") + Device("Dev", 9) + Group("G") + kTagHeader + InputRegister("T1", 1));
        select("Net.Dev");
        trigger("copy_action");
        // Call 1 adds the device and call 2, the group's add, is refused.
        server->refused = {2};
        trigger("paste_action");
        const QStringList calls = server->calls();
        QCOMPARE(calls.size(), 3);
        QVERIFY(calls[0].startsWith("add:Net;2;Dev_Copy1;"));
        QVERIFY(calls[1].startsWith("add:Net.Dev_Copy1;3;G;"));
        // The device that reached the server is deleted again; the tag, which would come after the
        // group, was never sent.
        QCOMPARE(calls[2], QString("delete:Net.Dev_Copy1"));
        QVERIFY(!node("Net.Dev_Copy1"));
        QVERIFY(!item("Net.Dev_Copy1"));
        QCOMPARE(groupKeys(), QStringList{"Net.Dev.G"});
        QCOMPARE(prompt->textsOf("warn"), QStringList{"Добавление устройства завершилось неудачно, на сервере произошла ошибка"});
    }

    void pastedTagMovesToTheFirstFreeAddressAndCanBePastedAgain()
    {
        load(TcpChannel("Net") + Device("Dev", 1) + Group("G") + kTagHeader + InputRegister("Tag_5", 10)
             + InputRegister("X", 11));
        select("Net.Dev.G");
        selectTagRows({0});
        QMetaObject::invokeMethod(window.get(), "tag_copy_action_triggered");
        QMetaObject::invokeMethod(window.get(), "tag_paste_action_triggered");
        // Tag_5 is at 10 and X at 11, so the copy takes the next name, Tag_6, at 12.
        QCOMPARE(Address(node("Net.Dev.G.Tag_6")), 12);
        QMetaObject::invokeMethod(window.get(), "tag_paste_action_triggered");
        // The first copy now holds 12, so the second paste goes to 13 and is named Tag_7.
        QCOMPARE(Address(node("Net.Dev.G.Tag_7")), 13);
        // Each paste here makes exactly one server call.
        QCOMPARE(server->calls().size(), 2);
    }
};

// The test class is declared in this .cpp, so its meta-object code comes from the .moc file
// included after it.
CONFIGURATOR_TEST_MAIN(MainWindowEditTest)
#include "mainwindow_edit_test.moc"
