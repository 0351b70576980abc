/*
 * Tests the monitoring table model against a fresh TagTree with three groups: four tags in First,
 * two in Second and none in Empty. show() gives the model a group key and then the whole group
 * map, and cells() reads a row's Value, Quality and Time. Updates go in through setNewData under
 * any group's key and are kept per group. dataChanged is expected only from updateData. A
 * QAbstractItemModelTester, owned by the model, checks each model for consistency while the tests
 * run.
 */
#include "configurator_test.h"
#include "tablemodelmonitoring.h"
#include "tagtree.h"

#include <QAbstractItemModelTester>

#include <memory>

namespace {

// Column numbers as the model lays them out; headersAndNames checks that there are exactly four.
enum Column { Name = 0, Value = 1, Quality = 2, Time = 3 };

// Builds one update as value, quality and time, with the value repeated in the time. "7" gives
// {"7", "Good", "12:00:00.7"}, so each cell shows which update filled it.
QList<QVariant> Update(const QString& value)
{
    return {value, "Good", "12:00:00." + value};
}

} // namespace

class TableModelMonitoringTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TagTree> tree;
    CGroupInfo* first = nullptr;  // tags T1..T4
    CGroupInfo* second = nullptr; // tags S1, S2
    CGroupInfo* empty = nullptr;
    TableModelMonitoring* model = nullptr;

    // Sets the key first, then the map, the order every switch of group in these tests follows.
    void show(const CItem& group)
    {
        model->setNameGroup(TagTree::key(group));
        model->setMapItem(tree->groups());
    }
    // The three value cells of a row, "" for an empty cell.
    QStringList cells(int row) const
    {
        QStringList texts;
        for (int column : {Value, Quality, Time}) {
            const QVariant cell = model->data(model->index(row, column));
            // An invalid cell reads as "", so a row with no kept values gives {"", "", ""}.
            texts << (cell.isValid() ? cell.toString() : QString());
        }
        return texts;
    }

