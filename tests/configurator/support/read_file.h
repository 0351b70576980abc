#pragma once

#include <QByteArray>
#include <QString>

// Reads a whole file (empty when it cannot be read).
QByteArray ReadWholeFile(const QString& path);
