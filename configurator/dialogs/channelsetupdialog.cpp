/*
 * Fills a channel's setup form from a CChannelInfo and writes the form back through CChannelData
 * and the port adapters. ShowSettings sets the common fields, rebuilds the protocol list and fills
 * the serial or TCP page. The stacked widget is paged by the line type. On OK, Refusal writes the
 * form into a probe built from the node. Only if every value passes does QDialog::accept emit
 * accepted; its auto-connected slot writes the same values into m_Node and emits the channel's
 * info list. Changing the line type redraws from a scratch channel, so m_Node changes only on OK.
 */
#include "channelsetupdialog.h"
#include "ui_channelsetupdialog.h"

#include "channeldata.h"
#include "itempayloads.h"
#include "prompt.h"
#include "setupdialogs.h"
#include "texts.h"

#include <QSignalBlocker>

#include <algorithm>

namespace {

// Protocols a line type offers, in the order of its list.
QList<std::uint32_t> ProtocolsOf(std::uint32_t typeChannel)
{
    // A position in the returned list is the protocol box's index, and the value there indexes
    // CChannelData::m_wszTypeProtocol. Every type but TCP gets the second list.
    if (typeChannel == CChannelInfo::CHANNEL_TCP)
        return {1, 2};
    return {0, 1};
}

// Modbus TCP over a TCP connection, Modbus RTU on a serial line.
std::uint32_t DefaultProtocol(std::uint32_t typeChannel)
{
    return typeChannel == CChannelInfo::CHANNEL_TCP ? 2 : 0;
}

QString TableText(const WTextTable& table, std::size_t index)
{
    return QString::fromStdWString(table.at(index));
}

// Four decimal numbers 0..255 joined by "."; the input mask alone lets empty
// parts and numbers up to 999 through.
bool IsDottedQuad(const QString& text)
{
    const QStringList parts = text.split('.');
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        const bool digits = !part.isEmpty() && part.size() <= 3 &&
            std::all_of(part.begin(), part.end(), [](QChar c) { return c >= '0' && c <= '9'; });
        return digits && part.toInt() <= 255;
    });
}

} // namespace

ChannelSetupDialog::ChannelSetupDialog(CChannelInfo* node, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ChannelSetupDialog>())
    , m_Node(node)
{
    ui->setupUi(this);
    RelabelCancel(*ui->buttonBox);
}

ChannelSetupDialog::~ChannelSetupDialog() = default;

void ChannelSetupDialog::Init()
{
    // The name before editing; EnteredName falls back to it when the field is left empty.
    m_OldName = QString::fromStdString(m_Node->GetName());
    ShowSettings(*m_Node);
}

void ChannelSetupDialog::ShowSettings(const CChannelInfo& channel)
{
    ui->nameEdit->setText(QString::fromStdString(channel.GetName()));
    {
        // Blocks the type box's signal so that setting the index here does not call
        // on_typeBox_currentIndexChanged, which itself calls ShowSettings.
        const QSignalBlocker blocker(ui->typeBox);
        ui->typeBox->setCurrentIndex(static_cast<int>(channel.TypeChannel));
    }
    ui->timeOutBox->setValue(static_cast<int>(channel.Timeout));
    ui->quanRetryBox->setValue(channel.QuanRetry);
    ui->timeBusyBox->setValue(static_cast<int>(channel.TimeBusy));
    ShowProtocols(channel);
    // Only the page of the channel's own type is filled; the other page keeps what it last showed.
    if (channel.TypeChannel == CChannelInfo::CHANNEL_COM)
        ShowSerialPort(channel);
    else if (channel.TypeChannel == CChannelInfo::CHANNEL_TCP)
        ShowTcpPort(channel);
    ui->stackedWidget->setCurrentIndex(static_cast<int>(channel.TypeChannel));
}

// A stored protocol that the line type does not offer shows the default
// entry, so that OK never stores a protocol outside the list.
void ChannelSetupDialog::ShowProtocols(const CChannelInfo& channel)
{
    const QList<std::uint32_t> protocols = ProtocolsOf(channel.TypeChannel);
    ui->protocolBox->clear();
    for (std::uint32_t protocol : protocols)
        ui->protocolBox->addItem(TableText(CChannelData::m_wszTypeProtocol, protocol));
    // Example: a TCP channel storing protocol 0 is not in {1, 2}, so indexOf gives -1, and the
    // default 2 then selects index 1.
    qsizetype current = protocols.indexOf(channel.TypeProtocol);
    if (current < 0)
        current = protocols.indexOf(DefaultProtocol(channel.TypeChannel));
    ui->protocolBox->setCurrentIndex(static_cast<int>(current));
}

void ChannelSetupDialog::ShowSerialPort(const CChannelInfo& channel)
{
    ui->baudRateBox->clear();
    for (const std::wstring& rate : CPortIO_Data_COM::m_wszBaudRate)
        ui->baudRateBox->addItem(QString::fromStdWString(rate));
    // A PortInfo of another type, or none, leaves the remaining serial fields as they were, though
    // the baud list is already filled.
    const auto* port = dynamic_cast<const CPortIO_COMInfo*>(channel.PortInfo.get());
    if (!port)
        return;
    ui->comNoBox->setValue(static_cast<int>(port->ComNo));
    // findText gives -1 for a rate not in the list, and std::max turns that into the first entry.
    ui->baudRateBox->setCurrentIndex(std::max(0, ui->baudRateBox->findText(QString::number(port->BaudRate))));
    // Seven data bits and one stop bit show index 0; any other value shows index 1.
    ui->dataBitsBox->setCurrentIndex(port->DataBits == 7 ? 0 : 1);
    ui->stopBitsBox->setCurrentIndex(port->StopBits == 1 ? 0 : 1);
    ui->parityBox->setCurrentIndex(port->Parity);
    ui->echoBox->setCurrentIndex(port->bEcho ? 1 : 0);
    ui->rtsControlBox->setCurrentIndex(port->RtsControl);
    ui->dtrControlBox->setCurrentIndex(port->DtrControl);
}

