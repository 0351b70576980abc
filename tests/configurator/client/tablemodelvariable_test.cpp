/*
 * Tests the read-only table model of one group's tags, using a TagTree group "Fast" with tags A to
 * D set from kTags. show() passes the group key and then the map, and column() reads one column
 * from top to bottom. After a sort, verifyRowsHoldWholeTags looks up each row's tag by its shown
 * name to check the cells moved together. The tests cover headers, display texts, sorting by a
 * column's text, the return to name order whenever a map is handed in, and rows the sort no longer
 * covers after the tree changed.
 */
#include "configurator_test.h"
#include "tablemodelvariable.h"
#include "tagtree.h"

#include <QAbstractItemModelTester>

#include <memory>

namespace {

// One tag's settings. init() copies them into a CDATagInfo, narrowing addr to std::uint16_t.
struct TagSpec {
    const char* name;
    en_ModbusRegType regType;
    int addr;
    bool write;
};

// Name order A, B, C, D; addresses whose text order differs from their numbers.
const TagSpec kTags[] = {
    {"A", MB_INPUT_REGISTER, 9, true},
    {"B", MB_HOLDING_REGISTER, 10, false},
    {"C", MB_COIL, 100, true},
    {"D", MB_DISCRETE_INPUT, 2, true},
};

// Only the columns these tests read; column 3 is not used.
enum Column { Name = 0, RegType = 1, Address = 2, Write = 4 };

} // namespace

class TableModelVariableTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TagTree> tree;
    CGroupInfo* group = nullptr;
    TableModelVariable* model = nullptr;

    void show(const QString& key)
    {
        model->setNameGroup(key);
        model->setMapItem(tree->groups());
    }
    // Display texts of one column for all rows. An invalid cell reads as "".
    QStringList column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->data(model->index(row, column)).toString();
        return texts;
    }
    // Every row shows the address of the tag its name column shows.
    void verifyRowsHoldWholeTags() const
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString name = model->data(model->index(row, Name)).toString();
            // A name without a matching tag makes the cast give nullptr, which fails QVERIFY
            // before the address check.
            const auto* tag = dynamic_cast<CDATagInfo*>(group->FindChildByName(name.toStdString().c_str()));
            QVERIFY(tag);
            QCOMPARE(model->data(model->index(row, Address)).toString(), QString::number(tag->Addr));
        }
    }

