#pragma once

#include "mainwindow.h"
#include "scripted_prompt.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

// Reading a main window the way a person sees it: widgets and actions by
// object name, tree items by their texts.
namespace WindowHelpers {

inline QAction* Action(MainWindow& window, const char* name)
{
    return window.findChild<QAction*>(name);
}

inline QTreeWidget* Tree(MainWindow& window)
{
    return window.findChild<QTreeWidget*>("treeWidget");
}

inline QTabWidget* Tabs(MainWindow& window)
{
    return window.findChild<QTabWidget*>("tabWidget");
}

// The item whose texts from the root item down are the parts of `path`
// joined by "/" ("Каналы/COM1/Device_1"); null when there is none.
inline QTreeWidgetItem* TreeItem(MainWindow& window, const QString& path)
{
    const QStringList parts = path.split('/');
    QTreeWidgetItem* item = Tree(window)->topLevelItem(0);
    if (!item || item->text(0) != parts.first())
        return nullptr;
    for (const QString& part : parts.mid(1)) {
        QTreeWidgetItem* next = nullptr;
        for (int child = 0; child < item->childCount() && !next; ++child)
            if (item->child(child)->text(0) == part)
                next = item->child(child);
        if (!next)
            return nullptr;
        item = next;
    }
    return item;
}

// The texts of the item's children, in the order shown.
inline QStringList ChildTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int child = 0; child < item->childCount(); ++child)
        texts << item->child(child)->text(0);
    return texts;
}

inline QPushButton* PushButton(QDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(name);
}

// Saves a picture of the widget into the folder CONFIGURATOR_GRABS names,
// when it is set.
inline void Grab(QWidget& widget, const QString& file)
{
    const QString folder = qEnvironmentVariable("CONFIGURATOR_GRABS");
    if (!folder.isEmpty())
        widget.grab().save(QDir(folder).filePath(file));
}

// The search dialog driven as a person does: search the url, fetch the
// endpoints, connect anonymously.
inline void ConnectInDialog(QDialog& dialog, const QString& url)
{
    dialog.findChild<QLineEdit*>("le_device")->setText(url);
    PushButton(dialog, "pb_searchDevice")->click();
    PushButton(dialog, "pb_getEndPoint")->click();
    PushButton(dialog, "pb_connect")->click();
    Grab(dialog, "search_dialog_connected.png");
}

// Connects in the search dialog, then OK: the window takes the connection.
inline ScriptedPrompt::DialogScript ConnectScript(const QString& url)
{
    return [url](QDialog& dialog) {
        ConnectInDialog(dialog, url);
        PushButton(dialog, "pb_ok")->click();
        return dialog.result();
    };
}

// Connects in the search dialog, then Escape: the session stays open in the
// process-wide client, unused by the window.
inline ScriptedPrompt::DialogScript ConnectThenEscapeScript(const QString& url)
{
    return [url](QDialog& dialog) {
        ConnectInDialog(dialog, url);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    };
}

// Value and quality of a tag of the shown group in the monitoring view;
// empty when the group has no such tag.
inline QStringList Monitored(MainWindow& window, const QString& tag)
{
    QAbstractItemModel* model = window.findChild<QTableView*>("tableView_2")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == tag)
            return {model->index(row, 1).data().toString(), model->index(row, 2).data().toString()};
    return {};
}

inline void Select(MainWindow& window, const QString& path)
{
    Tree(window)->setCurrentItem(TreeItem(window, path));
}

// Imports the plain table through the window's import command (the file
// written at path), then forgets the prompt's calls.
inline bool ImportTable(MainWindow& window, ScriptedPrompt& prompt, const QString& path, const QString& table)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(table.toUtf8()) < 0)
        return false;
    file.close();
    prompt.paths.enqueue(path);
    Action(window, "action_import_conf")->trigger();
    prompt.calls.clear();
    return true;
}

} // namespace WindowHelpers
