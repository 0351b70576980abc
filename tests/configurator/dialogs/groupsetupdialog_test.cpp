/*
 * Tests the group setup dialog against a tree of one channel, one device and the groups Fast and
 * Slow, rebuilt by init before each test. Every test edits a scratch CGroupInfo copied from Fast
 * after storing a chosen update rate and unit on Fast, calls Init where the dialog must show the
 * stored values, and then presses OK or Cancel through the shared setup-dialog helpers. The checks
 * cover the period's maximum of one day in each unit, what signalInfoGroup emits and how it
 * applies to a server-side CGroup and a reloaded table, the refusal of taken names, and that
 * Cancel leaves the scratch as it came.
 */
#include "configurator_test.h"
#include "groupsetupdialog.h"
#include "scripted_prompt.h"
#include "setup_dialog_checks.h"

#include "channeldata.h"
#include "devicedata.h"
#include "group.h"
#include "groupdata.h"
#include "itembuilder.h"
#include "texts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

// A channel, a device and the groups "Fast" and "Slow"; the dialog edits a
// scratch copy of Fast that knows its parent, as the main window hands it.
class GroupSetupDialogTest : public QObject {
    Q_OBJECT

    CTreeItemRoot root;
    // Both point into the tree under root, which init rebuilds, so they are set anew before each
    // test.
    CDeviceInfo* device = nullptr;
    CGroupInfo* fast = nullptr;

    // The rate and unit go onto Fast itself before copying, so the scratch and the later
    // comparisons with Fast start from the same values; the parent lets the dialog see the device
    // and Fast's sibling Slow for its name checks.
    std::unique_ptr<CGroupInfo> ScratchOfFast(std::uint64_t rate, std::uint32_t unit)
    {
        fast->UpdateRate = rate;
        fast->MU_UpdateRate = unit;
        auto scratch = std::make_unique<CGroupInfo>(fast);
        scratch->SetParent(device);
        return scratch;
    }

    static QSpinBox* Period(GroupSetupDialog& dialog) { return dialog.findChild<QSpinBox*>("updateRateBox"); }
    static QComboBox* Unit(GroupSetupDialog& dialog) { return dialog.findChild<QComboBox*>("mu_UpdateRateBox"); }

private slots:
    void init()
    {
        // Clears the previous test's tree, so each test starts with exactly one channel, one
        // device and two groups.
        root.DeleteAllChildren();
        CChannelInfo& channel = Attach(root, new CChannelInfo);
        channel.Init();
        device = &Attach(channel, new CDeviceInfo);
        fast = &Attach(*device, new CGroupInfo);
        fast->Rename("Fast");
        Attach(*device, new CGroupInfo).Rename("Slow");
    }

    // Steps: "" opens the dialog; a unit text chooses that unit. Each step
    // ends with the period and the limit shown.
    void periodIsLimitedToOneDayInItsUnit_data()
    {
        QTest::addColumn<int>("storedRate");
        QTest::addColumn<int>("storedUnit");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QList<int>>("periods");
        QTest::addColumn<QList<int>>("maxima");
        // Unit indices 0 to 3 are milliseconds, seconds, minutes and hours: the maxima 86400000,
        // 86400, 1440 and 24 are one day in each.
        QTest::newRow("milliseconds") << 5000 << 0 << QStringList{""} << QList<int>{5000} << QList<int>{86400000};
        QTest::newRow("stored in seconds") << 30 << 1 << QStringList{""} << QList<int>{30} << QList<int>{86400};
        QTest::newRow("stored in hours") << 24 << 3 << QStringList{""} << QList<int>{24} << QList<int>{24};
        // A stored 0 cannot be shown by the spin box, whose minimum is 1; the minute unit limits
        // it to 1440.
        QTest::newRow("stored 0 shows the minimum") << 0 << 2 << QStringList{""} << QList<int>{1} << QList<int>{1440};
        // 30 in milliseconds, then hours: 30 is above the hour limit 24 and is lowered to it; back
        // in milliseconds the 24 stays while the limit returns to 86400000.
        QTest::newRow("hours lower the period, milliseconds keep it")
            << 30 << 0 << QStringList{"", "ч", "мс"} << QList<int>{30, 24, 24} << QList<int>{86400000, 24, 86400000};
        QTest::newRow("minutes") << 5000 << 0 << QStringList{"", "мин"} << QList<int>{5000, 1440}
                                 << QList<int>{86400000, 1440};
    }

