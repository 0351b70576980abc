/*
 * Writes a parsed addNode or editNode payload into a fresh channel, device, group or tag through
 * the model's Set_ operations, which take their settings as display text. Each field is first
 * turned into that text: a number becomes decimal text, an index becomes its entry in a display
 * table, and a switch becomes the on or off text. The && chains stop at the first field that a
 * converter or setter refuses. HasFieldCountOf must pass before an Apply call so that the
 * positions line up. ApplyTag then either reads the settings texts or carries over those of the
 * kept tag, and ends with Init.
 */
#include "itembuilder.h"

#include "channel.h"
#include "channeldata.h"
#include "datag.h"
#include "datagdata.h"
#include "device.h"
#include "devicedata.h"
#include "group.h"
#include "groupdata.h"
#include "modbustypes.h"
#include "portio_data.h"
#include "tagsettingtexts.h"

namespace {

// Positions of the payload fields. Every kind has the item at 0, the kind at 1 and the name at 2,
// so each kind's own fields start at 3 and the values repeat from kind to kind.
enum Field : size_t {
    kName = 2,
    // channel
    kTypeChannel = 3, kTypeProtocol = 4, kTimeout = 5, kQuanRetry = 6, kTimeBusy = 7,
    kComNo = 8, kBaudRate = 9, kDataBits = 10, kStopBits = 11, kParity = 12, kEcho = 13,
    kRtsControl = 14, kDtrControl = 15,
    // A TCP channel reuses positions 8 to 10, which a serial channel uses for port number, baud
    // rate and data bits; the channel type in field 3 decides which reading applies.
    kIp = 8, kIpPort = 9, kTimeoutConnect = 10,
    // device
    kDevAddr = 3, kExchange = 4, kEmulation = 5, kMaxRegs = 6, kMaxDiscrets = 7, kMaxFragmentation = 8,
    // group
    kUpdateRate = 3, kUnit = 4,
    // tag
    kRegType = 3, kTagAddr = 4, kValType = 5, kByteOrder = 6, kRead = 7, kWrite = 8,
    kWriteGroup = 9, kRegsInSegment = 10, kSegmentPos = 11, kTransformCreate = 12,
    // The four transformation settings take 16 to 19, so the emulation setting at 20 is the last
    // of 21 fields.
    kTransformType = 13, kEmulCreate = 14, kEmulType = 15, kFirstTransformSetting = 16,
    kEmulSetting = 20,
};

// A tag payload with the kinds of transformation and emulation, and one with
// their settings too.
constexpr size_t kTagKindsFields = 16;
// 16 equals kFirstTransformSetting and 21 equals kEmulSetting + 1, so a 16-field tag ends just
// before the settings texts.
constexpr size_t kTagSettingsFields = 21;

// A decimal field in the text form that the Set_ operations take.
bool Decimal(const CItemPayload& payload, size_t index, std::wstring& text)
{
    // The number is written out again rather than passed as sent: " +0042" reads as 42 and becomes
    // "42", so a setter never sees blanks, a sign or leading zeros.
    int64_t value = 0;
    if (!payload.Number(index, value))
        return false;
    text = std::to_wstring(value);
    return true;
}

// The setter runs only when the field reads as a number, and its own result decides the outcome,
// so a number the model refuses fails the whole apply.
template <class Setter>
bool SetDecimal(const CItemPayload& payload, size_t index, Setter set)
{
    std::wstring text;
    return Decimal(payload, index, text) && set(text);
}

// A negative index, or one at or past the table's size, fails in TableText before the setter runs.
template <class Setter>
bool SetFromTable(const CItemPayload& payload, size_t index, const WTextTable& table, Setter set)
{
    std::wstring text;
    return payload.TableText(index, table, text) && set(text);
}

// A switch field: any number but 0 is on.
template <class Setter>
bool SetFlag(const CItemPayload& payload, size_t index, const WTextTable& table, Setter set)
{
    std::wstring text;
    return payload.FlagText(index, table, text) && set(text);
}

// Both fields must read as numbers and be equal. ApplyTag uses this to require that the create
// field and the type field agree: 2 and 2 pass, while 2 and 0 refuse the payload.
bool SameNumbers(const CItemPayload& payload, size_t first, size_t second)
{
    int64_t a = 0;
    int64_t b = 0;
    return payload.Number(first, a) && payload.Number(second, b) && a == b;
}

// Reads fields 8 to 15 in order. Parity, RTS and DTR are indexes into the port class's own tables,
// and echo is a switch over the yes/no texts.
bool ApplySerialPort(const CItemPayload& payload, CPortIO_Data_COM& port)
{
    return SetDecimal(payload, kComNo, [&](auto& t) { return port.Set_ComNo(t); }) &&
        SetDecimal(payload, kBaudRate, [&](auto& t) { return port.Set_BaudRate(t); }) &&
        SetDecimal(payload, kDataBits, [&](auto& t) { return port.Set_DataBits(t); }) &&
        SetDecimal(payload, kStopBits, [&](auto& t) { return port.Set_StopBits(t); }) &&
        SetFromTable(payload, kParity, CPortIO_Data_COM::m_wszParity,
                     [&](auto& t) { return port.Set_Parity(t); }) &&
        SetFlag(payload, kEcho, g_wszYesNo, [&](auto& t) { return port.Set_bEcho(t); }) &&
        SetFromTable(payload, kRtsControl, CPortIO_Data_COM::m_wszRtsControl,
                     [&](auto& t) { return port.Set_RtsControl(t); }) &&
        SetFromTable(payload, kDtrControl, CPortIO_Data_COM::m_wszDtrControl,
                     [&](auto& t) { return port.Set_DtrControl(t); });
}

bool ApplyTcpPort(const CItemPayload& payload, CPortIO_Data_TCP& port)
{
    std::wstring ip;
    return payload.IpText(kIp, ip) && port.Set_IP(ip) &&
        SetDecimal(payload, kIpPort, [&](auto& t) { return port.Set_IP_Port(t); }) &&
        SetDecimal(payload, kTimeoutConnect, [&](auto& t) { return port.Set_TimeoutConnect(t); });
}

// The name field: valid UTF-8 that the model accepts as a node name.
template <class Data>
bool SetName(const CItemPayload& payload, Data& data)
{
    std::wstring name;
    return payload.Text(kName, name) && data.Set_Name(name);
}

// A coil or discrete input holds a boolean whatever its value type says:
// it takes -1 (the configurator's "boolean") besides an index of the list.
bool SetValueType(const CItemPayload& payload, CDATagData& data, const CDATag& tag)
{
    // tag.RegType must already hold the payload's register type, which is why ApplyTag sets it
    // first. For a coil, -1 returns true without calling Set_ValType; for a register, -1 fails in
    // TableText as a negative index.
    int64_t value = 0;
    if (!ModbusTypes::IsRegister(tag.RegType) && payload.Number(kValType, value) && value == -1)
        return true;
    return SetFromTable(payload, kValType, g_wszModbusValType,
                        [&](auto& t) { return data.Set_ValType(t); });
}

// An index of the value type's byte-order list; a tag whose value has no
// byte-order list takes any number and keeps no byte order.
bool SetByteOrder(const CItemPayload& payload, CDATagData& data, CDATag& tag)
{
    // Depends on tag.ValType, which SetValueType has just set. Without a byte-order list the field
    // must still read as a number, for example -1, but its value is dropped.
    int64_t value = 0;
    if (!ModbusTypes::HasByteOrder(tag.RegType, tag.ValType)) {
        tag.ByteOrder = CDATagInfo::kNoByteOrder;
        return payload.Number(kByteOrder, value);
    }
    return SetFromTable(payload, kByteOrder, ByteOrderTable(tag.ValType),
                        [&](auto& t) { return data.Set_ByteOrder(t); });
}

// Fields 16 to 20 read as the table reader reads TAG fields 12 to 15 and 17.
bool ReadSettingTexts(const CItemPayload& payload, CDATag& tag)
{
    // Any of the five texts that is not valid UTF-8 fails the tag. The emulation text is read only
    // after the transformation texts have been handled.
    std::array<std::wstring, 4> transform;
    for (size_t index = 0; index < transform.size(); ++index)
        if (!payload.Text(kFirstTransformSetting + index, transform[index]))
            return false;
    std::wstring emulation;
    return payload.Text(kEmulSetting, emulation) && !ReadTransformTexts(tag, transform) &&
        ReadEmulationText(tag, emulation);
}

// A kind that stays keeps the settings of the tag an edit changes; any other
// takes the model's defaults. A kept linear scale is fitted to the value type
// as the configurator fits it when the type changes; a kept emulation is read
// again from its text, as a restart reads it, so that a constant outside the
// new value type's range refuses the edit.
bool KeepSettings(CDATag& tag, const CDATagInfo* kept)
{
    // For an addition kept is null, so both the transformation and the emulation take the
    // defaults. For an edit that changes the transformation type, for example from 1 to 2,
    // New_Transform gets null and builds the defaults. KeepTransformInValueType runs in every
    // case.
    const bool keepsTransform = kept != nullptr && kept->TransformType == tag.TransformType;
    tag.Transform = CDATagInfo::New_Transform(tag.TransformType, keepsTransform ? kept->Transform.get() : nullptr);
    tag.KeepTransformInValueType();
    if (kept != nullptr && kept->EmulType == tag.EmulType)
        return ReadEmulationText(tag, SettingTextsOf(*kept).emulation);
    tag.Emul = CDATagInfo::New_Emul(tag.EmulType, nullptr);
    return true;
}

} // namespace

