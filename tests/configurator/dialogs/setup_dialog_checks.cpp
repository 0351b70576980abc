/*
 * Helpers shared by the setup-dialog tests. They press a dialog's OK or Cancel through its button
 * box, read the one emission a signal spy caught, and build the payload a server method receives
 * from an emitted list. They also render a tree as its CSV table, before and after a reload, and
 * swap an accepted scratch item into the tree in place of its original.
 */
#include "setup_dialog_checks.h"

#include "configtext.h"
#include "csvimporter.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include <sstream>

namespace {

void Press(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    // The box is found by its object name. QVERIFY returns from Press on failure, so a missing box
    // or button fails the test instead of being dereferenced.
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    QVERIFY(buttons && buttons->button(which));
    buttons->button(which)->click();
}

} // namespace

void Open(QDialog& dialog)
{
    dialog.show();
}

void PressOk(QDialog& dialog)
{
    Press(dialog, QDialogButtonBox::Ok);
}

void PressCancel(QDialog& dialog)
{
    Press(dialog, QDialogButtonBox::Cancel);
}

QList<QString> EmittedInfo(const QSignalSpy& spy)
{
    if (spy.count() != 1)
        return {};
    return spy.at(0).at(0).value<QList<QString>>();
}

CItemPayload ServerPayload(int kind, const QList<QString>& info)
{
    QStringList fields = {"item", QString::number(kind)};
    fields << info;
    return CItemPayload(fields.join(';').toStdString());
}

std::wstring TableOf(CTreeItemRoot& root)
{
    std::wostringstream table;
    CCsvLoader(&root).Export(table);
    return table.str();
}

std::wstring ReloadedTableOf(CTreeItemRoot& root)
{
    CTreeItemRoot reloaded;
    if (!CCsvLoader(&reloaded).LoadContent(EncodeUtf8(TableOf(root)), true))
        return L"";
    return TableOf(reloaded);
}

void CommitScratch(CItem& original, std::unique_ptr<CItem> scratch)
{
    CItem* parent = original.GetParent();
    QVERIFY(parent && parent->DeleteChild(&original));
    QVERIFY(parent->AppendChild(scratch.get()));
    // Ownership is released only after AppendChild succeeded, because the tree then holds the
    // item. If a check fails first, the unique_ptr still deletes the scratch copy.
    scratch.release();
}
