/*
 * Holds the helpers the setup dialogs share. They cover the name check run before any write, the
 * conversion of widgets and payloads into the model's text forms, and two conveniences for the
 * Cancel button and path fields.
 */
#include "setupdialogs.h"

#include "item.h"
#include "texts.h"
#include "treerules.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

QString NameRefusal(const CItem& node, const QString& name)
{
    if (!CItemData::Validate_NodeName(name.toStdWString()))
        return Texts::NameInvalid;
    const std::string utf8 = name.toStdString();
    const CItem* parent = node.GetParent();
    // Without a parent, no sibling is looked up. A sibling holding the name counts as taken only
    // when it is another node and the name differs from the node's current one, so keeping one's
    // own name passes.
    const CItem* holder = parent ? parent->FindChildByName(utf8.c_str()) : nullptr;
    if (holder && holder != &node && utf8 != node.GetName())
        return Texts::NameTaken;
    if (IsReservedName(node.GetType(), utf8))
        return Texts::NameReserved;
    return QString();
}

QList<QString> InfoList(const std::vector<std::string>& fields)
{
    QList<QString> info;
    info.reserve(static_cast<qsizetype>(fields.size()));
    for (const std::string& field : fields)
        info.append(QString::fromStdString(field));
    return info;
}

std::wstring SettingText(const QSpinBox& box)
{
    return std::to_wstring(box.value());
}

std::wstring SettingText(const QComboBox& box)
{
    return box.currentText().toStdWString();
}

void RelabelCancel(QDialogButtonBox& buttons)
{
    if (QPushButton* cancel = buttons.button(QDialogButtonBox::Cancel))
        cancel->setText(Texts::Cancel);
}

void PutChoice(QLineEdit& field, const QString& choice)
{
    if (!choice.isEmpty())
        field.setText(choice);
}
