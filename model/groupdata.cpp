/*
 * Holds a polling group's period and unit and turns configuration texts into them. CGroupData
 * validates the rate against the group's current unit, so the unit has to be set before the rate
 * for a row to read back: a rate that was valid for one unit is not rescaled when the unit changes
 * later. GetStrProps builds the display rows, putting the unit into the period's label.
 */
#include "groupdata.h"

#include "settingtext.h"

// Positions follow the UNIT_ values, 0 for milliseconds to 3 for hours.
const WTextTable CGroupData::m_wszMU_UpdateRate = {L"мс", L"с", L"мин.", L"ч"};

CGroupInfo::CGroupInfo(CGroupInfo const* source)
{
    m_ItemType = ITEM_GROUP;
    ApplyName(source ? source->GetName() : "Group_0");
    if (source)
        CGroupInfo::AssignSettings(*source);
}

bool CGroupInfo::AssignSettings(CItem const& source)
{
    auto const* group = dynamic_cast<CGroupInfo const*>(&source);
    if (!group)
        return false;
    UpdateRate = group->UpdateRate;
    MU_UpdateRate = group->MU_UpdateRate;
    return true;
}

bool CGroupInfo::IsDublicate(CItem const* other) const
{
    // Groups are told apart by name alone; settings play no part.
    return other && other->GetType() == GetType() && other->GetName() == GetName();
}

namespace {

// Longest period of each unit: one day.
bool UpdateRateLimit(std::uint32_t unit, int& maximum)
{
    // Any other unit value yields false, and the rate's validation and setter then refuse every
    // text.
    switch (unit) {
    case CGroupInfo::UNIT_MS: maximum = 86400000; return true;
    case CGroupInfo::UNIT_S: maximum = 86400; return true;
    case CGroupInfo::UNIT_MIN: maximum = 1440; return true;
    case CGroupInfo::UNIT_H: maximum = 24; return true;
    default: return false;
    }
}

char const* UnitMark(std::uint32_t unit)
{
    switch (unit) {
    case CGroupInfo::UNIT_MS: return "(мс)";
    case CGroupInfo::UNIT_S: return "(с)";
    case CGroupInfo::UNIT_MIN: return "(мин)";
    case CGroupInfo::UNIT_H: return "(ч)";
    default: return "";
    }
}

} // namespace

bool CGroupData::Validate_Name(std::wstring const& text)
{
    return Validate_NodeName(text);
}

bool CGroupData::Set_Name(std::wstring const& text)
{
    return SetNodeName(m_pGroup, text);
}

bool CGroupData::Validate_MU_UpdateRate(std::wstring const& text)
{
    return IsTableText(m_wszMU_UpdateRate, text);
}

bool CGroupData::Set_MU_UpdateRate(std::wstring const& text)
{
    return SetFromTable(m_wszMU_UpdateRate, text, m_pGroup->MU_UpdateRate);
}

// For minutes the range is 0..1440, so 1440 is accepted and 1441 refused; the same number in
// milliseconds is far below its limit of 86400000.
bool CGroupData::Validate_UpdateRate(std::wstring const& text) const
{
    int maximum = 0;
    return UpdateRateLimit(m_pGroup->MU_UpdateRate, maximum) && RangeValidate::Validate_Range_t<int>(text, 0, maximum);
}

bool CGroupData::Set_UpdateRate(std::wstring const& text)
{
    int maximum = 0;
    return UpdateRateLimit(m_pGroup->MU_UpdateRate, maximum) && SetInRange(text, 0, maximum, m_pGroup->UpdateRate);
}

StrProps CGroupData::GetStrProps() const
{
    CGroupInfo const& group = *m_pGroup;
    // A name whose first byte is 0xFF gives no display rows at all.
    if (!group.GetName().empty() && static_cast<unsigned char>(group.GetName()[0]) == 0xFF)
        return {};
    return {
        {"Имя", group.GetName()},
        {std::string("Период опроса ") + UnitMark(group.MU_UpdateRate),
         std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(group.UpdateRate)))},
        {"Кол-во тегов", std::to_string(group.size())},
    };
}
