/*
 * Tests the channel setup dialog against a tree rebuilt before every test. Each test copies a
 * stored channel into a scratch, sets the dialog's widgets by object name and presses OK or
 * Cancel. It then checks three things: the warnings a ScriptedPrompt recorded, the values carried
 * by signalInfoChannel, and the scratch's property table. The last test also feeds the emitted
 * values to a server-side CChannel and compares a reloaded file with the tree, so dialog, server
 * and file are held to one table.
 */
#include "channelsetupdialog.h"
#include "configurator_test.h"
#include "scripted_prompt.h"
#include "setup_dialog_checks.h"

#include "channel.h"
#include "channeldata.h"
#include "itembuilder.h"
#include "texts.h"
#include "widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>

// Two channels: "Line" on serial port 3 and "Net" over TCP to 10.0.0.5:502.
// The dialog edits a scratch copy that knows its parent, as the main window
// hands it.
class ChannelSetupDialogTest : public QObject {
    Q_OBJECT

    CTreeItemRoot root;

    // Looks the channel up by name and casts without a check, so the name must be one that init
    // created.
    CChannelInfo& Channel(const char* name) { return *static_cast<CChannelInfo*>(root.FindChildByName(name)); }

    // The copy is built from the stored channel and given root as parent, so the dialog can see
    // its siblings; the "sibling's name" row relies on that.
    std::unique_ptr<CChannelInfo> ScratchOf(const char* name)
    {
        auto scratch = std::make_unique<CChannelInfo>(&Channel(name));
        scratch->SetParent(&root);
        return scratch;
    }

    // Keeps the order of the items, so a comparison checks the sequence as well as the contents.
    static QStringList Entries(QComboBox* box)
    {
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        return entries;
    }

    // Flattens the channel's properties into "key=value" lines, giving a text snapshot that
    // before/after comparisons and the server check can compare as a whole.
    static std::string Table(CChannelInfo& channel)
    {
        StrProps rows = CChannelData(&channel).GetStrProps();
        std::string text;
        for (const auto& row : rows)
            text += row.first + "=" + row.second + "\n";
        return text;
    }

private slots:
    // Runs before each test function, so every test starts from the same two channels whatever an
    // earlier test changed.
    void init()
    {
        root.DeleteAllChildren();
        CChannelInfo& line = Attach(root, new CChannelInfo);
        line.Rename("Line");
        line.Init();
        // The port fields are written only after Init, which the casts of PortInfo to the serial
        // or TCP info rely on; for "Net" the channel and protocol types are set before Init.
        static_cast<CPortIO_COMInfo&>(*line.PortInfo).ComNo = 3;
        CChannelInfo& net = Attach(root, new CChannelInfo);
        net.Rename("Net");
        net.TypeChannel = CChannelInfo::CHANNEL_TCP;
        net.TypeProtocol = 2;
        net.Init();
        CPortIO_TCPInfo::GetIPfromString_t(L"10.0.0.5", &static_cast<CPortIO_TCPInfo&>(*net.PortInfo).IP);
    }

