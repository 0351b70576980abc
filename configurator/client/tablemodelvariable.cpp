#include "tablemodelvariable.h"

TableModelVariable::TableModelVariable(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void TableModelVariable::setNameGroup(const QString&) {}

void TableModelVariable::setMapItem(const QMap<QString, CItem*>&) {}

int TableModelVariable::rowCount(const QModelIndex&) const { return 0; }

int TableModelVariable::columnCount(const QModelIndex&) const { return 0; }

QVariant TableModelVariable::data(const QModelIndex&, int) const { return {}; }
