#pragma once

#include <cstdint>
#include <string>

#include "enumtables.h"
#include "item.h"

// Group node: tags of a device polled together at one period.
class CGroupInfo : public CItem
{
public:
    enum : std::uint32_t { UNIT_MS = 0, UNIT_S = 1, UNIT_MIN = 2, UNIT_H = 3 };

    explicit CGroupInfo(CGroupInfo const* source = nullptr);

    bool AssignSettings(CItem const& source) override;
    // Same kind and same name.
    bool IsDublicate(CItem const* other) const override;
    virtual void Init() {}
    virtual void DeInit() {}

    std::uint64_t UpdateRate = 50;
    std::uint32_t MU_UpdateRate = UNIT_MS; // index into CGroupData::m_wszMU_UpdateRate
};

// Settings adapter of a group.
class CGroupData : public CItemData
{
public:
    static const WTextTable m_wszMU_UpdateRate;

    explicit CGroupData(CGroupInfo* group) : m_pGroup(group) {}

    static bool Validate_Name(std::wstring const& text);
    bool Set_Name(std::wstring const& text);
    static bool Validate_MU_UpdateRate(std::wstring const& text);
    bool Set_MU_UpdateRate(std::wstring const& text);
    // Range by the group's current unit: one day.
    bool Validate_UpdateRate(std::wstring const& text) const;
    bool Set_UpdateRate(std::wstring const& text);

    StrProps GetStrProps() const override;

private:
    CGroupInfo* m_pGroup;
};