// The channel's count depends on its type in field 3. COM needs 16 fields (0 to 15) and TCP needs
// 11 (0 to 10); any other type compares against 0, which a payload already longer than 3 never
// matches. A device needs 9 fields (up to 8) and a group 5 (up to 4).
bool HasFieldCountOf(const CItemPayload& payload, int kind)
{
    int64_t typeChannel = -1;
    switch (kind) {
    case ITEM_CHANNEL:
        // The size check comes first so that field 3 exists before it is read as the channel type.
        if (payload.size() > kTypeChannel && payload.Number(kTypeChannel, typeChannel))
            return payload.size() == (typeChannel == CChannelInfo::CHANNEL_COM ? 16
                                      : typeChannel == CChannelInfo::CHANNEL_TCP ? 11 : 0);
        return false;
    case ITEM_DEVICE: return payload.size() == 9;
    case ITEM_GROUP: return payload.size() == 5;
    case ITEM_TAG: return payload.size() == kTagKindsFields || payload.size() == kTagSettingsFields;
    default: return false;
    }
}

// The name, types and timings are set first. The port settings are applied only after
// channel.Init, to the object PortInfo then holds; a port of neither class fails.
bool ApplyChannel(const CItemPayload& payload, CChannel& channel)
{
    CChannelData data(&channel);
    const bool settings = SetName(payload, data) &&
        SetFromTable(payload, kTypeChannel, CChannelData::m_wszTypeChannel,
                     [&](auto& t) { return data.Set_TypeChannel(t); }) &&
        SetFromTable(payload, kTypeProtocol, CChannelData::m_wszTypeProtocol,
                     [&](auto& t) { return data.Set_TypeProtocol(t); }) &&
        SetDecimal(payload, kTimeout, [&](auto& t) { return data.Set_Timeout(t); }) &&
        SetDecimal(payload, kQuanRetry, [&](auto& t) { return data.Set_QuanRetry(t); }) &&
        SetDecimal(payload, kTimeBusy, [&](auto& t) { return data.Set_TimeBusy(t); });
    if (!settings || !channel.Init())
        return false;
    if (auto* serial = dynamic_cast<CPortIO_Data_COM*>(channel.PortInfo.get()))
        return ApplySerialPort(payload, *serial);
    if (auto* tcp = dynamic_cast<CPortIO_Data_TCP*>(channel.PortInfo.get()))
        return ApplyTcpPort(payload, *tcp);
    return false;
}

