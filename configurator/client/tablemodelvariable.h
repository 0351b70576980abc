#pragma once

#include "grouptablemodel.h"

#include <string>
#include <vector>

// The tag view: one row per tag of the shown group, twelve columns with the
// tag's display texts, made on demand from the tree; sortable by the text of
// any column.
class TableModelVariable : public GroupTableModel {
    Q_OBJECT

public:
    explicit TableModelVariable(QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Invalid for a row the row order or the group no longer holds (tags
    // added, deleted or renamed since the last reset).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Starts from name order every time and orders the rows by the column's
    // text, code unit by code unit (address 10 before 9); equal texts keep
    // name order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void rebuildRows() override;
    CItem* tagInRow(int row) const;

    // Entry r: name of the tag shown in row r. Found by name, a tag deleted
    // or renamed since the last reset shows an empty row.
    std::vector<std::string> m_RowOrder;
};
