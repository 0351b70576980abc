#pragma once

#include "item.h"
#include "itempayload.h"

#include <QDialog>
#include <QList>
#include <QSignalSpy>
#include <QString>

#include <memory>
#include <string>

// Shows the dialog, as exec() would, so that a refused OK leaves it visible.
void Open(QDialog& dialog);
// Presses OK in the dialog's button box.
void PressOk(QDialog& dialog);
// Presses Cancel in the dialog's button box.
void PressCancel(QDialog& dialog);

// The list of the one emission a spy on a setup dialog's info signal saw
// (empty when there was none or more than one).
QList<QString> EmittedInfo(const QSignalSpy& spy);

// The emitted list as the server's method receives it after field 0 (the
// item) and field 1 (the kind).
CItemPayload ServerPayload(int kind, const QList<QString>& info);

// The tree as the configuration table, and the same after the table was
// loaded into a fresh tree ("" when the load failed).
std::wstring TableOf(CTreeItemRoot& root);
std::wstring ReloadedTableOf(CTreeItemRoot& root);

// Puts an accepted scratch copy into the tree in place of its original.
void CommitScratch(CItem& original, std::unique_ptr<CItem> scratch);

// Attaches a node to a parent (the caller's tree owns it afterwards).
template <class Node>
Node& Attach(CItem& parent, Node* node)
{
    parent.AppendChild(node);
    return *node;
}
