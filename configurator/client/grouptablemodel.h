#pragma once

#include "item.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QString>

// Read-only table over the children of one group of the tree, the group the
// main window selected: it finds the group by its key ("channel.device.group")
// in a copy of the window's group map. The nodes are not owned; the window
// hands in a fresh map (or an empty one) before it deletes or replaces any
// group, and a key the map lacks shows no rows.
class GroupTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit GroupTableModel(QObject* parent = nullptr);

    // Stores the key of the group to show without notifying the views; the
    // caller follows it with setMapItem.
    virtual void setNameGroup(const QString& key);
    // Resets the model on the given map.
    void setMapItem(const QMap<QString, CItem*>& groups);

    // The shown group's child count (none for a valid parent: a flat table).
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Nothing is stored; answers true.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Store nothing; announce the rows to the views when they lie in the table.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    const QString& nameGroup() const { return m_NameGroup; }
    // The group stored under a key, or null.
    CItem* groupOf(const QString& key) const;
    CItem* shownGroup() const { return groupOf(m_NameGroup); }
    bool holdsGroup(const QString& key) const { return m_Groups.contains(key); }
    // A valid index of this model inside the current rows and columns.
    bool isCell(const QModelIndex& index) const;
    // Runs inside the reset of setMapItem, after the map was replaced.
    virtual void rebuildRows() {}

private:
    QMap<QString, CItem*> m_Groups;
    QString m_NameGroup;
};
