/*
 * Tests the CItem tree shared by every node kind: children kept in a map keyed by name, dotted
 * full names, lookup by narrow and wide names, post-order walks, making names unique, deletion,
 * renaming, the name rules, and duplicate checks. The helpers wrap common steps: Add creates,
 * names and attaches a node, Keys lists a node's child keys, and FullName returns GetFullName's
 * result. Nodes attached with AppendChild are owned by their parent, and Delete and
 * DeleteAllChildren destroy them, which CountedGroup makes visible by counting destructor calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channeldata.h"
#include "configtext.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"
#include "item.h"

namespace {

// A node iterates like a map from child name to child, so the keys come out in the map's order.
std::vector<std::string> Keys(CItem const& node)
{
    std::vector<std::string> keys;
    for (auto const& entry : node)
        keys.push_back(entry.first);
    return keys;
}

std::string FullName(CItem const& node, std::string prefix = {})
{
    // GetFullName appends to the string it is given, so a prefix stays in front.
    node.GetFullName(prefix);
    return prefix;
}

template <class Node>
Node* Add(CItem& parent, std::string const& name)
{
    // The unique_ptr holds the node only until AppendChild gives it a parent; release then hands
    // ownership to the tree.
    auto node = std::make_unique<Node>();
    EXPECT_TRUE(node->Rename(name));
    EXPECT_TRUE(parent.AppendChild(node.get()));
    return node.release();
}

// Counts destructions of a node class.
struct CountedGroup : CGroupInfo {
    explicit CountedGroup(int& deaths) : m_deaths(deaths) {}
    ~CountedGroup() override { ++m_deaths; }
    int& m_deaths;
};

TEST(Item, ChildrenListedInByteOrderAndTakenKeyRefused)
{
    CGroupInfo group;
    for (char const* name : {"Tag_10", "Tag_2", "Tag_1", "Tag", "Тег", "tag"})
        Add<CDATagInfo>(group, name);
    // Byte order: "Tag_10" comes before "Tag_2" because '1' sorts before '2', uppercase comes
    // before lowercase, and Cyrillic UTF-8 bytes come after all ASCII.
    EXPECT_EQ(Keys(group), (std::vector<std::string>{"Tag", "Tag_1", "Tag_10", "Tag_2", "tag", "Тег"}));

    CDATagInfo duplicate;
    ASSERT_TRUE(duplicate.Rename("Tag_1"));
    // A refused append leaves the node without a parent and the group at 6 children; a null child
    // is refused too.
    EXPECT_FALSE(group.AppendChild(&duplicate));
    EXPECT_EQ(duplicate.GetParent(), nullptr);
    EXPECT_EQ(group.size(), 6);
    EXPECT_FALSE(group.AppendChild(nullptr));
}

TEST(Item, FullNames)
{
    CTreeItemRoot root;
    auto* channel = Add<CChannelInfo>(root, "COM1");
    auto* device = Add<CDeviceInfo>(*channel, "D");
    auto* group = Add<CGroupInfo>(*device, "G");
    auto* tag = Add<CDATagInfo>(*group, "T");

    EXPECT_EQ(FullName(*channel), "COM1");
    EXPECT_EQ(FullName(*tag), "COM1.D.G.T");
    EXPECT_EQ(FullName(*tag, "x:"), "x:COM1.D.G.T");
    // The root's full name is "." and a parentless node gets a leading dot before its name.
    EXPECT_EQ(FullName(root), ".");
    CDeviceInfo loose;
    EXPECT_EQ(FullName(loose), ".Device_0");
    EXPECT_EQ(FullName(CDATagInfo()), ".Tag_0");
}

TEST(Item, FindChildByNarrowAndWideName)
{
    CTreeItemRoot root;
    auto* channel = Add<CChannelInfo>(root, "Канал");
    EXPECT_EQ(root.FindChildByName(L"Канал"), channel);
    EXPECT_EQ(root.FindChildByName("Канал"), channel);
    // Lookup is case-sensitive, and null or empty names find nothing in both the narrow and wide
    // forms.
    EXPECT_EQ(root.FindChildByName("канал"), nullptr);
    EXPECT_EQ(root.FindChildByName(static_cast<char const*>(nullptr)), nullptr);
    EXPECT_EQ(root.FindChildByName(static_cast<wchar_t const*>(nullptr)), nullptr);
    EXPECT_EQ(root.FindChildByName(""), nullptr);
    EXPECT_EQ(root.FindChildByName(L""), nullptr);
}

TEST(Item, AllChildrenWalksPostOrderWithoutTheNodeItself)
{
    CChannelInfo channel;
    auto* device = Add<CDeviceInfo>(channel, "D");
    auto* group = Add<CGroupInfo>(*device, "G");
    Add<CDATagInfo>(*group, "B");
    Add<CDATagInfo>(*group, "A");
    std::vector<std::string> visited;
    channel.AllChildren([&](CItem* node) { visited.push_back(node->GetName()); });
    // Children come before their parent and siblings go in key order, so A comes before B though B
    // was added first; the channel itself is not visited.
    EXPECT_EQ(visited, (std::vector<std::string>{"A", "B", "G", "D"}));
}

TEST(Item, IncrementNameUntilUnique)
{
    CTreeItemRoot root;
    Add<CChannelInfo>(root, "Channel_1");
    Add<CChannelInfo>(root, "Channel_2");
    std::string name = "Channel_0";
    // With a parent, the numeric suffix rises until no sibling has the name: Channel_1 and
    // Channel_2 are taken, so Channel_0 becomes Channel_3.
    EXPECT_TRUE(CItem::IncrementName(&root, name));
    EXPECT_EQ(name, "Channel_3");
    name = "Channel_0";
    // Without a parent the suffix just rises by one.
    CItem::IncrementName(nullptr, name);
    EXPECT_EQ(name, "Channel_1");

    CGroupInfo group;
    // With the root, which is not the group's parent, the call returns false and leaves the name;
    // once the group's parent is the device, it moves to Group_1.
    EXPECT_FALSE(group.IncrementName(&root));
    EXPECT_EQ(group.GetName(), "Group_0");
    CDeviceInfo device;
    group.SetParent(&device);
    EXPECT_TRUE(group.IncrementName(&device));
    EXPECT_EQ(group.GetName(), "Group_1");
}

TEST(Item, DeleteDestroysSubtreeOnlyForOwnChildren)
{
    int deaths = 0;
    CDeviceInfo device;
    CDeviceInfo other;
    auto* group = new CountedGroup(deaths);
    ASSERT_TRUE(device.AppendChild(group));
    Add<CDATagInfo>(*group, "T");

    // A node that is not a child cannot be deleted through another parent, and a parentless node
    // refuses Delete; nothing is destroyed.
    EXPECT_FALSE(other.DeleteChild(group));
    EXPECT_FALSE(device.Delete());
    EXPECT_EQ(deaths, 0);
    // Delete on a child destroys it and removes it from its parent.
    EXPECT_TRUE(group->Delete());
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(device.empty());

    auto* second = new CountedGroup(deaths);
    ASSERT_TRUE(device.AppendChild(second));
    // DeleteAllChildren destroys the second group too, bringing the count to 2.
    EXPECT_TRUE(device.DeleteAllChildren());
    EXPECT_EQ(deaths, 2);
    device.AppendChild(new CountedGroup(deaths));
}


TEST(Item, RenameReKeysInParentAndRefusesSiblingName)
{
    CGroupInfo group;
    auto* a = Add<CDATagInfo>(group, "A");
    Add<CDATagInfo>(group, "B");

    // A rename moves the child to its new key in the parent, so the old name finds nothing.
    EXPECT_TRUE(a->Rename("C"));
    EXPECT_EQ(Keys(group), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(group.FindChildByName("C"), a);
    EXPECT_EQ(group.FindChildByName("A"), nullptr);

    // A sibling's name is refused and the keys stay as they were; renaming to the node's own name
    // succeeds.
    EXPECT_FALSE(a->Rename("B"));
    EXPECT_EQ(a->GetName(), "C");
    EXPECT_EQ(Keys(group), (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(a->Rename("C"));
}

TEST(Item, NamesThatWouldBreakFilesOrFullNamesAreRefused)
{
    CDATagInfo tag;
    // Refused: empty, a dot (full-name separator), a semicolon (field separator), control
    // characters including NUL, DEL and U+0085 (bytes c2 85), a lone 0xff byte and a cut-off
    // two-byte sequence.
    std::string const badNames[] = {"",        "a.b",         "a;b", "a\nb", "a\tb", std::string("a\0b", 3),
                                    "a\x7f", "a\xc2\x85", "a\xff", "a\xd0"};
    for (auto const& bad : badNames) {
        EXPECT_FALSE(CItem::IsValidName(bad)) << testing::PrintToString(bad);
        EXPECT_FALSE(tag.Rename(bad)) << testing::PrintToString(bad);
    }
    // Every refused rename left the default name in place.
    EXPECT_EQ(tag.GetName(), "Tag_0");
    EXPECT_TRUE(CItem::IsValidName("Тег 1 (x)"));
}

std::string Repeated(std::string const& character, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += character;
    return text;
}

// One rule at every entry point: 1 to 64 characters, whatever their bytes in
// UTF-8 or their units in UTF-16.
TEST(Item, NamesAreCountedInCharacters)
{
    std::string const cyrillic = "Я";
    std::string const astral = "\xF0\x9F\x98\x80"; // U+1F600: 4 bytes, 2 UTF-16 units
    struct NameCase {
        std::string name;
        bool valid;
    } const cases[] = {
        {Repeated(cyrillic, 1), true},  {"", false},
        {Repeated(cyrillic, 33), true}, {Repeated(cyrillic, 64), true}, {Repeated(cyrillic, 65), false},
        {Repeated("x", 64), true},      {Repeated("x", 65), false},
        {Repeated(astral, 64), true},   {Repeated(astral, 65), false},
    };
    for (auto const& c : cases) {
        std::wstring wide;
        // The names must decode cleanly so the wide copy holds the same characters.
        ASSERT_EQ(DecodeUtf8(c.name, wide), std::wstring::npos);
        std::string const what = std::to_string(wide.size()) + " characters, " + std::to_string(c.name.size()) + " bytes";
        CChannelInfo channel;
        CDATagInfo tag;
        EXPECT_EQ(CItem::IsValidName(c.name), c.valid) << what;
        EXPECT_EQ(CItemData::Validate_NodeName(c.name), c.valid) << what;
        EXPECT_EQ(CItemData::Validate_NodeName(wide), c.valid) << what;
        EXPECT_EQ(CChannelData(&channel).Validate_Name(wide), c.valid) << what;
        EXPECT_EQ(CDeviceData::Validate_Name(wide), c.valid) << what;
        EXPECT_EQ(CGroupData::Validate_Name(wide), c.valid) << what;
        EXPECT_EQ(CDATagData::Validate_Name(wide), c.valid) << what;
        EXPECT_EQ(CDATagData::Validate_Name(c.name), c.valid) << what;
        EXPECT_EQ(CDATagData::Validate_Name(c.name.c_str()), c.valid) << what;
        // The setter and Rename change the name only for a valid name.
        EXPECT_EQ(CDATagData(&tag).Set_Name(c.name), c.valid) << what;
        EXPECT_EQ(tag.GetName() == c.name, c.valid) << what;
        EXPECT_EQ(channel.Rename(c.name), c.valid) << what;
    }
}

TEST(Item, HasChildDublicateAsksTheItemAndSkipsOneChild)
{
    CChannelInfo channel;
    auto* d1 = Add<CDeviceInfo>(channel, "D1");
    auto* d2 = Add<CDeviceInfo>(channel, "D2");
    d1->Addr = 5;
    d2->Addr = 6;

    CDeviceInfo candidate;
    candidate.Addr = 6;
    // A device with address 6 clashes with d2; passing d2 as the child to skip removes the clash.
    EXPECT_TRUE(channel.HasChildDublicate(&candidate));
    EXPECT_FALSE(channel.HasChildDublicate(&candidate, d2));
    // A child checked against its siblings skips itself, so d2 clashes only once d1 shares its
    // address.
    EXPECT_FALSE(channel.HasChildDublicate(d2)); // skips itself
    d1->Addr = 6;
    EXPECT_TRUE(channel.HasChildDublicate(d2));
    // A null candidate and a channel with no children never report a duplicate.
    EXPECT_FALSE(channel.HasChildDublicate(nullptr));
    EXPECT_FALSE(CChannelInfo().HasChildDublicate(&candidate));
}

TEST(Item, RootAndGroupDuplicatesGoByKindAndName)
{
    CTreeItemRoot root;
    CGroupInfo a, b;
    // Groups are duplicates by name: two defaults clash, while "Group_01" differs from Group_0.
    EXPECT_TRUE(a.IsDublicate(&b));
    b.Rename("Group_01");
    EXPECT_FALSE(a.IsDublicate(&b));
    EXPECT_FALSE(a.IsDublicate(nullptr));
    CTreeItemRoot otherRoot;
    // Roots clash with any other root by kind alone, never with a group, and have no property
    // rows.
    EXPECT_TRUE(root.IsDublicate(&otherRoot));
    EXPECT_FALSE(root.IsDublicate(&a));
    EXPECT_EQ(root.GetStrPropCnt(), 0);
}

} // namespace
