/*
 * Tests the device setup dialog on a channel holding two devices, rebuilt before each test. Tests
 * edit a scratch copy of Dev1, press OK or Cancel, and check signalInfoDevice's values, the
 * warnings a ScriptedPrompt recorded and the scratch. Accepted values are also applied to a
 * server-side CDevice and saved and reloaded from a file. The name tests also check that the
 * tree's own Dev1 is never touched, so only the scratch is written, and only on an accepted OK.
 */
#include "configurator_test.h"
#include "devicesetupdialog.h"
#include "scripted_prompt.h"
#include "setup_dialog_checks.h"

#include "channeldata.h"
#include "device.h"
#include "devicedata.h"
#include "itembuilder.h"
#include "texts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

// A channel with the devices "Dev1" (address 1) and "Dev2" (address 2); the
// dialog edits a scratch copy of Dev1 that knows its parent, as the main
// window hands it.
class DeviceSetupDialogTest : public QObject {
    Q_OBJECT

    CTreeItemRoot root;
    // Both pointers are set by init into the freshly built tree and are not valid across a
    // rebuild.
    CChannelInfo* channel = nullptr;
    CDeviceInfo* dev1 = nullptr;

    // The copy is given the channel as parent, so the name check can see the sibling Dev2.
    std::unique_ptr<CDeviceInfo> ScratchOfDev1()
    {
        auto scratch = std::make_unique<CDeviceInfo>(dev1);
        scratch->SetParent(channel);
        return scratch;
    }

    // Sets the address and the three request limits by object name; the names must exist, since
    // findChild's result is used unchecked.
    static void Fill(DeviceSetupDialog& dialog, int address, int regs, int discrets, int gap)
    {
        dialog.findChild<QSpinBox*>("addressBox")->setValue(address);
        dialog.findChild<QSpinBox*>("maxRegsBox")->setValue(regs);
        dialog.findChild<QSpinBox*>("maxDiscretsBox")->setValue(discrets);
        dialog.findChild<QSpinBox*>("maxFragmentationBox")->setValue(gap);
    }

private slots:
    // Dev1 keeps the default address, which the refused rows of the name test expect to stay 1;
    // Dev2 gets address 2 so the two differ.
    void init()
    {
        root.DeleteAllChildren();
        channel = &Attach(root, new CChannelInfo);
        channel->Init();
        dev1 = &Attach(*channel, new CDeviceInfo);
        dev1->Rename("Dev1");
        CDeviceInfo& dev2 = Attach(*channel, new CDeviceInfo);
        dev2.Rename("Dev2");
        dev2.Addr = 2;
    }

    // A device with no parent shows polling on and emulation off. OK emits seven strings: the
    // default name followed by the default numbers, including the 125 and 2000 limits.
    void newDeviceShowsPollingOnAndReportsItSo()
    {
        CDeviceInfo device;
        DeviceSetupDialog dialog(&device);
        dialog.Init();
        QCOMPARE(dialog.findChild<QComboBox*>("exchangeBox")->currentText(), QString("Да"));
        QCOMPARE(dialog.findChild<QComboBox*>("emulationBox")->currentText(), QString("Нет"));
        QSignalSpy spy(&dialog, &DeviceSetupDialog::signalInfoDevice);
        PressOk(dialog);
        const QList<QString> info = EmittedInfo(spy);
        QCOMPARE(info, (QList<QString>{"Device_0", "1", "1", "0", "125", "2000", "0"}));
        QCOMPARE(spy.at(0).at(1).toBool(), true);
        QCOMPARE(dialog.windowTitle(), QString("Настройка устройства"));
    }

