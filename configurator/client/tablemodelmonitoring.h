#pragma once

#include "item.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QString>

// Placeholder until the model is built.
class TableModelMonitoring : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TableModelMonitoring(QObject* parent = nullptr);

    void setNameGroup(const QString& key);
    void setMapItem(const QMap<QString, CItem*>& groups);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
