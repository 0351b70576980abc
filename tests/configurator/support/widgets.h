#pragma once

#include "scripted_prompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

#include <functional>

// A widget of a window or dialog by its object name; a missing one fails the
// running test (and answers null).
template <class Widget>
Widget* FindWidget(QWidget& parent, const char* name)
{
    auto* widget = parent.findChild<Widget*>(name);
    [&] { QVERIFY2(widget, name); }();
    return widget;
}

// A dialog script: fill the widgets, then press the button box's OK (a dialog
// that refuses stays open and answers Rejected).
inline ScriptedPrompt::DialogScript PressOk(std::function<void(QDialog&)> fill = {})
{
    return [fill](QDialog& dialog) {
        if (fill)
            fill(dialog);
        FindWidget<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    };
}
