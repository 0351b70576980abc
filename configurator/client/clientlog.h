#pragma once

#include <QLoggingCategory>

// The client's lines in the configurator log, under the log's "Info" and
// "Warning" categories.
const QLoggingCategory& clientLogInfo();
const QLoggingCategory& clientLogWarning();
