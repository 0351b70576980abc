#pragma once

#include <QLoggingCategory>
#include <QString>

// The configurator's log: one file beside the server's log, fed by every Qt
// message of the process. Own lines go through logInfo (information) and
// logWarning (failures and refusals); composed texts through the debug
// stream (quoted), fixed texts plain.
const QLoggingCategory& logDebug();
const QLoggingCategory& logInfo();
const QLoggingCategory& logWarning();
const QLoggingCategory& logCritical();
const QLoggingCategory& logFatal();

// "<home>/Documents/QRX ZELT/OPC UA/Log/", home taken from HOME or, when HOME
// is unset or empty, from the user's account; empty when neither names one.
QString logDirectory();

// Creates the folder with its parents, opens "OPCUAserverGui.log" in it for
// appending and installs messageHandler. Lines go to standard error when the
// folder or the file cannot be made; the reason is written there once.
void startLog(const QString& directory);
// Puts back the handler that startLog replaced, then closes the file.
void stopLog();

// One line per message: local time "yyyy-MM-dd hh:mm:ss.zzz ", the category
// name, ": ", the text and a line feed, UTF-8, flushed at once. Safe to enter
// from any thread.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);
