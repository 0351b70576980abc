#include "tablemodelvariable.h"

#include "datagdata.h"

#include <algorithm>
#include <iterator>
#include <numeric>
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
    auto* tag = dynamic_cast<CDATagInfo*>(node);
    if (!tag)
        return {};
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
    if (row < 0 || row >= static_cast<int>(m_RowOrder.size()))
        return nullptr;
    return childAt(m_RowOrder[row]);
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
    const CItem* group = shownGroup();
    m_RowOrder.resize(group ? group->size() : 0);
    std::iota(m_RowOrder.begin(), m_RowOrder.end(), 0);
}

void TableModelVariable::sort(int column, Qt::SortOrder order)
{
    CItem* group = shownGroup();
    if (!group || column < 0 || column >= kColumnCount)
        return;
    // Each tag's text once, in name order; equal texts stay in name order.
    std::vector<std::pair<QString, int>> keyed;
    keyed.reserve(group->size());
    int position = 0;
    for (const auto& child : *group)
        keyed.emplace_back(CellText(child.second, column), position++);
    const bool ascending = order == Qt::AscendingOrder;
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    beginResetModel();
    m_RowOrder.clear();
    for (const auto& entry : keyed)
        m_RowOrder.push_back(entry.second);
    endResetModel();
}
