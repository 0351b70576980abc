/*
 * Shows the tags of the shown group as rows of twelve text columns, with each cell taken from the
 * tag's display properties. m_RowOrder holds tag names: it is rebuilt in group order on reset and
 * reordered by sort, and data looks each name up in the shown group at read time.
 */
#include "tablemodelvariable.h"

#include "datagdata.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Column c shows display row c of the tag's settings adapter.
const char* const kColumnTitles[] = {
    "Имя тега", "Тип регистра", "Адрес", "Чтение", "Запись", "Режим записи",
    "Тип значения", "Порядок байт", "Размер сегмента", "Смещение в сегменте",
    "Тип преобразования", "Тип эмуляции",
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumnTitles));

QString CellText(CItem* node, int column)
{
    // Nodes that are not tags give empty text, as do columns past the adapter's row count.
    auto* tag = dynamic_cast<CDATagInfo*>(node);
    if (!tag)
        return {};
    // A fresh adapter is built for every cell read.
    const StrProps rows = CDATagData(tag).GetStrProps();
    return column < static_cast<int>(rows.size()) ? QString::fromStdString(rows[column].second) : QString();
}

} // namespace

TableModelVariable::TableModelVariable(QObject* parent)
    : GroupTableModel(parent)
{
}

int TableModelVariable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

CItem* TableModelVariable::tagInRow(int row) const
{
    const CItem* group = shownGroup();
    if (!group || row < 0 || row >= static_cast<int>(m_RowOrder.size()))
        return nullptr;
    // Looked up by name, so a tag renamed or deleted since the order was built gives null.
    return group->FindChildByName(m_RowOrder[row].c_str());
}

QVariant TableModelVariable::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !isCell(index))
        return {};
    CItem* tag = tagInRow(index.row());
    return tag ? QVariant(CellText(tag, index.column())) : QVariant();
}

QVariant TableModelVariable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return {};
    return QString::fromUtf8(kColumnTitles[section]);
}

void TableModelVariable::rebuildRows()
{
    m_RowOrder.clear();
    if (const CItem* group = shownGroup())
        for (const auto& child : *group)
            m_RowOrder.push_back(child.first);
}

void TableModelVariable::sort(int column, Qt::SortOrder order)
{
    CItem* group = shownGroup();
    if (!group || column < 0 || column >= kColumnCount)
        return;
    // Each tag's text once, in name order; equal texts stay in name order.
    std::vector<std::pair<QString, std::string>> keyed;
    keyed.reserve(group->size());
    for (const auto& child : *group)
        keyed.emplace_back(CellText(child.second, column), child.first);
    const bool ascending = order == Qt::AscendingOrder;
    // Descending swaps the arguments instead of negating, so equal texts still compare equal and
    // keep name order under stable_sort.
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    // The reset tells views that any row may have moved, since the sort can produce any
    // permutation.
    beginResetModel();
    m_RowOrder.clear();
    for (auto& entry : keyed)
        m_RowOrder.push_back(std::move(entry.second));
    endResetModel();
}
