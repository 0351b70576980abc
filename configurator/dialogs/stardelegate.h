#pragma once

#include <QStyledItemDelegate>

// Shows every value as six asterisks, so that neither a password nor its
// length is seen.
class StarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override;
};