void ChannelSetupDialog::ShowTcpPort(const CChannelInfo& channel)
{
    const auto* port = dynamic_cast<const CPortIO_TCPInfo*>(channel.PortInfo.get());
    if (!port)
        return;
    ui->ipEdit->setText(QString::fromStdString(port->GetIpString()));
    ui->tcpPortBox->setValue(port->IP_Port);
    ui->timeoutConnectBox->setValue(static_cast<int>(port->TimeoutConnect));
}

void ChannelSetupDialog::on_typeBox_currentIndexChanged(int index)
{
    // A scratch channel built from the node, so the redraw shows the new type's defaults while
    // m_Node stays as it was.
    CChannelInfo switched(m_Node);
    switched.TypeChannel = static_cast<std::uint32_t>(index);
    // The protocol is reset to the new type's default, since the old one may not be in the new
    // type's list.
    switched.TypeProtocol = DefaultProtocol(switched.TypeChannel);
    switched.Init();
    ShowSettings(switched);
}

QString ChannelSetupDialog::EnteredName() const
{
    const QString name = ui->nameEdit->text();
    return name.isEmpty() ? m_OldName : name;
}

bool ChannelSetupDialog::IsSerial() const
{
    return ui->typeBox->currentIndex() == CChannelInfo::CHANNEL_COM;
}

QString ChannelSetupDialog::Refusal() const
{
    const QString name = NameRefusal(*m_Node, EnteredName());
    if (!name.isEmpty())
        return name;
    // Checked here so a malformed address gets its own message rather than the general refusal
    // from the trial write.
    if (!IsSerial() && !IsDottedQuad(ui->ipEdit->text()))
        return Texts::IpInvalid;
    // The trial write goes into a probe that has the node's parent, so m_Node is written only by
    // the accepted slot.
    CChannelInfo probe(m_Node);
    probe.SetParent(m_Node->GetParent());
    return WriteSettings(probe) ? QString() : QString(Texts::ValueRefused);
}

void ChannelSetupDialog::accept()
{
    const QString refusal = Refusal();
    if (!refusal.isEmpty()) {
        prompt().warn(this, Texts::TitleAttention, refusal);
        return;
    }
    QDialog::accept();
}

bool ChannelSetupDialog::WriteSettings(CChannelInfo& channel) const
{
    CChannelData data(&channel);
    // Taken before Set_TypeChannel so that a type change can be detected after the writes.
    const std::uint32_t oldType = channel.TypeChannel;
    // The && chain stops at the first setter that refuses, and later fields are not written.
    if (!(data.Set_Name(EnteredName().toStdWString()) && data.Set_TypeChannel(SettingText(*ui->typeBox)) &&
          data.Set_TypeProtocol(SettingText(*ui->protocolBox)) && data.Set_Timeout(SettingText(*ui->timeOutBox)) &&
          data.Set_QuanRetry(SettingText(*ui->quanRetryBox)) && data.Set_TimeBusy(SettingText(*ui->timeBusyBox))))
        return false;
    // Init runs when the type changed or there is no port object yet, before the port writers cast
    // PortInfo to the selected type.
    if (channel.TypeChannel != oldType || !channel.PortInfo)
        channel.Init();
    return IsSerial() ? WriteSerialPort(channel) : WriteTcpPort(channel);
}

bool ChannelSetupDialog::WriteSerialPort(CChannelInfo& channel) const
{
    auto* port = dynamic_cast<CPortIO_COMInfo*>(channel.PortInfo.get());
    return port && port->Set_ComNo(SettingText(*ui->comNoBox)) && port->Set_BaudRate(SettingText(*ui->baudRateBox)) &&
        port->Set_DataBits(SettingText(*ui->dataBitsBox)) && port->Set_StopBits(SettingText(*ui->stopBitsBox)) &&
        port->Set_Parity(SettingText(*ui->parityBox)) && port->Set_bEcho(SettingText(*ui->echoBox)) &&
        port->Set_RtsControl(SettingText(*ui->rtsControlBox)) && port->Set_DtrControl(SettingText(*ui->dtrControlBox));
}

bool ChannelSetupDialog::WriteTcpPort(CChannelInfo& channel) const
{
    auto* port = dynamic_cast<CPortIO_TCPInfo*>(channel.PortInfo.get());
    // The address form is tested on this path as well, so a write that bypasses Refusal still
    // refuses a malformed address.
    return port && IsDottedQuad(ui->ipEdit->text()) && port->Set_IP(ui->ipEdit->text().toStdWString()) &&
        port->Set_IP_Port(SettingText(*ui->tcpPortBox)) && port->Set_TimeoutConnect(SettingText(*ui->timeoutConnectBox));
}

void ChannelSetupDialog::on_ChannelSetupDialog_accepted()
{
    // The result is not checked, because Refusal already wrote the same values into a probe before
    // OK was let through.
    WriteSettings(*m_Node);
    emit signalInfoChannel(InfoList(ChannelPayload(*m_Node)), true);
}
