#pragma once

#include "grouptablemodel.h"

#include <QList>
#include <QVariant>

#include <vector>

// The monitoring view: one row per tag of the shown group with the last
// value, quality and time the client reported. Values of every group ever
// shown are kept side by side; stored updates reach the views only through
// updateData, which the window's refresh timer calls.
class TableModelMonitoring : public GroupTableModel {
    Q_OBJECT

public:
    explicit TableModelMonitoring(QObject* parent = nullptr);

    // Also starts the group's value list (row 0 showing 0, 0, 0) when the
    // group is shown before any value of it arrived.
    void setNameGroup(const QString& key) override;
    // Stores value, quality and time (in this order) of one row of a group
    // without notifying the views, whichever group is shown: the group shows
    // its rows' newest values when it is shown. Dropped for a row outside
    // the group or fewer than three values. Groups the map lacks (nothing
    // selected) keep their values too.
    void setNewData(int row, const QList<QVariant>& values, const QString& key);
    // Forgets the values of groups the map no longer holds.
    void cleanupOldGroups();

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    // One change announcement for every cell of the shown group.
    void updateData();

private:
    void rebuildRows() override;
    // The shown group's tag in the row (rows follow name order), or null.
    CItem* tagInRow(int row) const;

    // Entry r: the tag in row r of the shown group, indexed when the map is
    // set (which follows every setNameGroup); the window hands in the map
    // again after every change of a group's tags.
    std::vector<CItem*> m_RowTags;

    // Per group key, four slots per row: 4*r+1 value, 4*r+2 quality, 4*r+3
    // time; slot 4*r is never read.
    QMap<QString, QList<QVariant>> m_Values;
};
