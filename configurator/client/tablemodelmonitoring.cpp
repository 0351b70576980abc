#include "tablemodelmonitoring.h"

TableModelMonitoring::TableModelMonitoring(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void TableModelMonitoring::setNameGroup(const QString&) {}

void TableModelMonitoring::setMapItem(const QMap<QString, CItem*>&) {}

int TableModelMonitoring::rowCount(const QModelIndex&) const { return 0; }

int TableModelMonitoring::columnCount(const QModelIndex&) const { return 0; }

QVariant TableModelMonitoring::data(const QModelIndex&, int) const { return {}; }
