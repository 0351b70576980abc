/*
 * Every cell is drawn as six asterisks whatever its value; the model's data is left unchanged.
 */
#include "stardelegate.h"

QString StarDelegate::displayText(const QVariant& /*value*/, const QLocale& /*locale*/) const
{
    return QStringLiteral("******");
}