    void periodIsLimitedToOneDayInItsUnit()
    {
        QFETCH(int, storedRate);
        QFETCH(int, storedUnit);
        QFETCH(QStringList, units);
        QFETCH(QList<int>, periods);
        QFETCH(QList<int>, maxima);
        auto scratch = ScratchOfFast(storedRate, storedUnit);
        GroupSetupDialog dialog(scratch.get());
        for (int step = 0; step < units.size(); ++step) {
            // An empty step calls Init, which loads the scratch's stored rate and unit into the
            // widgets; only then are the period and its maximum checked.
            if (units[step].isEmpty())
                dialog.Init();
            else
                Unit(dialog)->setCurrentText(units[step]);
            QCOMPARE(Period(dialog)->value(), periods[step]);
            QCOMPARE(Period(dialog)->maximum(), maxima[step]);
        }
    }

    // Periods at the limit of each unit, and the stored 0 written back as 1.
    void acceptedValuesReachTheServerAndTheFileUnchanged_data()
    {
        QTest::addColumn<int>("storedRate");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("period");
        QTest::newRow("5000 ms unchanged") << 5000 << 0 << "5000";
        QTest::newRow("one day in ms") << 86400000 << 0 << "86400000";
        QTest::newRow("one day in s") << 86400 << 1 << "86400";
        QTest::newRow("one day in min") << 1440 << 2 << "1440";
        QTest::newRow("one day in h") << 24 << 3 << "24";
        // The stored 0 shows as the spin box minimum 1, so OK emits "1".
        QTest::newRow("stored 0") << 0 << 0 << "1";
    }

    void acceptedValuesReachTheServerAndTheFileUnchanged()
    {
        QFETCH(int, storedRate);
        QFETCH(int, unit);
        QFETCH(QString, period);
        auto scratch = ScratchOfFast(storedRate, unit);
        GroupSetupDialog dialog(scratch.get());
        dialog.Init();
        // The spy starts after Init, so it counts only what the OK press emits.
        QSignalSpy spy(&dialog, &GroupSetupDialog::signalInfoGroup);
        PressOk(dialog);
        const QList<QString> info = EmittedInfo(spy);
        // The emitted info is the name, the period as text and the unit index as text.
        QCOMPARE(info, (QList<QString>{"Fast", period, QString::number(unit)}));

        CGroup server;
        // The emitted info, applied to a server-side CGroup through its payload, must give the
        // same string properties as the scratch the dialog wrote.
        QVERIFY(ApplyGroup(ServerPayload(ITEM_GROUP, info), server));
        QCOMPARE(CGroupData(&server).GetStrProps(), CGroupData(scratch.get()).GetStrProps());
        // Committing the scratch into Fast and reloading the table from its stored form must give
        // the same table, so the accepted values survive the file unchanged.
        CommitScratch(*fast, std::move(scratch));
        QCOMPARE(ReloadedTableOf(root), TableOf(root));
    }

    // A sibling's name, or a service value's name the device publishes.
    void takenNameIsRefusedAndNothingWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warning");
        QTest::newRow("sibling") << "Slow" << Texts::NameTaken;
        QTest::newRow("service value") << "_Emulation" << Texts::NameReserved;
    }

    void takenNameIsRefusedAndNothingWritten()
    {
        QFETCH(QString, name);
        QFETCH(QString, warning);
        ScriptedPrompt prompt;
        auto scratch = ScratchOfFast(100, 0);
        GroupSetupDialog dialog(scratch.get());
        dialog.Init();
        // The dialog has to be open for the visibility check below to show that the refused OK
        // kept it up.
        Open(dialog);
        dialog.findChild<QLineEdit*>("nameEdit")->setText(name);
        Period(dialog)->setValue(200);
        QSignalSpy spy(&dialog, &GroupSetupDialog::signalInfoGroup);
        PressOk(dialog);
        QCOMPARE(prompt.textsOf("warn"), QStringList{warning});
        QVERIFY(dialog.isVisible());
        QCOMPARE(spy.count(), 0);
        // Neither the name nor the period of 200 reached the scratch: a refused OK writes nothing
        // to the item.
        QCOMPARE(scratch->GetName(), std::string("Fast"));
        QCOMPARE(scratch->UpdateRate, 100u);
    }

    void cancelWritesNothing()
    {
        auto scratch = ScratchOfFast(100, 0);
        GroupSetupDialog dialog(scratch.get());
        dialog.Init();
        dialog.findChild<QLineEdit*>("nameEdit")->setText("Other");
        // Index 3 is the hours unit, so a unit change is discarded as well as the name.
        Unit(dialog)->setCurrentIndex(3);
        QSignalSpy spy(&dialog, &GroupSetupDialog::signalInfoGroup);
        PressCancel(dialog);
        QCOMPARE(spy.count(), 0);
        // ScratchOfFast gave Fast the same rate and unit, so equal properties show that Cancel
        // left the scratch untouched.
        QCOMPARE(CGroupData(scratch.get()).GetStrProps(), CGroupData(fast).GetStrProps());
        QCOMPARE(dialog.windowTitle(), QString("Настройка группы"));
    }
};

CONFIGURATOR_TEST_MAIN(GroupSetupDialogTest)
#include "groupsetupdialog_test.moc"
