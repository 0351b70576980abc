/*
 * Declares two logging categories, Info and Warning, each exposed through an accessor function.
 */
#include "clientlog.h"

Q_LOGGING_CATEGORY(clientInfoCategory, "Info")
Q_LOGGING_CATEGORY(clientWarningCategory, "Warning")

const QLoggingCategory& clientLogInfo() { return clientInfoCategory(); }
const QLoggingCategory& clientLogWarning() { return clientWarningCategory(); }
