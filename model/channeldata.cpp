/*
 * Implements the channel node and its settings adapter. CChannelInfo holds the protocol and timing
 * values plus a port object whose concrete kind, serial or TCP, has to match TypeChannel. Copying,
 * Init and the duplicate checks keep that pairing by building a fresh port of the right kind
 * through the virtual NewPort. CChannelData checks text values and writes them into the channel
 * through shared table and range helpers. It also lists the channel's rows, then its port rows and
 * device count, for display.
 */
#include "channeldata.h"

#include "dataconversion.h"
#include "settingtext.h"

// Entries are picked by position, so CHANNEL_COM (0) and CHANNEL_TCP (1) must stay in line with
// the order of m_wszTypeChannel.
const WTextTable CChannelData::m_wszTypeProtocol = {L"MODBUS RTU", L"MODBUS ASCII", L"MODBUS TCP"};
const WTextTable CChannelData::m_wszTypeChannel = {L"COM-порт", L"TCP-соединение"};

CChannelInfo::CChannelInfo(CChannelInfo const* source)
{
    m_ItemType = ITEM_CHANNEL;
    // The name is set here because AssignSettings copies everything except the name.
    ApplyName(source ? source->GetName() : "Channel_0");
    // This calls CChannelInfo's own version, because a derived class's override does not apply
    // during construction.
    if (source)
        CChannelInfo::AssignSettings(*source);
}

namespace {

// Copies the settings of a port object of the same kind; false for another kind.
bool CopyPortSettings(CPortIOInfo const* from, CPortIOInfo* to)
{
    auto const* serialFrom = dynamic_cast<CPortIO_COMInfo const*>(from);
    auto* serialTo = dynamic_cast<CPortIO_COMInfo*>(to);
    if (serialFrom && serialTo) {
        // Assigning through the data base class copies only the CPortIO_Data_COM part of the port
        // object.
        static_cast<CPortIO_Data_COM&>(*serialTo) = *serialFrom;
        return true;
    }
    auto const* tcpFrom = dynamic_cast<CPortIO_TCPInfo const*>(from);
    auto* tcpTo = dynamic_cast<CPortIO_TCPInfo*>(to);
    if (tcpFrom && tcpTo) {
        static_cast<CPortIO_Data_TCP&>(*tcpTo) = *tcpFrom;
        return true;
    }
    return false;
}

} // namespace

bool CChannelInfo::AssignSettings(CItem const& source)
{
    auto const* channel = dynamic_cast<CChannelInfo const*>(&source);
    if (!channel)
        return false;
    // A port object only when the source has one of its line type.
    std::unique_ptr<CPortIOInfo> port = NewPort(channel->TypeChannel);
    // If the source's PortInfo is null or of the other kind, or TypeChannel is unknown, the copy
    // gets no port object rather than a mismatched one.
    if (!CopyPortSettings(channel->PortInfo.get(), port.get()))
        port.reset();
    // Fields change only after the type check at the top has passed, so a source of another item
    // type leaves this channel as it was.
    TypeProtocol = channel->TypeProtocol;
    TypeChannel = channel->TypeChannel;
    Timeout = channel->Timeout;
    QuanRetry = channel->QuanRetry;
    TimeBusy = channel->TimeBusy;
    PortInfo = std::move(port);
    return true;
}

CChannelInfo::~CChannelInfo() = default;

std::unique_ptr<CPortIOInfo> CChannelInfo::NewPort(std::uint32_t typeChannel) const
{
    switch (typeChannel) {
    case CHANNEL_COM: return std::make_unique<CPortIO_COMInfo>();
    case CHANNEL_TCP: return std::make_unique<CPortIO_TCPInfo>();
    default: return nullptr;
    }
}

bool CChannelInfo::Init()
{
    // The old port is destroyed before the new one is built. An unknown TypeChannel leaves
    // PortInfo null.
    PortInfo.reset();
    PortInfo = NewPort(TypeChannel);
    return true;
}

bool CChannelInfo::IsDublicate(CItem const* other) const
{
    auto const* channel = dynamic_cast<CChannelInfo const*>(other);
    // Channels of a different type or line kind are never duplicates, and neither is a channel
    // without a port object.
    if (!channel || channel->GetType() != GetType() || channel->TypeChannel != TypeChannel)
        return false;
    if (!PortInfo || !channel->PortInfo)
        return false;
    return PortInfo->IsDublicate(channel->PortInfo.get());
}

std::size_t CChannelInfo::DuplicateHash() const
{
    // Duplicates get equal hashes through the port's own DuplicateHash. Every channel without a
    // port object hashes to 0.
    return PortInfo ? PortInfo->DuplicateHash() : 0;
}

