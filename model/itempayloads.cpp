/*
 * Turns each configuration node's settings into the ordered text fields of its server payload:
 * numbers become decimal text through std::to_string, flags become "1" or "0", and names and
 * setting texts go out as UTF-8. Tag fields first pass through the ModbusTypes rules, so a value
 * type, byte order or transformation that the register kind does not allow is replaced by a fixed
 * value before it is written.
 */
#include "itempayloads.h"

#include "channeldata.h"
#include "configtext.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"
#include "tagsettingtexts.h"

namespace {

template <class Number>
std::string Decimal(Number value)
{
    return std::to_string(value);
}

std::string Flag(bool value)
{
    return value ? "1" : "0";
}

// Eight serial fields in this order; the unary plus turns the narrow integer fields into int
// before formatting.
void AppendSerialPort(CPortIO_COMInfo const& port, std::vector<std::string>& fields)
{
    fields.insert(fields.end(), {Decimal(port.ComNo), Decimal(port.BaudRate), Decimal(+port.DataBits),
                                 Decimal(+port.StopBits), Decimal(+port.Parity), Flag(port.bEcho),
                                 Decimal(+port.RtsControl), Decimal(+port.DtrControl)});
}

void AppendTcpPort(CPortIO_TCPInfo const& port, std::vector<std::string>& fields)
{
    fields.insert(fields.end(), {Decimal(port.IP), Decimal(port.IP_Port), Decimal(port.TimeoutConnect)});
}

// Register tags of MB_FLOAT32 through MB_HIGH_BYTE keep their transformation; any discrete tag or
// bit value type sends TRANSFORM_NONE.
en_TransformType SavedTransformType(CDATagInfo const& tag)
{
    return ModbusTypes::HasTransformation(tag.RegType, tag.ValType) ? tag.TransformType : TRANSFORM_NONE;
}

// Coils and discrete inputs send MB_BIT0 (8) whatever their stored value type, e.g. a coil left
// with MB_FLOAT32 still sends 8.
int SentValueType(CDATagInfo const& tag)
{
    return ModbusTypes::IsDiscrete(tag.RegType) ? MB_BIT0 : tag.ValType;
}

// Only register tags of MB_FLOAT32 through MB_INT32 keep their byte order; a holding register of
// MB_LOW_BYTE sends CDATagInfo::kNoByteOrder.
int SentByteOrder(CDATagInfo const& tag)
{
    return ModbusTypes::HasByteOrder(tag.RegType, tag.ValType) ? tag.ByteOrder : CDATagInfo::kNoByteOrder;
}

} // namespace

std::vector<std::string> ChannelPayload(CChannelInfo const& channel)
{
    std::vector<std::string> fields = {channel.GetName(), Decimal(channel.TypeChannel),
                                       Decimal(channel.TypeProtocol), Decimal(channel.Timeout),
                                       Decimal(+channel.QuanRetry), Decimal(channel.TimeBusy)};
    // Port fields follow only for a serial or TCP settings object; a null or other port object
    // adds none, leaving six fields.
    if (auto const* serial = dynamic_cast<CPortIO_COMInfo const*>(channel.PortInfo.get()))
        AppendSerialPort(*serial, fields);
    else if (auto const* tcp = dynamic_cast<CPortIO_TCPInfo const*>(channel.PortInfo.get()))
        AppendTcpPort(*tcp, fields);
    return fields;
}

std::vector<std::string> DevicePayload(CDeviceInfo const& device)
{
    return {device.GetName(),
            Decimal(+device.Addr),
            Flag(device.bExchange),
            Flag(device.bEmulation),
            Decimal(+device.MaxRegsInReqv),
            Decimal(device.MaxDiscretsInReqv),
            Decimal(+device.MaxFragmentation)};
}

std::vector<std::string> GroupPayload(CGroupInfo const& group)
{
    return {group.GetName(), Decimal(group.UpdateRate), Decimal(group.MU_UpdateRate)};
}

std::vector<std::string> TagPayload(CDATagInfo const& tag)
{
    // Each number is formatted once and fills two adjacent fields below.
    std::string const transform = Decimal(+SavedTransformType(tag));
    std::string const emulation = Decimal(+tag.EmulType);
    std::vector<std::string> fields = {tag.GetName(),
                                       Decimal(+tag.RegType),
                                       Decimal(tag.Addr),
                                       Decimal(SentValueType(tag)),
                                       Decimal(SentByteOrder(tag)),
                                       Flag(tag.bRead),
                                       Flag(tag.bWrite),
                                       Flag(tag.bWriteGroup),
                                       Decimal(tag.RegsInSegment),
                                       Decimal(tag.SegmentPos),
                                       transform,
                                       transform,
                                       emulation,
                                       emulation};
    // After the fourteen fixed fields come the transformation's setting texts in their listed
    // order, then the single emulation text, each converted to UTF-8.
    TagSettingTexts const settings = SettingTextsOf(tag);
    for (std::wstring const& text : settings.transform)
        fields.push_back(EncodeUtf8(text));
    fields.push_back(EncodeUtf8(settings.emulation));
    return fields;
}
