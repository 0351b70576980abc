/*
 * Tests the device and group nodes through their editors, CDeviceData and CGroupData: defaults,
 * text setters with their ranges, duplicate rules, the property rows shown for a node, and one
 * table import that stops at a bad group name. Each editor holds a pointer to its node, parses the
 * text it is given and writes the value into the node's field, so the tests read the node's fields
 * directly. ExpectSetCases is given pairs of a text and whether the setter should take it,
 * together with the field that setter writes.
 */
#include <gtest/gtest.h>

#include "csvimporter.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"
#include "settings_test_util.h"

namespace {

TEST(Device, DefaultsAndSetters)
{
    CDeviceInfo device;
    EXPECT_EQ(device.GetName(), "Device_0");
    EXPECT_EQ(device.GetType(), ITEM_DEVICE);
    EXPECT_EQ(device.Addr, 1);
    EXPECT_FALSE(device.bEmulation);
    EXPECT_TRUE(device.bExchange);
    EXPECT_EQ(device.MaxRegsInReqv, 125);
    EXPECT_EQ(device.MaxDiscretsInReqv, 2000);
    EXPECT_EQ(device.MaxFragmentation, 0);

    CDeviceData data(&device);
    // The address takes 0 to 255; 256 and -1 are refused and the field ends at 255.
    ExpectSetCases({{L"0", true}, {L"255", true}, {L"256", false}, {L"-1", false}},
                   [&](std::wstring const& t) { return data.Set_Addr(t); }, device.Addr);
    EXPECT_EQ(device.Addr, 255);
    // Registers per request take 1 to 125.
    ExpectSetCases({{L"0", false}, {L"126", false}, {L"1", true}},
                   [&](std::wstring const& t) { return data.Set_MaxRegsInReqv(t); }, device.MaxRegsInReqv);
    // States per request take up to 2000.
    ExpectSetCases({{L"2000", true}, {L"2001", false}},
                   [&](std::wstring const& t) { return data.Set_MaxDiscretsInReqv(t); }, device.MaxDiscretsInReqv);
    // The field is set to 9 first, so the 0 checked afterwards shows that "abc" was accepted and
    // stored as 0; the range ends at 123.
    device.MaxFragmentation = 9;
    ExpectSetCases({{L"123", true}, {L"124", false}, {L"abc", true}},
                   [&](std::wstring const& t) { return data.Set_MaxFragmentation(t); }, device.MaxFragmentation);
    EXPECT_EQ(device.MaxFragmentation, 0);
    // The yes and no words must match exactly: lowercase "да" and the English "No" are refused.
    ExpectSetCases({{L"Да", true}, {L"да", false}},
                   [&](std::wstring const& t) { return data.Set_bEmulation(t); }, device.bEmulation);
    EXPECT_TRUE(device.bEmulation);
    ExpectSetCases({{L"Нет", true}, {L"No", false}},
                   [&](std::wstring const& t) { return data.Set_bExchange(t); }, device.bExchange);
    EXPECT_FALSE(device.bExchange);
    // A dot is refused because full names join their parts with dots.
    EXPECT_FALSE(data.Set_Name(L"a.b"));
    EXPECT_TRUE(data.Set_Name(L"Насос"));
    EXPECT_EQ(device.GetName(), "Насос");
}

TEST(Device, DuplicatesGoByAddressOnly)
{
    CDeviceInfo a, b;
    b.Rename("Other");
    b.MaxRegsInReqv = 10;
    // Only the address decides: a different name and request limit still make b a duplicate until
    // its address differs.
    EXPECT_TRUE(a.IsDublicate(&b));
    b.Addr = 2;
    EXPECT_FALSE(a.IsDublicate(&b));
    CGroupInfo group;
    // A group is never a duplicate of a device.
    EXPECT_FALSE(a.IsDublicate(&group));
}

TEST(Device, DisplayRowsCountGroupsAndTags)
{
    CDeviceInfo device;
    device.bEmulation = true;
    // Two groups of 3 and 4 tags give the device rows 2 groups and 7 tags, counted across all of
    // its groups.
    int tagCounts[] = {3, 4};
    for (int g = 0; g < 2; ++g) {
        auto* group = new CGroupInfo;
        group->Rename("G" + std::to_string(g));
        device.AppendChild(group);
        for (int t = 0; t < tagCounts[g]; ++t) {
            auto* tag = new CDATagInfo;
            tag->Rename("T" + std::to_string(t));
            group->AppendChild(tag);
        }
    }
    // The row with two empty texts separates the settings from the counts.
    EXPECT_EQ(CDeviceData(&device).GetStrProps(), (StrProps{
                                                       {"Имя", "Device_0"},
                                                       {"Адрес Modbus", "1"},
                                                       {"Обмен с устройством", "Да"},
                                                       {"Эмуляция", "Да"},
                                                       {"Макс. кол-во регистров в запросе", "125"},
                                                       {"Макс. кол-во состояний в запросе", "2000"},
                                                       {"Макс. допустимая фрагментация", "0"},
                                                       {"", ""},
                                                       {"Кол-во групп", "2"},
                                                       {"Кол-во тегов", "7"},
                                                   }));
    CDeviceInfo empty;
    StrProps rows = CDeviceData(&empty).GetStrProps();
    // A device with no children still shows both count rows, each with "0".
    EXPECT_EQ(RowValue(rows, "Кол-во групп"), "0");
    EXPECT_EQ(RowValue(rows, "Кол-во тегов"), "0");
}

TEST(Group, DefaultsAndRows)
{
    CGroupInfo group;
    EXPECT_EQ(group.GetType(), ITEM_GROUP);
    // A new group polls every 50 in its default unit, the milliseconds marked in the label.
    EXPECT_EQ(CGroupData(&group).GetStrProps(), (StrProps{
                                                     {"Имя", "Group_0"},
                                                     {"Период опроса (мс)", "50"},
                                                     {"Кол-во тегов", "0"},
                                                 }));
    // MU_UpdateRate picks the unit mark in the label of the rate row; index 4 has none, so the
    // label keeps only its trailing space.
    const char* marks[] = {"(мс)", "(с)", "(мин)", "(ч)", ""};
    for (std::uint32_t unit = 0; unit < 5; ++unit) {
        group.MU_UpdateRate = unit;
        EXPECT_EQ(CGroupData(&group).GetStrProps()[1].first, std::string("Период опроса ") + marks[unit]);
    }
    group.UpdateRate = 0xFFFFFFFFull;
    // A rate of 0xFFFFFFFF is shown as "-1".
    EXPECT_EQ(CGroupData(&group).GetStrProps()[1].second, "-1");
}

TEST(Group, PeriodRangeFollowsTheUnit)
{
    CGroupInfo group;
    CGroupData data(&group);
    // Every unit allows up to one day: 24 hours, 1440 minutes, 86400 seconds or 86400000 ms, one
    // more being refused each time.
    EXPECT_TRUE(data.Set_MU_UpdateRate(L"ч"));
    ExpectSetCases({{L"24", true}, {L"25", false}}, [&](std::wstring const& t) { return data.Set_UpdateRate(t); },
                   group.UpdateRate);
    EXPECT_TRUE(data.Set_MU_UpdateRate(L"мс"));
    // An empty text is accepted and sets the rate to 0.
    ExpectSetCases({{L"86400000", true}, {L"86400001", false}, {L"", true}},
                   [&](std::wstring const& t) { return data.Set_UpdateRate(t); }, group.UpdateRate);
    EXPECT_EQ(group.UpdateRate, 0u);
    EXPECT_TRUE(data.Set_MU_UpdateRate(L"с"));
    EXPECT_FALSE(data.Set_UpdateRate(L"86401"));
    // The minutes unit is written with a dot: "мин." is taken, "мин" is refused and the unit stays
    // at index 2.
    EXPECT_TRUE(data.Set_MU_UpdateRate(L"мин."));
    EXPECT_TRUE(data.Set_UpdateRate(L"1440"));
    EXPECT_FALSE(data.Set_MU_UpdateRate(L"мин"));
    EXPECT_EQ(group.MU_UpdateRate, 2u);
    // With an unknown unit index, even a rate of 1 is refused.
    group.MU_UpdateRate = 9;
    EXPECT_FALSE(data.Validate_UpdateRate(L"1"));
}

TEST(Group, NameRulesAndDuplicates)
{
    CDeviceInfo device;
    auto* a = new CGroupInfo;
    auto* b = new CGroupInfo;
    b->Rename("Fast");
    device.AppendChild(a);
    device.AppendChild(b);
    CGroupData data(b);
    // The first group keeps its default name Group_0, so b cannot take it; the refused names leave
    // b as "Fast".
    EXPECT_FALSE(data.Set_Name(L"Group_0")); // a sibling has it
    EXPECT_FALSE(data.Set_Name(L"x.y"));
    EXPECT_FALSE(data.Set_Name(L""));
    EXPECT_EQ(b->GetName(), "Fast");
    EXPECT_TRUE(data.Set_Name(L"Slow"));
    // After the rename the device finds b under its new name.
    EXPECT_EQ(device.FindChildByName("Slow"), b);

    CGroupInfo candidate;
    // A parentless default group is named Group_0 and so clashes with a; names compare
    // case-sensitively, so "group_0" does not.
    EXPECT_TRUE(device.HasChildDublicate(&candidate));
    candidate.Rename("group_0");
    EXPECT_FALSE(device.HasChildDublicate(&candidate));
}

// A name is read whole: a U+0000 inside it refuses the row, where a
// conversion that stops at it would name the group "G".
TEST(Group, NameHoldingANulCharacterRefusesItsTableRow)
{
    // Rows with a ';' in front carry data under the numbered header row before them; the group
    // name is 'G', a U+0000 and 'X'.
    const std::wstring table = L"CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
                               L";Line;COM-порт;MODBUS RTU;500;3;0;1;9600;8;1;Нет;Нет;Нет;Нет\n"
                               L"DEVICE;1;2;3;4;5;6;7\n"
                               L";Dev;1;Нет;125;2000;0;Да\n"
                               L"GROUP;1;2;3\n"
                               L";G" + std::wstring(1, L'\0') + L"X;100;мс\n";
    CTreeItemRoot root;
    CCsvLoader loader(&root);
    EXPECT_FALSE(loader.LoadContent(EncodeUtf8(table), true));
    // Rows are counted from 0, so the group's data row, the sixth line, is row 5, and its name is
    // field 1.
    EXPECT_EQ(loader.FailureReason(), "Строка 5: ошибка поля <1>.");
    CItem* channel = root.FindChildByName("Line");
    ASSERT_NE(channel, nullptr);
    CItem* device = channel->FindChildByName("Dev");
    ASSERT_NE(device, nullptr);
    // The rows read before the bad one stay in the tree: the channel and device exist, but the
    // device got no group.
    EXPECT_TRUE(device->empty());
}

} // namespace