// A device payload of eight fields gets an empty ninth from the payload parser, and an empty last
// field reads as 0, so MaxFragmentation is then set from 0.
bool ApplyDevice(const CItemPayload& payload, CDevice& device)
{
    CDeviceData data(&device);
    return SetName(payload, data) &&
        SetDecimal(payload, kDevAddr, [&](auto& t) { return data.Set_Addr(t); }) &&
        SetFlag(payload, kExchange, g_wszYesNo, [&](auto& t) { return data.Set_bExchange(t); }) &&
        SetFlag(payload, kEmulation, g_wszYesNo,
                     [&](auto& t) { return data.Set_bEmulation(t); }) &&
        SetDecimal(payload, kMaxRegs, [&](auto& t) { return data.Set_MaxRegsInReqv(t); }) &&
        SetDecimal(payload, kMaxDiscrets, [&](auto& t) { return data.Set_MaxDiscretsInReqv(t); }) &&
        SetDecimal(payload, kMaxFragmentation,
                   [&](auto& t) { return data.Set_MaxFragmentation(t); });
}

// The unit (field 4) is set before the rate (field 3), against field order, so the rate is set
// while the group already holds the payload's unit.
bool ApplyGroup(const CItemPayload& payload, CGroup& group)
{
    CGroupData data(&group);
    return SetName(payload, data) &&
        SetFromTable(payload, kUnit, CGroupData::m_wszMU_UpdateRate,
                     [&](auto& t) { return data.Set_MU_UpdateRate(t); }) &&
        SetDecimal(payload, kUpdateRate, [&](auto& t) { return data.Set_UpdateRate(t); });
}

