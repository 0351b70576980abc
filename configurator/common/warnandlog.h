#pragma once

#include <QString>

class QWidget;

// A warning box over parent whose text also goes into the log as a failure,
// written first, so that it is there while the box waits. As every line of
// the log: a fixed text plain, a composed one quoted.
void warnAndLog(QWidget* parent, const char* title, const char* text);
void warnAndLog(QWidget* parent, const char* title, const QString& text);