private slots:
    void init()
    {
        tree = std::make_unique<TagTree>();
        group = tree->addGroup("Fast");
        for (const TagSpec& spec : kTags) {
            CDATagInfo* tag = tree->addTag(*group, spec.name);
            tag->RegType = spec.regType;
            tag->Addr = static_cast<std::uint16_t>(spec.addr);
            tag->bWrite = spec.write;
        }
        // Deleted in cleanup() before the tree, so each test starts with no group chosen.
        model = new TableModelVariable(this);
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest, model);
    }
    void cleanup()
    {
        delete model;
        tree.reset();
    }

    void beforeAGroupIsChosenThereAreNoRowsAndTwelveTitledColumns()
    {
        QCOMPARE(model->rowCount(), 0);
        // Twelve titled columns exist even with no group. Sections past 11, vertical headers and
        // the tooltip role give nothing.
        QCOMPARE(model->columnCount(), 12);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Имя тега"));
        QCOMPARE(model->headerData(9, Qt::Horizontal).toString(), QString("Смещение в сегменте"));
        QCOMPARE(model->headerData(11, Qt::Horizontal).toString(), QString("Тип эмуляции"));
        QVERIFY(!model->headerData(12, Qt::Horizontal).isValid());
        QVERIFY(!model->headerData(0, Qt::Vertical).isValid());
        QVERIFY(!model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        // A sort with no rows is expected to leave the count at 0.
        model->sort(Address, Qt::AscendingOrder);
        QCOMPARE(model->rowCount(), 0);
    }

    void rowsFollowNameOrderAndShowTheSettingsTexts()
    {
        show(TagTree::key(*group));
        QCOMPARE(column(Name), QStringList({"A", "B", "C", "D"}));
        // A and D, an input register and a discrete input, show "-" although their write flag is
        // set. B and C show the texts for their flags.
        QCOMPARE(column(Write), QStringList({"-", "Нет", "Да", "-"}));
        QCOMPARE(model->data(model->index(3, RegType)).toString(), QString("Входное состояние"));
        // Only the display role carries data: EditRole is invalid, and roleNames lists display
        // alone.
        QVERIFY(!model->data(model->index(0, Name), Qt::EditRole).isValid());
        QCOMPARE(model->roleNames(), (QHash<int, QByteArray>{{Qt::DisplayRole, "display"}}));
    }

    void isReadOnly()
    {
        show(TagTree::key(*group));
        const QModelIndex cell = model->index(0, Name);
        QVERIFY(!(model->flags(cell) & Qt::ItemIsEditable));
        QVERIFY(model->flags(cell) & Qt::ItemIsSelectable);
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        // setData returns true, yet the cell, the tag's name in the tree and dataChanged are all
        // unchanged.
        QVERIFY(model->setData(cell, "Z"));
        QCOMPARE(model->data(cell).toString(), QString("A"));
        QCOMPARE(group->begin()->first, std::string("A"));
        QCOMPARE(changes.count(), 0);
    }

    void sortsByTheColumnText_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QStringList>("texts");
        // Sorting compares the shown text, not the number, so "10" < "100" < "2" < "9".
        QTest::newRow("address ascending: 10 before 9")
            << int(Address) << Qt::AscendingOrder << QStringList{"10", "100", "2", "9"};
        QTest::newRow("address descending") << int(Address) << Qt::DescendingOrder
                                            << QStringList{"9", "2", "100", "10"};
        // "-" is expected to sort before the other Write texts.
        QTest::newRow("write: \"-\" first") << int(Write) << Qt::AscendingOrder
                                            << QStringList{"-", "-", "Да", "Нет"};
        QTest::newRow("register type descending")
            << int(RegType) << Qt::DescendingOrder
            << QStringList{"Выходной регистр", "Выходное состояние", "Входной регистр", "Входное состояние"};
    }
    void sortsByTheColumnText()
    {
        QFETCH(int, column);
        QFETCH(Qt::SortOrder, order);
        QFETCH(QStringList, texts);
        show(TagTree::key(*group));
        model->sort(column, order);
        QCOMPARE(this->column(column), texts);
        // The sort must move whole rows, not just the sorted column.
        verifyRowsHoldWholeTags();
    }

    void everySortAndResetStartsFromNameOrder()
    {
        show(TagTree::key(*group));
        model->sort(Address, Qt::DescendingOrder);
        // Ties keep name order: A comes before D in both directions.
        model->sort(Write, Qt::AscendingOrder); // A and D tie
        QCOMPARE(column(Name), QStringList({"A", "D", "C", "B"}));
        model->sort(Address, Qt::DescendingOrder);
        model->sort(Write, Qt::DescendingOrder);
        QCOMPARE(column(Name), QStringList({"B", "C", "A", "D"}));
        model->sort(Address, Qt::AscendingOrder);
        // Handing in the map again returns the rows to name order.
        model->setMapItem(tree->groups());
        QCOMPARE(column(Name), QStringList({"A", "B", "C", "D"}));
    }

    // Tags added or deleted in the tree before the window resets the model.
    void rowsTheOrderNoLongerCoversAreEmpty()
    {
        show(TagTree::key(*group));
        model->sort(Address, Qt::DescendingOrder); // A(9) D(2) C(100) B(10)
        // The row count follows the tree at once, but row 4 lies outside the sorted order and
        // shows nothing.
        tree->addTag(*group, "E");
        QCOMPARE(model->rowCount(), 5);
        QVERIFY(!model->data(model->index(4, Name)).isValid());

        // After deleting E and D, three rows remain. The sorted order A, D, C still maps row 1 to
        // D, which is gone, so that row is empty.
        QVERIFY(group->FindChildByName("E")->Delete());
        QVERIFY(group->FindChildByName("D")->Delete());
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->data(model->index(0, Name)).toString(), QString("A"));
        QVERIFY(!model->data(model->index(1, Name)).isValid()); // D is gone
        QCOMPARE(model->data(model->index(2, Name)).toString(), QString("C"));

        // A new map rebuilds the order from the tags that remain.
        model->setMapItem(tree->groups());
        QCOMPARE(column(Name), QStringList({"A", "B", "C"}));
    }

    void aKeyTheMapLacksOrAnEmptyMapShowsNoRows()
    {
        // A key the map lacks gives no rows, and a sort in that state still leaves 0 rows.
        show("Line.Dev.Missing");
        QCOMPARE(model->rowCount(), 0);
        model->sort(Name, Qt::AscendingOrder);
        show(TagTree::key(*group));
        QCOMPARE(model->rowCount(), 4);
        // An empty map removes every row even though the key is still set.
        model->setMapItem({});
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(!model->data(model->index(0, Name)).isValid());
    }
};

CONFIGURATOR_TEST_MAIN(TableModelVariableTest)
#include "tablemodelvariable_test.moc"