bool ApplyTag(const CItemPayload& payload, CDATag& tag, const CDATagInfo* kept)
{
    CDATagData data(&tag);
    // The order matters: the register type comes before the value type, the value type before the
    // byte order, and the address and segment fields before FitsAddressSpace checks them.
    // Set_ConfiguredAddr goes to the tag itself, not to the adapter.
    const bool settings = SetName(payload, data) &&
        SetFromTable(payload, kRegType, g_wszModbusRegType,
                     [&](auto& t) { return data.Set_RegType(t); }) &&
        SetDecimal(payload, kTagAddr, [&](auto& t) { return tag.Set_ConfiguredAddr(t); }) &&
        SetValueType(payload, data, tag) &&
        SetByteOrder(payload, data, tag) &&
        SetFlag(payload, kRead, g_wszYesNo, [&](auto& t) { return data.Set_bRead(t); }) &&
        SetFlag(payload, kWrite, g_wszYesNo, [&](auto& t) { return data.Set_bWrite(t); }) &&
        SetFlag(payload, kWriteGroup, CDATagData::m_wsz_bWriteGroup,
                     [&](auto& t) { return data.Set_bWriteGroup(t); }) &&
        SetDecimal(payload, kRegsInSegment, [&](auto& t) { return data.Set_RegsInSegment(t); }) &&
        SetDecimal(payload, kSegmentPos, [&](auto& t) { return data.Set_SegmentPos(t); }) &&
        tag.FitsAddressSpace() &&
        SameNumbers(payload, kTransformCreate, kTransformType) &&
        SetFromTable(payload, kTransformType, g_wszTransformType,
                     [&](auto& t) { return data.Set_TransformType(t); }) &&
        SameNumbers(payload, kEmulCreate, kEmulType) &&
        SetFromTable(payload, kEmulType, g_wszEmulType,
                     [&](auto& t) { return data.Set_EmulType(t); });
    if (!settings)
        return false;
    // Only the field count decides the source: 21 fields read the settings texts, and 16 fields
    // keep or default them through kept.
    const bool settingsTaken =
        payload.size() == kTagSettingsFields ? ReadSettingTexts(payload, tag) : KeepSettings(tag, kept);
    if (!settingsTaken)
        return false;
    // Init runs only after the transformation and emulation settings are in place.
    tag.Init();
    return true;
}
