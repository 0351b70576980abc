/*
 * Shows a device's address, exchange and emulation flags and request limits, and writes them back
 * through CDeviceData. Refusal tests the name and then does a full trial write into a probe built
 * from the node. Only an OK that passes reaches QDialog::accept. Its auto-connected accepted slot
 * writes the same values into m_Node and emits the device's info list.
 */
#include "devicesetupdialog.h"
#include "ui_devicesetupdialog.h"

#include "devicedata.h"
#include "itempayloads.h"
#include "prompt.h"
#include "setupdialogs.h"
#include "texts.h"

DeviceSetupDialog::DeviceSetupDialog(CDeviceInfo* node, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::DeviceSetupDialog>())
    , m_Node(node)
{
    ui->setupUi(this);
    RelabelCancel(*ui->buttonBox);
}

DeviceSetupDialog::~DeviceSetupDialog() = default;

void DeviceSetupDialog::Init()
{
    m_OldName = QString::fromStdString(m_Node->GetName());
    ui->nameEdit->setText(m_OldName);
    ui->addressBox->setValue(m_Node->Addr);
    // Flags map to box indices: false is 0, true is 1.
    ui->exchangeBox->setCurrentIndex(m_Node->bExchange ? 1 : 0);
    ui->emulationBox->setCurrentIndex(m_Node->bEmulation ? 1 : 0);
    ui->maxRegsBox->setValue(m_Node->MaxRegsInReqv);
    ui->maxDiscretsBox->setValue(m_Node->MaxDiscretsInReqv);
    ui->maxFragmentationBox->setValue(m_Node->MaxFragmentation);
}

QString DeviceSetupDialog::EnteredName() const
{
    const QString name = ui->nameEdit->text();
    return name.isEmpty() ? m_OldName : name;
}

QString DeviceSetupDialog::Refusal() const
{
    const QString name = NameRefusal(*m_Node, EnteredName());
    if (!name.isEmpty())
        return name;
    // The probe, given the node's parent, takes the trial write, so m_Node stays as it was while
    // the dialog may still stay open.
    CDeviceInfo probe(m_Node);
    probe.SetParent(m_Node->GetParent());
    return WriteSettings(probe) ? QString() : QString(Texts::ValueRefused);
}

void DeviceSetupDialog::accept()
{
    const QString refusal = Refusal();
    if (!refusal.isEmpty()) {
        prompt().warn(this, Texts::TitleAttention, refusal);
        return;
    }
    QDialog::accept();
}

bool DeviceSetupDialog::WriteSettings(CDeviceInfo& device) const
{
    CDeviceData data(&device);
    // The && chain stops at the first setter that refuses.
    return data.Set_Name(EnteredName().toStdWString()) && data.Set_Addr(SettingText(*ui->addressBox)) &&
        data.Set_bExchange(SettingText(*ui->exchangeBox)) && data.Set_bEmulation(SettingText(*ui->emulationBox)) &&
        data.Set_MaxRegsInReqv(SettingText(*ui->maxRegsBox)) &&
        data.Set_MaxDiscretsInReqv(SettingText(*ui->maxDiscretsBox)) &&
        data.Set_MaxFragmentation(SettingText(*ui->maxFragmentationBox));
}

void DeviceSetupDialog::on_DeviceSetupDialog_accepted()
{
    // The result is ignored because Refusal already proved these values pass.
    WriteSettings(*m_Node);
    emit signalInfoDevice(InfoList(DevicePayload(*m_Node)), true);
}
