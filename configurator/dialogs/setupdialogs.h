#pragma once

#include <QList>
#include <QString>

#include <string>
#include <vector>

class CItem;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

// What the setup dialogs share: the name rule, the emitted list and the
// relabelled Cancel button.

// The warning text for a name the node may not take, empty when it may: the
// model's name rule, and no sibling of that name (the parent link of a
// scratch copy is enough; the node's own current name is always allowed) nor
// a name the server's published tree holds already.
QString NameRefusal(const CItem& node, const QString& name);

// The payload fields of a node as the list a dialog emits.
QList<QString> InfoList(const std::vector<std::string>& fields);

// A widget's value in the text form the model's Set_ operations take: a
// spin box's number in decimal, a combo box's current entry.
std::wstring SettingText(const QSpinBox& box);
std::wstring SettingText(const QComboBox& box);

// Gives the button box's Cancel button the configurator's label.
void RelabelCancel(QDialogButtonBox& buttons);

// A chosen path replaces the field; a cancelled choice (empty) keeps it.
void PutChoice(QLineEdit& field, const QString& choice);