bool CChannelInfo::MakeNextSettings()
{
    // Only serial channels advance. A TCP channel's copy keeps its settings, and the method
    // returns true either way.
    if (TypeChannel == CHANNEL_COM) {
        // For example, ComNo 3 becomes 4, and ComNo at kMaxComNo becomes 1.
        if (auto* com = dynamic_cast<CPortIO_Data_COM*>(PortInfo.get()))
            // Past the highest accepted number the series starts again at port 1.
            com->ComNo = com->ComNo >= CPortIO_Data_COM::kMaxComNo ? 1 : com->ComNo + 1;
    }
    return true;
}

bool CChannelData::Validate_Name(std::wstring const& text) const
{
    // The name goes through the shared node-name helpers, with this channel as the node that is
    // renamed.
    return Validate_NodeName(text);
}

bool CChannelData::Set_Name(std::wstring const& text)
{
    return SetNodeName(m_pChannel, text);
}

bool CChannelData::Validate_TypeProtocol(std::wstring const& text) const
{
    return IsTableText(m_wszTypeProtocol, text);
}

bool CChannelData::Set_TypeProtocol(std::wstring const& text)
{
    // TypeProtocol stores the position of the matching entry, not the text itself.
    return SetFromTable(m_wszTypeProtocol, text, m_pChannel->TypeProtocol);
}

bool CChannelData::Validate_TypeChannel(std::wstring const& text) const
{
    return IsTableText(m_wszTypeChannel, text);
}

bool CChannelData::Set_TypeChannel(std::wstring const& text)
{
    return SetFromTable(m_wszTypeChannel, text, m_pChannel->TypeChannel);
}

bool CChannelData::Validate_Timeout(std::wstring const& text) const
{
    // The timeout is accepted from 20 to 60000 ms. Set_Timeout repeats these bounds, so both
    // places must change together.
    return RangeValidate::Validate_Range_t<int>(text, 20, 60000);
}

bool CChannelData::Set_Timeout(std::wstring const& text)
{
    return SetInRange(text, 20, 60000, m_pChannel->Timeout);
}

bool CChannelData::Validate_QuanRetry(std::wstring const& text) const
{
    // The limit of 20 also keeps the value within the uint8_t that QuanRetry is stored in.
    return RangeValidate::Validate_Range_t<int>(text, 1, 20);
}

bool CChannelData::Set_QuanRetry(std::wstring const& text)
{
    return SetInRange(text, 1, 20, m_pChannel->QuanRetry);
}

bool CChannelData::Validate_TimeBusy(std::wstring const& text) const
{
    // A pause of 0 ms is allowed.
    return RangeValidate::Validate_Range_t<int>(text, 0, 10000);
}

bool CChannelData::Set_TimeBusy(std::wstring const& text)
{
    return SetInRange(text, 0, 10000, m_pChannel->TimeBusy);
}

StrProps CChannelData::GetStrProps() const
{
    CChannelInfo const& channel = *m_pChannel;
    // Each row is a label and value pair, and the labels are the Russian captions shown to the
    // user.
    StrProps rows = {
        {"Имя", channel.GetName()},
        {"Тип канала", TableTextUTF8(m_wszTypeChannel, channel.TypeChannel)},
        {"Тип протокола", TableTextUTF8(m_wszTypeProtocol, channel.TypeProtocol)},
        {"Таймаут ожидания ответа (мс)", std::to_string(channel.Timeout)},
        {"Кол-во попыток", std::to_string(channel.QuanRetry)},
        {"Пауза перед запросом (мс)", std::to_string(channel.TimeBusy)},
    };
    StrProps portRows;
    // Port rows appear only when the port object's kind matches TypeChannel. A type change made
    // without Init adds no port rows.
    if (channel.TypeChannel == CChannelInfo::CHANNEL_COM) {
        if (auto const* com = dynamic_cast<CPortIO_Data_COM const*>(channel.PortInfo.get()))
            portRows = com->GetStrProps();
    } else if (channel.TypeChannel == CChannelInfo::CHANNEL_TCP) {
        if (auto const* tcp = dynamic_cast<CPortIO_Data_TCP const*>(channel.PortInfo.get()))
            portRows = tcp->GetStrProps();
    }
    rows.insert(rows.end(), portRows.begin(), portRows.end());
    // An empty row separates the settings from the device count, which is the value of
    // channel.size().
    rows.emplace_back("", "");
    rows.emplace_back("Кол-во устройств", std::to_string(channel.size()));
    return rows;
}