private slots:
    void init()
    {
        tree = std::make_unique<TagTree>();
        first = tree->addGroup("First");
        for (const char* name : {"T1", "T2", "T3", "T4"})
            tree->addTag(*first, name);
        second = tree->addGroup("Second");
        for (const char* name : {"S1", "S2"})
            tree->addTag(*second, name);
        empty = tree->addGroup("Empty");
        // Parented to the test object, but deleted in cleanup() so each test starts with an empty
        // model.
        model = new TableModelMonitoring(this);
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
    }
    void cleanup()
    {
        // Deletes the model before the tree whose item pointers it was handed.
        delete model;
        tree.reset();
    }

    void headersAndNames()
    {
        // With no group chosen there are no rows but four titled columns. Sections past 3 and
        // vertical headers give no data.
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->columnCount(), 4);
        QStringList titles;
        for (int section = 0; section < 4; ++section)
            titles << model->headerData(section, Qt::Horizontal).toString();
        QCOMPARE(titles, QStringList({"Имя тега", "Значение", "Качество", "Время"}));
        QVERIFY(!model->headerData(4, Qt::Horizontal).isValid());
        QVERIFY(!model->headerData(0, Qt::Vertical).isValid());
        // Second's rows show its tag names, and value cells are not editable.
        show(*second);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->data(model->index(1, Name)).toString(), QString("S2"));
        QVERIFY(!(model->flags(model->index(0, Value)) & Qt::ItemIsEditable));
    }

    void valuesAreKeptPerGroupAndShownAtTheNextRefresh()
    {
        const QString firstKey = TagTree::key(*first);
        const QString secondKey = TagTree::key(*second);
        model->setNewData(0, Update("7"), secondKey); // kept for when it is shown

        // Row 0 of a group with no kept update is expected to show "0" in each value cell. Other
        // rows are empty.
        show(*first);
        QCOMPARE(cells(0), QStringList({"0", "0", "0"}));
        QCOMPARE(cells(1), QStringList({"", "", ""}));

        // setNewData at row 2 emits nothing. Only updateData signals, once, over the whole table
        // from (0, Name) to (3, Time).
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        model->setNewData(2, Update("3"), firstKey); // grows the list past row 1
        QCOMPARE(changes.count(), 0);
        model->updateData();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes[0][0].toModelIndex(), model->index(0, Name));
        QCOMPARE(changes[0][1].toModelIndex(), model->index(3, Time));
        // Row 1 stays empty although row 2 now has a value.
        QCOMPARE(cells(1), QStringList({"", "", ""}));
        QCOMPARE(cells(2), QStringList({"3", "Good", "12:00:00.3"}));

        show(*second);
        // The update kept for Second before it was ever shown appears as soon as Second is shown.
        QCOMPARE(cells(0), QStringList({"7", "Good", "12:00:00.7"}));
        model->setNewData(1, Update("5"), secondKey);
        model->setNewData(0, Update("9"), firstKey); // a group in the background
        // An update to the shown group can be read at once, without updateData. The update for
        // First leaves Second's cells alone.
        QCOMPARE(cells(1), QStringList({"5", "Good", "12:00:00.5"}));

        // Nothing selected: the window hands an empty map; values still arrive.
        model->setNameGroup(QString());
        model->setMapItem({});
        model->setNewData(1, Update("4"), firstKey);

        // Back on First, every update kept meanwhile shows: row 0 from the background update, row
        // 1 from the one sent while nothing was shown, and row 2 from earlier.
        show(*first);
        QCOMPARE(cells(0), QStringList({"9", "Good", "12:00:00.9"}));
        QCOMPARE(cells(1), QStringList({"4", "Good", "12:00:00.4"}));
        QCOMPARE(cells(2), QStringList({"3", "Good", "12:00:00.3"}));
    }

    void valuesOfADeletedGroupAreForgotten()
    {
        show(*first);
        model->setNewData(1, Update("1"), TagTree::key(*first));
        show(*second);
        // Deleting First, handing over the smaller map and calling cleanupOldGroups is expected to
        // drop what was kept under First's key.
        QVERIFY(first->Delete());
        model->setMapItem(tree->groups());
        model->cleanupOldGroups();

        // A new group with the same key starts like any group never shown, so the earlier row 1
        // value must not come back.
        first = tree->addGroup("First");
        for (const char* name : {"N1", "N2"})
            tree->addTag(*first, name);
        show(*first);
        QCOMPARE(cells(0), QStringList({"0", "0", "0"}));
        QCOMPARE(cells(1), QStringList({"", "", ""}));
    }

    void updatesOutsideTheGroupAndEmptyRefreshesAreIgnored()
    {
        show(*first);
        const QString key = TagTree::key(*first);
        // Rows -1, 4 and 1000000, and a one-field update at row 1, are all expected to leave no
        // value.
        model->setNewData(-1, Update("1"), key);
        model->setNewData(4, Update("1"), key); // the group has four tags
        model->setNewData(1000000, Update("1"), key);
        model->setNewData(1, {QString("1")}, key);
        tree->addTag(*first, "T5"); // row 4 now: no value was kept for it
        model->setMapItem(tree->groups());
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(model->data(model->index(4, Name)).toString(), QString("T5"));
        // Rows 1 to 4 stay empty, row 4 being the new T5.
        for (int row = 1; row < model->rowCount(); ++row)
            QCOMPARE(cells(row), QStringList({"", "", ""}));

        // No dataChanged is expected for a group without tags, a key the map lacks, or an empty
        // map.
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        show(*empty);
        model->updateData();
        model->setNameGroup("Line.Dev.Missing");
        model->setMapItem(tree->groups());
        model->updateData();
        model->setMapItem({});
        model->updateData();
        QCOMPARE(changes.count(), 0);
    }
};

CONFIGURATOR_TEST_MAIN(TableModelMonitoringTest)
#include "tablemodelmonitoring_test.moc"