    // The position and reported columns name one entry of the emitted list and its expected text.
    // The count column is the list's length: 14 for a serial line, 9 for TCP. Refused rows leave
    // these three unused.
    void acceptance_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<int>("count");
        // An empty name field is not refused; the emitted name, at position 0, is the stored one.
        QTest::newRow("empty name keeps the old one") << "Line" << "" << "" << "" << 0 << "Line" << 14;
        QTest::newRow("serial port number") << "Line" << "Line" << "" << "" << 6 << "3" << 14;
        QTest::newRow("address 1.0.0.0") << "Net" << "Net" << "1.0.0.0" << "" << 6 << "1" << 9;
        QTest::newRow("address 10.0.0.5") << "Net" << "Net" << "10.0.0.5" << "" << 6 << "83886090" << 9;
        QTest::newRow("octet above 255") << "Net" << "Net" << "10.0.0.256" << Texts::IpInvalid << 0 << "" << 0;
        QTest::newRow("blank octet") << "Net" << "Net" << "10.0.0." << Texts::IpInvalid << 0 << "" << 0;
        QTest::newRow("sibling's name") << "Line" << "Net" << "" << Texts::NameTaken << 0 << "" << 0;
        // The reserved folder name is refused for a channel even though no sibling carries it.
        QTest::newRow("the published folder's name") << "Net" << "Каналы" << "" << Texts::NameReserved << 0 << "" << 0;
        QTest::newRow("dot in the name") << "Net" << "A.B" << "1.2.3.4" << Texts::NameInvalid << 0 << "" << 0;
    }

    // A refused OK must leave the dialog open, emit nothing and leave the scratch's table as it
    // was before. An accepted one must emit a list of the row's length with the row's value at its
    // position.
    void acceptance()
    {
        QFETCH(QString, channel);
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(QString, warning);
        QFETCH(int, position);
        QFETCH(QString, reported);
        QFETCH(int, count);
        // While this object lives, prompt() returns it, as unexpected_prompt_test checks, so a
        // warning is recorded for textsOf("warn") instead of failing the test.
        ScriptedPrompt prompt;
        auto scratch = ScratchOf(channel.toUtf8().constData());
        const std::string before = Table(*scratch);
        ChannelSetupDialog dialog(scratch.get());
        dialog.Init();
        Open(dialog);
        FindWidget<QLineEdit>(dialog, "nameEdit")->setText(name);
        if (!ip.isEmpty())
            FindWidget<QLineEdit>(dialog, "ipEdit")->setText(ip);
        QSignalSpy spy(&dialog, &ChannelSetupDialog::signalInfoChannel);
        PressOk(dialog);

        const bool refused = !warning.isEmpty();
        QCOMPARE(prompt.textsOf("warn"), refused ? QStringList{warning} : QStringList{});
        QCOMPARE(dialog.isVisible(), refused);
        if (refused) {
            QCOMPARE(spy.count(), 0);
            QCOMPARE(Table(*scratch), before);
            return;
        }
        const QList<QString> info = EmittedInfo(spy);
        QCOMPARE(info.size(), count);
        QCOMPARE(info.at(position), reported);
        // On acceptance, the second argument of the first emission must be true.
        QCOMPARE(spy.at(0).at(1).toBool(), true);
    }

    void serialListsOfferTheModelsEntries()
    {
        auto scratch = ScratchOf("Line");
        ChannelSetupDialog dialog(scratch.get());
        dialog.Init();
        // A serial line offers only the two serial protocols, in this order.
        QCOMPARE(Entries(FindWidget<QComboBox>(dialog, "protocolBox")), (QStringList{"MODBUS RTU", "MODBUS ASCII"}));
        QCOMPARE(Entries(FindWidget<QComboBox>(dialog, "baudRateBox")),
                 (QStringList{"300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000",
                              "57600", "115200", "128000", "256000"}));
        QCOMPARE(FindWidget<QComboBox>(dialog, "baudRateBox")->currentText(), QString("9600"));
        // Pins the fourth RTS entry's text exactly as the list shows it.
        QCOMPARE(FindWidget<QComboBox>(dialog, "rtsControlBox")->itemText(3), QString("Togge"));
        QCOMPARE(dialog.windowTitle(), QString("Настройка канала"));
    }

    // A file may hold a protocol the line type does not offer; OK must still
    // store one of the list (never "no entry").
    void protocolOutsideTheListShowsTheDefault_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("written");
        // Traced rows: stored 2 on a serial line shows the first serial entry and OK writes 0.
        // Stored 0 on TCP shows "MODBUS TCP" and OK writes 2. Stored 1 on TCP is in the TCP list
        // and is kept.
        QTest::newRow("TCP protocol on a serial line") << "Line" << 2 << "MODBUS RTU" << 0;
        QTest::newRow("RTU over TCP") << "Net" << 0 << "MODBUS TCP" << 2;
        QTest::newRow("ASCII over TCP kept") << "Net" << 1 << "MODBUS ASCII" << 1;
    }

    void protocolOutsideTheListShowsTheDefault()
    {
        QFETCH(QString, channel);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(int, written);
        auto scratch = ScratchOf(channel.toUtf8().constData());
        // The protocol is overwritten on the scratch before the dialog is built, so Init meets the
        // value outside the list.
        scratch->TypeProtocol = static_cast<std::uint32_t>(stored);
        ChannelSetupDialog dialog(scratch.get());
        dialog.Init();
        QCOMPARE(FindWidget<QComboBox>(dialog, "protocolBox")->currentText(), shown);
        PressOk(dialog);
        QCOMPARE(int(scratch->TypeProtocol), written);
    }

    // Index 1 of the type box is the TCP page. The switch refills the form with that page's
    // defaults (port 502, connect time-out 5000) but writes nothing to the scratch, and Cancel
    // keeps the serial line.
    void lineTypeSwitchShowsDefaultsAndChangesNothingUntilOk()
    {
        auto scratch = ScratchOf("Line");
        const std::string before = Table(*scratch);
        ChannelSetupDialog dialog(scratch.get());
        dialog.Init();
        FindWidget<QLineEdit>(dialog, "nameEdit")->setText("Typed");
        FindWidget<QComboBox>(dialog, "typeBox")->setCurrentIndex(1);

        QCOMPARE(FindWidget<QStackedWidget>(dialog, "stackedWidget")->currentIndex(), 1);
        // The switch reloads the form from the channel, so the name typed before it is replaced by
        // the stored one.
        QCOMPARE(FindWidget<QLineEdit>(dialog, "nameEdit")->text(), QString("Line"));
        QCOMPARE(FindWidget<QLineEdit>(dialog, "ipEdit")->text(), QString("0.0.0.0"));
        QCOMPARE(FindWidget<QSpinBox>(dialog, "tcpPortBox")->value(), 502);
        QCOMPARE(FindWidget<QSpinBox>(dialog, "timeoutConnectBox")->value(), 5000);
        QCOMPARE(FindWidget<QComboBox>(dialog, "protocolBox")->currentText(), QString("MODBUS TCP"));
        QCOMPARE(Table(*scratch), before);

        PressCancel(dialog);
        QCOMPARE(Table(*scratch), before);
        QCOMPARE(int(scratch->TypeChannel), int(CChannelInfo::CHANNEL_COM));
    }

    // Switching "Net" to serial and pressing OK emits the serial line's 14 values and sets
    // protocol 0. It also replaces the port object with serial port info, which the dynamic_cast
    // checks, carrying the chosen port number 7.
    void lineTypeSwitchThenOkWritesTheNewLine()
    {
        auto scratch = ScratchOf("Net");
        ChannelSetupDialog dialog(scratch.get());
        dialog.Init();
        FindWidget<QComboBox>(dialog, "typeBox")->setCurrentIndex(0);
        FindWidget<QSpinBox>(dialog, "comNoBox")->setValue(7);
        QSignalSpy spy(&dialog, &ChannelSetupDialog::signalInfoChannel);
        PressOk(dialog);
        QCOMPARE(EmittedInfo(spy).size(), 14);
        QCOMPARE(int(scratch->TypeChannel), int(CChannelInfo::CHANNEL_COM));
        QCOMPARE(int(scratch->TypeProtocol), 0);
        auto* port = dynamic_cast<CPortIO_COMInfo*>(scratch->PortInfo.get());
        QVERIFY(port);
        QCOMPARE(port->ComNo, 7u);
    }

    // Settings at the edges of every range: what the dialog accepts, the
    // server applies as sent and the saved file reads back the same.
    void acceptedValuesReachTheServerAndTheFileUnchanged_data()
    {
        QTest::addColumn<QString>("channel");
        // For serial rows the port's value is the port number; for TCP rows it is the TCP port
        // followed by the connect time-out.
        QTest::addColumn<QList<int>>("spins"); // time-out, attempts, pause, then the port's
        // Each index goes to the combo of the same position in comboNames. TCP rows give only one,
        // so they touch just the protocol box.
        QTest::addColumn<QList<int>>("entries"); // protocol, then the serial combos
        QTest::addColumn<QString>("ip");
        // Index 13 of the baud list is its last entry, 256000.
        QTest::newRow("serial, upper edges")
            << "Line" << QList<int>{60000, 20, 10000, 1000} << QList<int>{1, 13, 0, 1, 4, 1, 3, 2} << "";
        QTest::newRow("serial, lower edges")
            << "Line" << QList<int>{20, 1, 0, 1} << QList<int>{0, 0, 1, 0, 0, 0, 0, 0} << "";
        QTest::newRow("TCP, upper edges")
            << "Net" << QList<int>{60000, 20, 10000, 65535, 120000} << QList<int>{0} << "255.255.255.255";
        QTest::newRow("TCP, lower edges") << "Net" << QList<int>{20, 1, 0, 1, 20} << QList<int>{1} << "0.0.0.1";
    }

    void acceptedValuesReachTheServerAndTheFileUnchanged()
    {
        QFETCH(QString, channel);
        QFETCH(QList<int>, spins);
        QFETCH(QList<int>, entries);
        QFETCH(QString, ip);
        auto scratch = ScratchOf(channel.toUtf8().constData());
        ChannelSetupDialog dialog(scratch.get());
        dialog.Init();
        // An empty ip column marks a serial row, which selects both the spin names and whether the
        // address field is set.
        const bool serial = ip.isEmpty();
        const QStringList spinNames = serial
            ? QStringList{"timeOutBox", "quanRetryBox", "timeBusyBox", "comNoBox"}
            : QStringList{"timeOutBox", "quanRetryBox", "timeBusyBox", "tcpPortBox", "timeoutConnectBox"};
        const QStringList comboNames = {"protocolBox", "baudRateBox", "dataBitsBox", "stopBitsBox",
                                        "parityBox",   "echoBox",     "rtsControlBox", "dtrControlBox"};
        // Values pair with names by position, so a row's list must not be longer than its name
        // list.
        for (int i = 0; i < spins.size(); ++i)
            FindWidget<QSpinBox>(dialog, spinNames[i].toUtf8().constData())->setValue(spins[i]);
        for (int i = 0; i < entries.size(); ++i)
            FindWidget<QComboBox>(dialog, comboNames[i].toUtf8().constData())->setCurrentIndex(entries[i]);
        if (!serial)
            FindWidget<QLineEdit>(dialog, "ipEdit")->setText(ip);
        QSignalSpy spy(&dialog, &ChannelSetupDialog::signalInfoChannel);
        PressOk(dialog);

        // The emitted values are parsed as a server would take them. The server channel must end
        // up with the same table as the scratch the dialog wrote, which is compared while the
        // scratch is still held here.
        CChannel server;
        QVERIFY(ApplyChannel(ServerPayload(ITEM_CHANNEL, EmittedInfo(spy)), server));
        QCOMPARE(Table(server), Table(*scratch));
        // After the scratch is committed into the tree, saving and reloading must give back the
        // same table as the tree in memory.
        CommitScratch(Channel(channel.toUtf8().constData()), std::move(scratch));
        QCOMPARE(ReloadedTableOf(root), TableOf(root));
    }
};

CONFIGURATOR_TEST_MAIN(ChannelSetupDialogTest)
#include "channelsetupdialog_test.moc"
