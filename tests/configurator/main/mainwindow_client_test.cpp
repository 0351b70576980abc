// Connecting the window to the server program, live edits from its commands
// and monitoring, against the real server.
#include "bounded_wait.h"
#include "busyresults.h"
#include "client_fixture.h"
#include "configsections.h"
#include "configtext.h"
#include "configurator_test.h"
#include "mainwindow.h"
#include "message_capture.h"
#include "modbustypes.h"
#include "scripted_prompt.h"
#include "texts.h"
#include "window_helpers.h"
#include "widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

using namespace WindowHelpers;

namespace {

// The search dialog opened on a standing connection: disconnect, then OK
// or Escape.
ScriptedPrompt::DialogScript DisconnectScript(bool* offeredDisconnect, bool escape)
{
    return [offeredDisconnect, escape](QDialog& dialog) {
        *offeredDisconnect = !PushButton(dialog, "pb_disconnect")->isHidden();
        PushButton(dialog, "pb_disconnect")->click();
        if (escape)
            dialog.reject();
        else
            PushButton(dialog, "pb_ok")->click();
        return dialog.result();
    };
}

QStringList TagNames(const QTableView& tags)
{
    QStringList names;
    for (int row = 0; row < tags.model()->rowCount(); ++row)
        names << tags.model()->index(row, 0).data().toString();
    return names;
}

// The state letter of /proc/<pid>/stat: 'T' for a stopped process.
char ProcessState(pid_t pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd < 0 || nameEnd + 2 >= line.size() ? 0 : line.at(nameEnd + 2);
}

// Channel TCP1 polls the slave at slavePort (its holding register i, counted
// from 0, holds 0x1000 + i): device PLC, group G with Half (holding register
// 1 by a factor of 0.5), Plain (holding register 2) and Fine (holding
// register 4 by a factor of seven digits); the emulated device
// Sim, group E with Wave (a constant 0).
QString SettingsTable(uint16_t slavePort)
{
    return QString("CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
                   ";TCP1;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;%1;1000\n"
                   "DEVICE;1;2;3;4;5;6;7\n;PLC;1;Нет;125;2000;0;Да\n"
                   "GROUP;1;2;3\n;G;100;мс\n"
                   "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
                   ";Half;Выходной регистр;1;0;0;Да;Да;Одиночная;Цел16;BA;Множитель;0.5;;;;Константа;0\n"
                   ";Plain;Выходной регистр;2;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
                   ";Fine;Выходной регистр;4;0;0;Да;Да;Одиночная;Цел16;BA;Множитель;0.1234567;;;;Константа;0\n"
                   "DEVICE;1;2;3;4;5;6;7\n;Sim;2;Да;125;2000;0;Да\n"
                   "GROUP;1;2;3\n;E;100;мс\n"
                   "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
                   ";Wave;Выходной регистр;1;0;0;Да;Да;Одиночная;Вещ32;AB CD;Нет;;;;;Константа;0\n")
        .arg(slavePort);
}

// The table part of a stored configuration file, as a server's table.
std::string StoredTable(const QString& path)
{
    std::wstring text;
    if (ReadConfigText(path.toStdString(), text) != SectionResult::Ok)
        return {};
    return EncodeUtf8(std::wstring_view(text).substr(0, text.size() - SectionsTail(text).size()));
}

// A change made through the window's commands; the full name of the tag it
// concerns.
using LiveChange = std::function<QString(MainWindow&, ScriptedPrompt&)>;

std::function<void(QDialog&)> Factor(const QString& factor)
{
    return [factor](QDialog& dialog) {
        dialog.findChild<QComboBox*>("transformTypeBox")->setCurrentIndex(TRANSFORM_FACTOR);
        dialog.findChild<QLineEdit*>("factorEdit")->setText(factor);
    };
}

// A tag dialog's settings.
void QuarterOfRegister3(QDialog& dialog)
{
    dialog.findChild<QLineEdit*>("nameEdit")->setText("Quarter");
    dialog.findChild<QComboBox*>("regTypeBox")->setCurrentIndex(MB_HOLDING_REGISTER);
    dialog.findChild<QSpinBox*>("addrBox")->setValue(3);
    dialog.findChild<QComboBox*>("valTypeBox")->setCurrentIndex(MB_UINT16);
    dialog.findChild<QComboBox*>("byteOrderBox")->setCurrentText("BA");
    Factor("0.25")(dialog);
}

void NotWritable(QDialog& dialog)
{
    dialog.findChild<QComboBox*>("writeBox")->setCurrentIndex(0);
}

void HundredthScale(QDialog& dialog)
{
    dialog.findChild<QComboBox*>("transformTypeBox")->setCurrentIndex(TRANSFORM_LINE_SCALE);
    dialog.findChild<QLineEdit*>("srcMinEdit")->setText("0");
    dialog.findChild<QLineEdit*>("srcMaxEdit")->setText("10000");
    dialog.findChild<QLineEdit*>("dstMinEdit")->setText("0");
    dialog.findChild<QLineEdit*>("dstMaxEdit")->setText("100");
}

void ConstantK(QDialog& dialog)
{
    dialog.findChild<QLineEdit*>("nameEdit")->setText("K");
    dialog.findChild<QSpinBox*>("addrBox")->setValue(5);
    dialog.findChild<QLineEdit*>("constEdit")->setText("42.5");
}

void SlowSine(QDialog& dialog)
{
    dialog.findChild<QComboBox*>("emulTypeBox")->setCurrentIndex(EMUL_SIN);
    dialog.findChild<QSpinBox*>("periodBox")->setValue(60);
}

LiveChange AddTag(const QString& group, std::function<void(QDialog&)> fill, const QString& tag)
{
    return [=](MainWindow& window, ScriptedPrompt& prompt) {
        Select(window, "Каналы/" + QString(group).replace('.', '/'));
        prompt.dialogs.enqueue(PressOk(fill));
        Action(window, "add_tag_action")->trigger();
        return group + "." + tag;
    };
}

void SelectTag(MainWindow& window, const QString& group, const QString& tag)
{
    Select(window, "Каналы/" + QString(group).replace('.', '/'));
    Tabs(window)->setCurrentIndex(1);
    auto* tags = window.findChild<QTableView*>("tableView");
    tags->selectRow(TagNames(*tags).indexOf(tag));
}

LiveChange EditTag(const QString& group, const QString& tag, std::function<void(QDialog&)> fill)
{
    return [=](MainWindow& window, ScriptedPrompt& prompt) {
        SelectTag(window, group, tag);
        prompt.dialogs.enqueue(PressOk(fill));
        QMetaObject::invokeMethod(&window, "tag_edit_action_triggered");
        return group + "." + tag;
    };
}

// The name among a tree item's children that is not in `before`.
QString NewChild(MainWindow& window, const QString& path, const QStringList& before)
{
    QTreeWidgetItem* item = TreeItem(window, path);
    for (int child = 0; item && child < item->childCount(); ++child)
        if (!before.contains(item->child(child)->text(0)))
            return item->child(child)->text(0);
    return {};
}

LiveChange PasteDevice()
{
    return [](MainWindow& window, ScriptedPrompt&) {
        Select(window, "Каналы/TCP1/PLC");
        Action(window, "copy_action")->trigger();
        Select(window, "Каналы/TCP1");
        Action(window, "paste_action")->trigger();
        return "TCP1." + NewChild(window, "Каналы/TCP1", {"PLC", "Sim"}) + ".G.Half";
    };
}

LiveChange PasteTagInTheTable()
{
    return [](MainWindow& window, ScriptedPrompt&) {
        SelectTag(window, "TCP1.PLC.G", "Half");
        QMetaObject::invokeMethod(&window, "tag_copy_action_triggered");
        QMetaObject::invokeMethod(&window, "tag_paste_action_triggered");
        QStringList tags = TagNames(*window.findChild<QTableView*>("tableView"));
        for (const char* loaded : {"Half", "Plain", "Fine"})
            tags.removeAll(loaded);
        return "TCP1.PLC.G." + tags.value(0);
    };
}

} // namespace

