/*
 * Keeps, per group, lists of value, quality and time for a monitoring table and serves them
 * together with tag names for the shown group. setNewData writes into m_Values by key and row,
 * data reads the shown group's list, and updateData tells the views to re-read every cell.
 */
#include "tablemodelmonitoring.h"

#include <iterator>

namespace {

const char* const kColumnTitles[] = {"Имя тега", "Значение", "Качество", "Время"};
constexpr int kColumnCount = static_cast<int>(std::size(kColumnTitles));
constexpr int kSlotsPerRow = 4;
// While the window holds no map (nothing selected) a group's size is
// unknown; its values are still kept, up to this many rows.
constexpr int kMaxRowsOfUnlistedGroup = 1 << 20;

} // namespace

TableModelMonitoring::TableModelMonitoring(QObject* parent)
    : GroupTableModel(parent)
{
}

void TableModelMonitoring::setNameGroup(const QString& key)
{
    GroupTableModel::setNameGroup(key);
    // Four zero slots make row 0's value, quality and time read 0 until real data arrives; an
    // existing list is kept.
    if (!m_Values.contains(key))
        m_Values.insert(key, QList<QVariant>(kSlotsPerRow, QVariant(0)));
}

void TableModelMonitoring::setNewData(int row, const QList<QVariant>& values, const QString& key)
{
    if (values.size() < 3 || row < 0)
        return;
    // The key's group, not the shown one, bounds the row.
    const CItem* group = groupOf(key);
    // Row 2 of a group with two tags is dropped; with no group found, rows up to 1048575 are
    // accepted.
    if (row >= (group ? group->size() : kMaxRowsOfUnlistedGroup))
        return;
    QList<QVariant>& list = m_Values[key];
    // Row 2 gives last 11, so values 0, 1 and 2 go to slots 9, 10 and 11; growing the list fills
    // skipped rows with invalid variants, which show as empty cells.
    const qsizetype last = qsizetype(row) * kSlotsPerRow + 3;
    if (list.size() <= last)
        list.resize(last + 1);
    for (int slot = 0; slot < 3; ++slot)
        list[last - 2 + slot] = values[slot];
}

void TableModelMonitoring::cleanupOldGroups()
{
    for (auto list = m_Values.begin(); list != m_Values.end();)
        list = holdsGroup(list.key()) ? std::next(list) : m_Values.erase(list);
}

void TableModelMonitoring::updateData()
{
    const int rows = rowCount();
    // No announcement is made for a group with no stored values or for an empty table.
    if (!m_Values.contains(nameGroup()) || rows == 0)
        return;
    emit dataChanged(index(0, 0), index(rows - 1, kColumnCount - 1), {Qt::DisplayRole});
}

void TableModelMonitoring::rebuildRows()
{
    m_RowTags.clear();
    if (const CItem* group = shownGroup())
        for (const auto& child : *group)
            m_RowTags.push_back(child.second);
}

CItem* TableModelMonitoring::tagInRow(int row) const
{
    return row >= 0 && row < static_cast<int>(m_RowTags.size()) ? m_RowTags[row] : nullptr;
}

int TableModelMonitoring::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TableModelMonitoring::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !isCell(index))
        return {};
    if (index.column() == 0) {
        const CItem* tag = tagInRow(index.row());
        return tag ? QVariant(QString::fromStdString(tag->GetName())) : QVariant();
    }
    const QList<QVariant> list = m_Values.value(nameGroup());
    // Column c reads slot 4*r+c; an index past the list's end yields an empty variant.
    return list.value(qsizetype(index.row()) * kSlotsPerRow + index.column());
}

QVariant TableModelMonitoring::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return {};
    return QString::fromUtf8(kColumnTitles[section]);
}
