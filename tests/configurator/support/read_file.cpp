/*
 * Returns the file's bytes, or an empty array when it cannot be opened.
 */
#include "read_file.h"

#include <QFile>

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
