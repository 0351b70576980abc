/*
 * Both overloads log the text as a warning first, then show the same title and text in a warning
 * box over parent.
 */
#include "warnandlog.h"

#include "logging.h"
#include "prompt.h"

void warnAndLog(QWidget* parent, const char* title, const char* text)
{
    qCWarning(logWarning()).noquote() << text;
    prompt().warn(parent, title, text);
}

void warnAndLog(QWidget* parent, const char* title, const QString& text)
{
    qCWarning(logWarning()) << text;
    prompt().warn(parent, title, text);
}
