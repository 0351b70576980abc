/*
 * Holds the settings of a Modbus device node and turns configuration texts into them. CDeviceInfo
 * copies settings between devices and finds siblings with the same address, while CDeviceData
 * checks each text field and writes it into the device it points to. Each Validate_ and Set_ pair
 * uses one range or one text table, so a text that validates is exactly a text the setter accepts;
 * a change to one bound has to be made in both. GetStrProps builds the device's display rows,
 * counting its groups and the tags under them.
 */
#include "devicedata.h"

#include "enumtables.h"
#include "settingtext.h"

CDeviceInfo::CDeviceInfo(CDeviceInfo const* source)
{
    m_ItemType = ITEM_DEVICE;
    ApplyName(source ? source->GetName() : "Device_0");
    // A copy takes its source's name first; the qualified call then runs this class's settings
    // copy, which leaves the new device unattached to any parent.
    if (source)
        CDeviceInfo::AssignSettings(*source);
}

bool CDeviceInfo::AssignSettings(CItem const& source)
{
    // A source of another kind is refused and leaves every field of this device unchanged.
    auto const* device = dynamic_cast<CDeviceInfo const*>(&source);
    if (!device)
        return false;
    Addr = device->Addr;
    bEmulation = device->bEmulation;
    bExchange = device->bExchange;
    MaxRegsInReqv = device->MaxRegsInReqv;
    MaxDiscretsInReqv = device->MaxDiscretsInReqv;
    MaxFragmentation = device->MaxFragmentation;
    return true;
}

bool CDeviceInfo::IsDublicate(CItem const* other) const
{
    auto const* device = dynamic_cast<CDeviceInfo const*>(other);
    // The kind check keeps a node of another type from matching on address alone; two devices
    // differing only in name are still duplicates.
    return device && device->GetType() == GetType() && device->Addr == Addr;
}

bool CDeviceData::Validate_Name(std::wstring const& text)
{
    return Validate_NodeName(text);
}

bool CDeviceData::Set_Name(std::wstring const& text)
{
    return SetNodeName(m_pDevice, text);
}

bool CDeviceData::Validate_Addr(std::wstring const& text)
{
    // 0..255 is the whole range of the uint8_t field, so any accepted value is stored without
    // truncation.
    return RangeValidate::Validate_Range_t<int>(text, 0, 255);
}

bool CDeviceData::Set_Addr(std::wstring const& text)
{
    return SetInRange(text, 0, 255, m_pDevice->Addr);
}

bool CDeviceData::Validate_bEmulation(std::wstring const& text)
{
    return IsTableText(g_wszYesNo, text);
}

bool CDeviceData::Set_bEmulation(std::wstring const& text)
{
    return SetFromTable(g_wszYesNo, text, m_pDevice->bEmulation);
}

bool CDeviceData::Validate_bExchange(std::wstring const& text)
{
    return IsTableText(g_wszYesNo, text);
}

bool CDeviceData::Set_bExchange(std::wstring const& text)
{
    return SetFromTable(g_wszYesNo, text, m_pDevice->bExchange);
}

bool CDeviceData::Validate_MaxRegsInReqv(std::wstring const& text)
{
    // Up to 125 registers per request; the upper bound is also the field's default.
    return RangeValidate::Validate_Range_t<int>(text, 1, 125);
}

bool CDeviceData::Set_MaxRegsInReqv(std::wstring const& text)
{
    return SetInRange(text, 1, 125, m_pDevice->MaxRegsInReqv);
}

bool CDeviceData::Validate_MaxDiscretsInReqv(std::wstring const& text)
{
    // 2000 exceeds a byte, which is why this limit is held in a uint16_t.
    return RangeValidate::Validate_Range_t<int>(text, 1, 2000);
}

bool CDeviceData::Set_MaxDiscretsInReqv(std::wstring const& text)
{
    return SetInRange(text, 1, 2000, m_pDevice->MaxDiscretsInReqv);
}

bool CDeviceData::Validate_MaxFragmentation(std::wstring const& text)
{
    // 0 is the field's default and the lower bound.
    return RangeValidate::Validate_Range_t<int>(text, 0, 123);
}

bool CDeviceData::Set_MaxFragmentation(std::wstring const& text)
{
    return SetInRange(text, 0, 123, m_pDevice->MaxFragmentation);
}

StrProps CDeviceData::GetStrProps() const
{
    CDeviceInfo const& device = *m_pDevice;
    long long tags = 0;
    // Each child entry is a group; its size is its tag count, so groups of 3 and 5 tags give 8.
    for (auto const& group : device)
        tags += group.second->size();
    // The row with empty texts separates the device's own settings from the counts below it.
    return {
        {"Имя", device.GetName()},
        {"Адрес Modbus", std::to_string(device.Addr)},
        {"Обмен с устройством", TableTextUTF8(g_wszYesNo, device.bExchange ? 1 : 0)},
        {"Эмуляция", TableTextUTF8(g_wszYesNo, device.bEmulation ? 1 : 0)},
        {"Макс. кол-во регистров в запросе", std::to_string(device.MaxRegsInReqv)},
        {"Макс. кол-во состояний в запросе", std::to_string(device.MaxDiscretsInReqv)},
        {"Макс. допустимая фрагментация", std::to_string(device.MaxFragmentation)},
        {"", ""},
        {"Кол-во групп", std::to_string(device.size())},
        {"Кол-во тегов", std::to_string(tags)},
    };
}