Q_DECLARE_METATYPE(LiveChange)

class MainWindowClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerRun> m_Server;
    std::unique_ptr<ScriptedPrompt> m_Prompt;
    std::unique_ptr<MainWindow> m_Window;
    QTemporaryDir m_Folder;

    QString status() const { return m_Window->statusBar()->findChild<QLabel*>()->text(); }
    void trigger(const char* action) { Action(*m_Window, action)->trigger(); }
    QStringList monitored(const QString& tag) const { return Monitored(*m_Window, tag); }

    void showActive()
    {
        m_Window->show();
        m_Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_Window.get()));
    }

    void connectTo(const ServerRun& server)
    {
        m_Prompt->dialogs.enqueue(ConnectScript(EndpointUrl(server)));
        trigger("action");
    }

    void monitorGroup(const QString& path)
    {
        Select(*m_Window, path);
        trigger("monitoring_action");
    }

private slots:
    void initTestCase()
    {
        m_Server = std::make_unique<ServerRun>();
        QVERIFY2(m_Server->Start(kConstantsTable), m_Server->Output().c_str());
    }

    void init()
    {
        m_Prompt = std::make_unique<ScriptedPrompt>();
        m_Window = std::make_unique<MainWindow>();
        m_Window->resize(1100, 600);
        QVERIFY(ImportTable(*m_Window, *m_Prompt, m_Folder.filePath("table.csv"), kConstantsTable));
    }

    void cleanup()
    {
        m_Window.reset();
        if (OPCUAWrapper::GetInstance()->connected)
            OPCUAWrapper::GetInstance()->disconnectToServer();
        m_Prompt.reset();
    }

    void cleanupTestCase() { m_Server.reset(); }

    void monitoringInterval_data()
    {
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<quint32>("unit");
        QTest::addColumn<int>("interval");
        QTest::newRow("50 ms") << quint64(50) << 0u << 50;
        QTest::newRow("2 s") << quint64(2) << 1u << 2000;
        QTest::newRow("3 min") << quint64(3) << 2u << 180000;
        QTest::newRow("24 h") << quint64(24) << 3u << 86400000;
        QTest::newRow("unknown unit") << quint64(5) << 7u << 0;
        QTest::newRow("86400000 h clamped") << quint64(86400000) << 3u << 86400000;
        QTest::newRow("beyond 32 bits") << (quint64(1) << 32) + 5 << 0u << 86400000;
        QTest::newRow("largest rate") << std::numeric_limits<quint64>::max() << 1u << 86400000;
    }

    void monitoringInterval()
    {
        QFETCH(quint64, rate);
        QFETCH(quint32, unit);
        QFETCH(int, interval);
        QCOMPARE(MainWindow::monitoringInterval(rate, unit), interval);
    }

    void connectAndDisconnectFromTheCommand_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("ok") << false;
        QTest::newRow("escape") << true;
    }

    // Connecting, reopening on the standing connection, disconnecting: the
    // status line and monitoring follow, however the dialog is left.
    void connectAndDisconnectFromTheCommand()
    {
        QFETCH(bool, escape);
        connectTo(*m_Server);
        QCOMPARE(status(), QString(Texts::ConnectedStatus).arg(EndpointUrl(*m_Server)));
        QVERIFY(OPCUAWrapper::GetInstance()->connected);

        bool offeredDisconnect = false;
        m_Prompt->dialogs.enqueue(DisconnectScript(&offeredDisconnect, escape));
        trigger("action");
        QVERIFY(offeredDisconnect);
        QVERIFY(!OPCUAWrapper::GetInstance()->connected);
        QCOMPARE(status(), QString(Texts::ServerNotRunning));

        monitorGroup("Каналы/E/Sim/G");
        QCOMPARE(m_Prompt->textsOf("warn"), QStringList{Texts::NoConnectedServers});
        QVERIFY(Action(*m_Window, "add_tag_action")->isEnabled());
    }

    // A session left behind by a dialog closed with Escape is offered for
    // disconnecting, or taken with OK, the next time.
    void sessionOfADialogLeftWithEscape()
    {
        m_Prompt->dialogs.enqueue(ConnectThenEscapeScript(EndpointUrl(*m_Server)));
        trigger("action");
        QVERIFY(OPCUAWrapper::GetInstance()->connected);
        QCOMPARE(status(), QString(Texts::ServerNotRunning));

        bool offeredDisconnect = false;
        m_Prompt->dialogs.enqueue([&offeredDisconnect](QDialog& dialog) {
            offeredDisconnect = !PushButton(dialog, "pb_disconnect")->isHidden();
            PushButton(dialog, "pb_ok")->click();
            return dialog.result();
        });
        trigger("action");
        QVERIFY(offeredDisconnect);
        QCOMPARE(status(), QString(Texts::ConnectedStatus).arg(QString()));
        Select(*m_Window, "Каналы/E/Sim/G");
        trigger("monitoring_action");
        QVERIFY(m_Prompt->textsOf("warn").isEmpty());
        trigger("monitoring_action");
    }

    // Adding, renaming and deleting from the window's commands, each seen by
    // browsing the server.
    void liveEditsReachTheServer()
    {
        connectTo(*m_Server);
        Observer observer(m_Server->Port());
        QVERIFY(observer.connected);

        Select(*m_Window, "Каналы/E");
        m_Prompt->dialogs.enqueue(PressOk([](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("nameEdit")->setText("Live");
            dialog.findChild<QSpinBox*>("addressBox")->setValue(9);
        }));
        trigger("add_device_action");
        QVERIFY(observer.children("E").contains("E.Live"));

        // The server keeps a renamed item's node ids; it answers to the new
        // name from then on, as the deletion below shows.
        Select(*m_Window, "Каналы/E/Live");
        m_Prompt->dialogs.enqueue(PressOk([](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("nameEdit")->setText("Renamed");
        }));
        trigger("edit_action");
        QVERIFY(TreeItem(*m_Window, "Каналы/E/Renamed"));

        Select(*m_Window, "Каналы/E/Sim/G2");
        m_Prompt->dialogs.enqueue(PressOk([](QDialog& dialog) {
            dialog.findChild<QSpinBox*>("spinBox_5")->setValue(3);
        }));
        trigger("add_tag_action");
        const QStringList tags = observer.children("E.Sim.G2");
        for (const char* tag : {"E.Sim.G2.T2", "E.Sim.G2.Tag_1", "E.Sim.G2.Tag_2", "E.Sim.G2.Tag_3"})
            QVERIFY2(tags.contains(tag), qPrintable(tags.join(',')));

        Select(*m_Window, "Каналы/E/Renamed");
        m_Prompt->answers.enqueue(QMessageBox::Yes);
        trigger("delete_action");
        QVERIFY(!observer.children("E").contains("E.Live"));
        QVERIFY(m_Prompt->textsOf("warn").isEmpty());
    }

    void liveChangeShowsWhatARestartShows_data()
    {
        QTest::addColumn<LiveChange>("change");
        QTest::addColumn<double>("expected"); // NaN: a sine's value of the moment
        QTest::addColumn<double>("tolerance");
        QTest::newRow("add") << AddTag("TCP1.PLC.G", QuarterOfRegister3, "Quarter") << 0x1002 * 0.25 << 0.0;
        QTest::newRow("edit of the factor") << EditTag("TCP1.PLC.G", "Half", Factor("0.25")) << 0x1000 * 0.25 << 0.0;
        QTest::newRow("edit of the write flag") << EditTag("TCP1.PLC.G", "Half", NotWritable) << 0x1000 * 0.5 << 0.0;
        QTest::newRow("edit keeping a factor of seven digits")
            << EditTag("TCP1.PLC.G", "Fine", NotWritable) << 0x1003 * 0.1234567 << 0.0;
        QTest::newRow("paste of a device") << PasteDevice() << 0x1000 * 0.5 << 0.0;
        QTest::newRow("paste in the tag table") << PasteTagInTheTable() << 0x1002 * 0.5 << 0.0;
        QTest::newRow("linear scale") << EditTag("TCP1.PLC.G", "Plain", HundredthScale) << 0x1001 / 100.0 << 0.0;
        QTest::newRow("constant") << AddTag("TCP1.Sim.E", ConstantK, "K") << 42.5 << 0.0;
        // Both servers' sines run on the one monotonic clock: a slow wave
        // differs by less than its slope over a poll's period.
        QTest::newRow("sine") << EditTag("TCP1.Sim.E", "Wave", SlowSine) << std::nan("") << 0.05;
    }

    // After a change through the window's commands, the running server
    // publishes what a server started on the file the window then saves
    // publishes.
    void liveChangeShowsWhatARestartShows()
    {
        QFETCH(LiveChange, change);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        RecordingSlave slave;
        QVERIFY(slave.Start(m_Folder.filePath("slave.log").toStdString()));
        const QString table = SettingsTable(slave.Port());
        ServerRun live;
        QVERIFY2(live.Start(table.toStdString()), live.Output().c_str());
        // The window disconnects while its server still runs: a connection
        // found lost while the window closes is another matter.
        const auto closeWindowFirst = qScopeGuard([this] { m_Window.reset(); });
        m_Prompt->answers.enqueue(QMessageBox::No); // the imported constants go unsaved
        QVERIFY(ImportTable(*m_Window, *m_Prompt, m_Folder.filePath("settings.csv"), table));
        connectTo(live);
        const QString tag = change(*m_Window, *m_Prompt);
        QVERIFY(m_Prompt->textsOf("warn").isEmpty());

        const QString saved = m_Folder.filePath("saved.cfg");
        m_Prompt->paths.enqueue(saved);
        trigger("save_action");
        ServerRun restarted;
        QVERIFY2(restarted.Start(StoredTable(saved)), restarted.Output().c_str());

        Observer liveValues(live.Port());
        Observer restartValues(restarted.Port());
        std::optional<double> shown, shownAfterRestart;
        const auto agree = [&] {
            shown = liveValues.goodNumber(tag);
            shownAfterRestart = restartValues.goodNumber(tag);
            return shown && shownAfterRestart && std::abs(*shown - *shownAfterRestart) <= tolerance;
        };
        const auto number = [](std::optional<double> value) {
            return value ? QString::number(*value, 'g', 17) : QString("not Good");
        };
        const auto values = [&] {
            return QString("%1: live %2, after a restart %3")
                .arg(tag, number(shown), number(shownAfterRestart))
                .toUtf8();
        };
        QVERIFY2(QTest::qWaitFor(agree, 10000), values().constData());
        // A moving value read from two servers one after the other may be
        // caught by a stalled poll: each sample gets a second to agree.
        const auto agreesNow = [&] { return tolerance > 0 ? QTest::qWaitFor(agree, 1000) : agree(); };
        for (int sample = 0; sample < 5; ++sample) {
            QTest::qWait(200);
            QVERIFY2(agreesNow(), values().constData());
        }
        if (!std::isnan(expected))
            QVERIFY2(std::abs(*shown - expected) < 1e-9, values().constData());
    }

    // The emulated constants arrive with their types' texts; switching off
    // gives the commands back.
    void monitoringShowsTheConstants()
    {
        connectTo(*m_Server);
        monitorGroup("Каналы/E/Sim/G");
        QVERIFY(!Action(*m_Window, "add_tag_action")->isEnabled());
        QVERIFY(!Action(*m_Window, "action")->isEnabled());
        QVERIFY(Action(*m_Window, "monitoring_action")->isEnabled());
        const QList<QPair<QString, QString>> constants = {
            {"I16", "-5"}, {"U16", "65535"}, {"U32", "3000000000"}, {"F", "1.5"}, {"D", "0.1"}, {"C", "true"}};
        for (const auto& [tag, value] : constants)
            COMPARE_WITHIN(monitored(tag), (QStringList{value, "Good"}), 10000);
        m_Window->show();
        QTest::qWait(200);
        Grab(*m_Window, "mainwindow_monitoring.png");

        trigger("monitoring_action");
        QVERIFY(Action(*m_Window, "add_tag_action")->isEnabled());
        QVERIFY(Action(*m_Window, "action")->isEnabled());
        QVERIFY(m_Prompt->textsOf("warn").isEmpty());
    }

    // A change of a monitored tag is kept whatever is selected and shows
    // with its group, also a group shown for the first time; changes of
    // another subscription or of a tag it lacks are dropped.
    void dataChangesKeptAndDropped()
    {
        QSignalSpy changes(OPCUAWrapper::GetInstance(), &OPCUAWrapper::signalDataChange);
        connectTo(*m_Server);
        monitorGroup("Каналы/E/Sim/G");
        COMPARE_WITHIN(monitored("I16"), (QStringList{"-5", "Good"}), 10000);
        QVariantList real;
        for (const QList<QVariant>& signal : std::as_const(changes))
            if (signal.first().toList().value(3) == "E.Sim.G.I16")
                real = signal.first().toList();
        QCOMPARE(real.size(), 5);
        const auto send = [this](QVariantList change) {
            QMetaObject::invokeMethod(m_Window.get(), "slotDataChange", Q_ARG(QVariantList, change));
            QTest::qWait(150); // a refresh of the view
        };
        QVariantList changed = real;
        changed[1] = 77;
        send(changed);
        QCOMPARE(monitored("I16").value(0), "77");

        changed[1] = 88;
        QVariantList otherSubscription = changed;
        otherSubscription[4] = real[4].toUInt() + 1000;
        QVariantList unknownName = changed;
        unknownName[3] = "E.Sim.G.Nope";
        for (const QVariantList& dropped : {QVariantList{"Good"}, otherSubscription, unknownName})
            send(dropped);
        QCOMPARE(monitored("I16").value(0), "77");

        Select(*m_Window, "Каналы/E");
        send(changed);
        Select(*m_Window, "Каналы/E/Sim/G");
        QTest::qWait(150);
        QCOMPARE(monitored("I16").value(0), "88");
        // The constant's one change arrived before its group was shown.
        Select(*m_Window, "Каналы/E/Sim/G2");
        COMPARE_WITHIN(monitored("T2"), (QStringList{"42", "Good"}), 10000);
        Tabs(*m_Window)->setCurrentIndex(2);
        Grab(*m_Window, "mainwindow_group_shown_after_its_values.png");
        trigger("monitoring_action");
    }

    // Deleting an item forgets only its own groups' values.
    void deletionKeepsTheValuesOfOtherGroups()
    {
        ServerRun server; // it loses a channel
        QVERIFY2(server.Start(kConstantsTable), server.Output().c_str());
        connectTo(server);
        monitorGroup("Каналы/E/Sim/G");
        COMPARE_WITHIN(monitored("I16"), (QStringList{"-5", "Good"}), 10000);
        trigger("monitoring_action");

        Select(*m_Window, "Каналы/Dead");
        m_Prompt->answers.enqueue(QMessageBox::Yes);
        trigger("delete_action");
        QVERIFY(!TreeItem(*m_Window, "Каналы/Dead"));
        Select(*m_Window, "Каналы/E/Sim/G");
        QCOMPARE(monitored("I16"), (QStringList{"-5", "Good"}));
        QVERIFY(m_Prompt->textsOf("warn").isEmpty());
    }

    // Items added while not connected are unknown to the server: monitoring
    // the tag fails as a whole, and deleting the device (its command) or the
    // tag (the Delete key in the tag view) removes them here alone.
    void itemsTheServerDoesNotHave()
    {
        Select(*m_Window, "Каналы/Dead");
        m_Prompt->dialogs.enqueue(PressOk([](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("nameEdit")->setText("Extra");
            dialog.findChild<QSpinBox*>("addressBox")->setValue(9);
        }));
        trigger("add_device_action");
        Select(*m_Window, "Каналы/E/Sim/G2");
        m_Prompt->dialogs.enqueue(
            PressOk([](QDialog& dialog) { dialog.findChild<QLineEdit*>("nameEdit")->setText("Ghost"); }));
        trigger("add_tag_action");
        QVERIFY(m_Prompt->textsOf("warn").isEmpty());
        connectTo(*m_Server);

        monitorGroup("Каналы/E/Sim/G2");
        QCOMPARE(m_Prompt->textsOf("warn"), QStringList{BusyResult::warningOf(BusyResult::SubscribeFailed)->text});
        QVERIFY(Action(*m_Window, "add_tag_action")->isEnabled());
        m_Prompt->calls.clear();

        MessageCapture capture;
        Select(*m_Window, "Каналы/Dead/Extra");
        m_Prompt->answers.enqueue(QMessageBox::Yes);
        trigger("delete_action");
        QVERIFY(!TreeItem(*m_Window, "Каналы/Dead/Extra"));

        showActive();
        Select(*m_Window, "Каналы/E/Sim/G2");
        Tabs(*m_Window)->setCurrentIndex(1);
        QTableView* tags = m_Window->findChild<QTableView*>("tableView");
        QCOMPARE(TagNames(*tags), (QStringList{"Ghost", "T2"}));
        tags->selectRow(0);
        tags->setFocus();
        QCOMPARE(QApplication::focusWidget(), tags);
        m_Prompt->answers.enqueue(QMessageBox::Yes);
        QTest::keyClick(tags, Qt::Key_Delete);
        QCOMPARE(TagNames(*tags), QStringList{"T2"});

        QCOMPARE(m_Prompt->textsOf("ask").size(), 2);
        QVERIFY(m_Prompt->textsOf("warn").isEmpty());
        for (const QString name : {"Dead.Extra", "E.Sim.G2.Ghost"})
            QCOMPARE(capture.containing(QString(Texts::DeletedLocallyOnly).arg(name)).size(), 1);
        Observer observer(m_Server->Port());
        QVERIFY(observer.exists("E.Sim.G2.T2"));
    }

    // A deletion that gets no answer (the server frozen, then killed while
    // the call waits) is no sign that the node is gone: the item stays and
    // the failure is shown.
    void unansweredDeletionKeepsTheItem()
    {
        ServerRun server;
        QVERIFY2(server.Start(kConstantsTable), server.Output().c_str());
        connectTo(server);
        server.Process().Signal(SIGSTOP);
        QVERIFY(QTest::qWaitFor([&server] { return ProcessState(server.Process().Pid()) == 'T'; }, 5000));
        QObject killer;
        QTimer::singleShot(300, &killer, [&server] { server.Process().Signal(SIGKILL); });

        Select(*m_Window, "Каналы/E/Sim");
        m_Prompt->answers.enqueue(QMessageBox::Yes);
        trigger("delete_action");
        QVERIFY(TreeItem(*m_Window, "Каналы/E/Sim"));
        QCOMPARE(m_Prompt->textsOf("warn"), QStringList{Texts::DeleteFailed});
    }

    // Closing the window while monitoring ends it without any dialog and
    // leaves no subscription behind.
    void windowDestroyedWhileMonitoring()
    {
        connectTo(*m_Server);
        monitorGroup("Каналы/E/Sim/G");
        COMPARE_WITHIN(monitored("I16"), (QStringList{"-5", "Good"}), 10000);
        m_Prompt->calls.clear();
        QElapsedTimer elapsed;
        elapsed.start();
        m_Window.reset();
        QVERIFY(elapsed.elapsed() < 5000);
        QVERIFY(m_Prompt->calls.isEmpty());
        QVERIFY(!OPCUAWrapper::GetInstance()->deleteSubscriptionTag());
    }

    // The client's thread may notice a lost connection just as the closing
    // window starts to end its session: the loss, queued for the window,
    // arrives while the window waits for the disconnection.
    void windowDestroyedAsItsConnectionIsLost()
    {
        connectTo(*m_Server);
        OPCUAWrapper* client = OPCUAWrapper::GetInstance();
        QVERIFY(client->connected);
        QMetaObject::invokeMethod(client, [client] { emit client->signalConnectionLost(); }, Qt::QueuedConnection);
        m_Window.reset();
        QVERIFY(!client->connected);
    }

    void serverStopped_data()
    {
        QTest::addColumn<bool>("monitoring");
        QTest::addColumn<bool>("killed");
        QTest::newRow("idle") << false << false;
        QTest::newRow("monitoring") << true << false;
        QTest::newRow("monitoring, killed") << true << true;
    }

    // The server stopped under a connected window: monitoring ends, the
    // values say the connection is gone, and the client is no longer used.
    void serverStopped()
    {
        QFETCH(bool, monitoring);
        QFETCH(bool, killed);
        ServerRun server;
        QVERIFY2(server.Start(kConstantsTable), server.Output().c_str());
        connectTo(server);
        if (monitoring) {
            monitorGroup("Каналы/E/Sim/G");
            COMPARE_WITHIN(monitored("I16"), (QStringList{"-5", "Good"}), 10000);
        }

        if (killed)
            server.Process().Signal(SIGKILL);
        else
            server.Process().Stop();
        COMPARE_WITHIN(status(), QString(Texts::ServerNotRunning), 20000);
        if (monitoring)
            QCOMPARE(monitored("I16").value(1), QString(Texts::QualityConnectionLost));
        Select(*m_Window, "Каналы/E/Sim/G");
        QVERIFY(Action(*m_Window, "add_tag_action")->isEnabled());
        QVERIFY(Action(*m_Window, "action")->isEnabled());
        trigger("monitoring_action");
        QCOMPARE(m_Prompt->textsOf("warn"), QStringList{Texts::NoConnectedServers});
    }
};

CONFIGURATOR_TEST_MAIN(MainWindowClientTest)
#include "mainwindow_client_test.moc"
