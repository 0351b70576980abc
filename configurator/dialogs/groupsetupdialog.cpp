/*
 * Edits a group node's name and its polling period with the period's unit. Init shows the node's
 * values. OK runs Refusal, which checks the name rule and then writes every value into a probe
 * built from the node. Only when the probe takes them all does the accepted slot write the same
 * values into the node itself and emit its payload.
 */
#include "groupsetupdialog.h"
#include "ui_groupsetupdialog.h"

#include "groupdata.h"
#include "itempayloads.h"
#include "prompt.h"
#include "setupdialogs.h"
#include "texts.h"

#include <algorithm>

namespace {

constexpr int kDayInMilliseconds = 86400000;

// One day in the unit of the entry (milliseconds for an unknown entry).
int DayInUnit(int unit)
{
    switch (unit) {
    // For example, with seconds chosen the period box tops out at 86400.
    case CGroupInfo::UNIT_S: return 86400;
    case CGroupInfo::UNIT_MIN: return 1440;
    case CGroupInfo::UNIT_H: return 24;
    default: return kDayInMilliseconds;
    }
}

} // namespace

GroupSetupDialog::GroupSetupDialog(CGroupInfo* node, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::GroupSetupDialog>())
    , m_Node(node)
{
    ui->setupUi(this);
    RelabelCancel(*ui->buttonBox);
}

GroupSetupDialog::~GroupSetupDialog() = default;

void GroupSetupDialog::Init()
{
    m_OldName = QString::fromStdString(m_Node->GetName());
    ui->nameEdit->setText(m_OldName);
    ui->updateRateBox->setMaximum(kDayInMilliseconds);
    // The stored period is 64-bit, so it is capped at one day in milliseconds before the cast to
    // fit int and the box's range. The unit's tighter limit is applied by the call below.
    ui->updateRateBox->setValue(static_cast<int>(std::min<std::uint64_t>(m_Node->UpdateRate, kDayInMilliseconds)));
    ui->mu_UpdateRateBox->setCurrentIndex(static_cast<int>(m_Node->MU_UpdateRate));
    // Called directly because setCurrentIndex emits its signal only on a change, and the stored
    // unit may equal the box's index already.
    on_mu_UpdateRateBox_currentIndexChanged(ui->mu_UpdateRateBox->currentIndex());
}

void GroupSetupDialog::on_mu_UpdateRateBox_currentIndexChanged(int index)
{
    // Example: switching to hours with 5000 in the box gives a maximum of 24, so the value drops
    // to 24 and the maximum follows.
    const int maximum = DayInUnit(index);
    if (ui->updateRateBox->value() > maximum)
        ui->updateRateBox->setValue(maximum);
    ui->updateRateBox->setMaximum(maximum);
}

QString GroupSetupDialog::EnteredName() const
{
    const QString name = ui->nameEdit->text();
    // An empty field keeps the name the node had when Init ran.
    return name.isEmpty() ? m_OldName : name;
}

QString GroupSetupDialog::Refusal() const
{
    const QString name = NameRefusal(*m_Node, EnteredName());
    if (!name.isEmpty())
        return name;
    // The values are written first into a probe built from the node and given the node's parent.
    // The node itself is written only by the accepted slot.
    CGroupInfo probe(m_Node);
    probe.SetParent(m_Node->GetParent());
    return WriteSettings(probe) ? QString() : QString(Texts::ValueRefused);
}

void GroupSetupDialog::accept()
{
    const QString refusal = Refusal();
    if (!refusal.isEmpty()) {
        prompt().warn(this, Texts::TitleAttention, refusal);
        return;
    }
    QDialog::accept();
}

// The unit goes first: the model checks the period against it.
bool GroupSetupDialog::WriteSettings(CGroupInfo& group) const
{
    CGroupData data(&group);
    const int unit = ui->mu_UpdateRateBox->currentIndex();
    // An index outside the unit table, -1 when nothing is chosen included, is refused before the
    // table is indexed.
    if (unit < 0 || static_cast<std::size_t>(unit) >= CGroupData::m_wszMU_UpdateRate.size())
        return false;
    return data.Set_Name(EnteredName().toStdWString()) &&
        data.Set_MU_UpdateRate(CGroupData::m_wszMU_UpdateRate[static_cast<std::size_t>(unit)]) &&
        data.Set_UpdateRate(SettingText(*ui->updateRateBox));
}

void GroupSetupDialog::on_GroupSetupDialog_accepted()
{
    // Its result goes unchecked because accept() reaches QDialog::accept only after the same
    // values passed on the probe.
    WriteSettings(*m_Node);
    emit signalInfoGroup(InfoList(GroupPayload(*m_Node)), true);
}
