/*
 * Keeps only the key and the group map: the row count follows the child count of the group the key
 * finds, and setMapItem swaps the map inside a model reset. Subclasses refill their own state in
 * rebuildRows. Inserting and removing rows only notify the views.
 */
#include "grouptablemodel.h"

GroupTableModel::GroupTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void GroupTableModel::setNameGroup(const QString& key)
{
    m_NameGroup = key;
}

void GroupTableModel::setMapItem(const QMap<QString, CItem*>& groups)
{
    beginResetModel();
    m_Groups = groups;
    // This runs between beginResetModel and endResetModel, so views see the subclass rows and the
    // new map together.
    rebuildRows();
    endResetModel();
}

CItem* GroupTableModel::groupOf(const QString& key) const
{
    return m_Groups.value(key, nullptr);
}

bool GroupTableModel::isCell(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.row() < rowCount() &&
        index.column() < columnCount();
}

int GroupTableModel::rowCount(const QModelIndex& parent) const
{
    const CItem* group = shownGroup();
    return parent.isValid() || !group ? 0 : group->size();
}

bool GroupTableModel::setData(const QModelIndex&, const QVariant&, int)
{
    return true;
}

bool GroupTableModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // row may equal rowCount, which appends; with 4 rows, row 4 and count 2 announce rows 4 to 5.
    if (parent.isValid() || row < 0 || count <= 0 || row > rowCount())
        return false;
    beginInsertRows(parent, row, row + count - 1);
    endInsertRows();
    return true;
}

bool GroupTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    endRemoveRows();
    return true;
}

QHash<int, QByteArray> GroupTableModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}
