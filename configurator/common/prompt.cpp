/*
 * Implements the Qt-widget prompt and the process-wide switch that tests use to replace it.
 * prompt() returns the replacement set by setPrompt when there is one, otherwise a function-static
 * WidgetPrompt. Question boxes get the configurator's own button labels. The save dialog takes its
 * default suffix from the filter's first pattern.
 */
#include "prompt.h"

#include "texts.h"

#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// Not owned. Null means the static WidgetPrompt is in use.
Prompt* g_Prompt = nullptr;

void RelabelButtons(QMessageBox& box)
{
    // Only buttons present in the box are relabelled; box.button gives null for the others.
    if (QAbstractButton* yes = box.button(QMessageBox::Yes))
        yes->setText(Texts::Yes);
    if (QAbstractButton* no = box.button(QMessageBox::No))
        no->setText(Texts::No);
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel))
        cancel->setText(Texts::Cancel);
}

// "cfg" of "Конфигурация (*.cfg);;Все файлы (*.*)"; empty when the first
// pattern names no suffix.
QString FirstSuffixOf(const QString& filter)
{
    // Anchored at the start, so only the first pattern counts. Example: "Конфигурация
    // (*.cfg);;..." captures "cfg", while a first pattern of "(*.*)" fails \w+ and gives empty.
    const QRegularExpressionMatch match = QRegularExpression(R"(^[^(]*\(\*\.(\w+)[ )])").match(filter);
    return match.captured(1);
}

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

QMessageBox::StandardButton WidgetPrompt::ask(QWidget* parent, const QString& title, const QString& text,
                                              const QString& informativeText, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    box.setInformativeText(informativeText);
    box.setDefaultButton(defaultButton);
    RelabelButtons(box);
    // For standard buttons, exec returns the chosen button's StandardButton value.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void WidgetPrompt::warn(QWidget* parent, const QString& title, const QString& text)
{
    ShowBox(parent, QMessageBox::Warning, title, text);
}

void WidgetPrompt::inform(QWidget* parent, const QString& title, const QString& text)
{
    ShowBox(parent, QMessageBox::Information, title, text);
}

QString WidgetPrompt::openFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString WidgetPrompt::saveFile(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added before the dialog checks for a file to replace.
    dialog.setDefaultSuffix(FirstSuffixOf(filter));
    // A cancelled dialog gives an empty text; otherwise the first selected file is returned.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString WidgetPrompt::folder(QWidget* parent, const QString& caption, const QString& dir)
{
    // DontResolveSymlinks keeps a linked folder's path as the user chose it.
    return QFileDialog::getExistingDirectory(parent, caption, dir,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

int WidgetPrompt::exec(QDialog& dialog)
{
    return dialog.exec();
}

Prompt& prompt()
{
    // Function-static, so it is built on first use and lives until exit.
    static WidgetPrompt widgets;
    return g_Prompt ? *g_Prompt : widgets;
}

void setPrompt(Prompt* replacement)
{
    g_Prompt = replacement;
}