    // Numbers that one character per value could not carry (0, ";", above 127).
    void acceptedValuesReachTheServerAndTheFileUnchanged_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("regs");
        QTest::addColumn<int>("discrets");
        QTest::addColumn<int>("gap");
        // Each row sets the four spin boxes, and the server and the reloaded file must carry the
        // same numbers back.
        QTest::newRow("address 0, gap 0") << 0 << 125 << 2000 << 0;
        QTest::newRow("address 59 (separator)") << 59 << 59 << 59 << 59;
        QTest::newRow("address 200") << 200 << 1 << 1 << 123;
        QTest::newRow("address 255, discretes 2000") << 255 << 125 << 2000 << 1;
    }

    void acceptedValuesReachTheServerAndTheFileUnchanged()
    {
        QFETCH(int, address);
        QFETCH(int, regs);
        QFETCH(int, discrets);
        QFETCH(int, gap);
        auto scratch = ScratchOfDev1();
        DeviceSetupDialog dialog(scratch.get());
        dialog.Init();
        Fill(dialog, address, regs, discrets, gap);
        // Index 1 switches emulation on, which the server must then report, while polling keeps
        // its default of on.
        dialog.findChild<QComboBox*>("emulationBox")->setCurrentIndex(1);
        QSignalSpy spy(&dialog, &DeviceSetupDialog::signalInfoDevice);
        PressOk(dialog);

        CDevice server;
        // The server-side device must take the name from the scratch and every number exactly as
        // set.
        QVERIFY(ApplyDevice(ServerPayload(ITEM_DEVICE, EmittedInfo(spy)), server));
        QCOMPARE(server.GetName(), std::string("Dev1"));
        QCOMPARE(int(server.Addr), address);
        QCOMPARE(int(server.MaxRegsInReqv), regs);
        QCOMPARE(int(server.MaxDiscretsInReqv), discrets);
        QCOMPARE(int(server.MaxFragmentation), gap);
        QCOMPARE(server.bEmulation, true);
        QCOMPARE(server.bExchange, true);

        // Committing the scratch into the tree and reloading the saved file must give the same
        // table as the tree in memory.
        CommitScratch(*dev1, std::move(scratch));
        QCOMPARE(ReloadedTableOf(root), TableOf(root));
    }

    // The name rule shared by every setup dialog.
    void namesAreCheckedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("stored");
        // Traced rows: an empty field and the device's own name both keep or give Dev1. Dev2 is
        // taken by the sibling. A dot, a ';', a tab and 65 characters are each refused as invalid.
        QTest::newRow("empty keeps the old name") << "" << "" << "Dev1";
        QTest::newRow("own name") << "Dev1" << "" << "Dev1";
        QTest::newRow("new name") << "Насос 3" << "" << "Насос 3";
        QTest::newRow("sibling's name") << "Dev2" << Texts::NameTaken << "Dev1";
        QTest::newRow("dot") << "Dev.1" << Texts::NameInvalid << "Dev1";
        QTest::newRow("separator") << "Dev;1" << Texts::NameInvalid << "Dev1";
        QTest::newRow("control character") << "Dev\t1" << Texts::NameInvalid << "Dev1";
        QTest::newRow("65 characters") << QString(65, 'x') << Texts::NameInvalid << "Dev1";
    }

    void namesAreCheckedBeforeAnythingIsWritten()
    {
        QFETCH(QString, typed);
        QFETCH(QString, warning);
        QFETCH(QString, stored);
        ScriptedPrompt prompt;
        auto scratch = ScratchOfDev1();
        DeviceSetupDialog dialog(scratch.get());
        dialog.Init();
        Open(dialog);
        dialog.findChild<QLineEdit*>("nameEdit")->setText(typed);
        // The address is changed along with the name, so a refused OK can be shown to write
        // nothing at all: Addr stays 1.
        dialog.findChild<QSpinBox*>("addressBox")->setValue(77);
        QSignalSpy spy(&dialog, &DeviceSetupDialog::signalInfoDevice);
        PressOk(dialog);

        const bool refused = !warning.isEmpty();
        QCOMPARE(prompt.textsOf("warn"), refused ? QStringList{warning} : QStringList{});
        QCOMPARE(dialog.isVisible(), refused);
        QCOMPARE(spy.count(), refused ? 0 : 1);
        QCOMPARE(QString::fromStdString(scratch->GetName()), stored);
        QCOMPARE(int(scratch->Addr), refused ? 1 : 77);
        // The tree's own Dev1 must still be found under its name, since the dialog writes only to
        // the scratch.
        QCOMPARE(channel->FindChildByName("Dev1"), static_cast<CItem*>(dev1));
    }

    // Cancel after changing the name and all four numbers must emit nothing, reject the dialog and
    // leave the scratch's properties equal to those of the stored Dev1.
    void cancelWritesNothing()
    {
        auto scratch = ScratchOfDev1();
        DeviceSetupDialog dialog(scratch.get());
        dialog.Init();
        dialog.findChild<QLineEdit*>("nameEdit")->setText("Other");
        Fill(dialog, 200, 10, 10, 10);
        QSignalSpy spy(&dialog, &DeviceSetupDialog::signalInfoDevice);
        PressCancel(dialog);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The Cancel button must show its Russian caption.
        QCOMPARE(dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->text(),
                 QString("Отмена"));
        CDeviceData original(dev1);
        QCOMPARE(CDeviceData(scratch.get()).GetStrProps(), original.GetStrProps());
    }
};

CONFIGURATOR_TEST_MAIN(DeviceSetupDialogTest)
#include "devicesetupdialog_test.moc"
