/*
 * Tests node copying. Copy duplicates a subtree, AssignSettings commits a dialog's scratch copy
 * into a tree node, and NewItem creates a node by kind, optionally from a source. MakeTree builds
 * a fixed channel, device, group and tag tree. TableRow turns one node into its
 * configuration-table row, so whole settings can be compared as text. Several checks destroy one
 * tree and then read the other, to show that copied port, transform and emulation objects are
 * owned separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "channeldata.h"
#include "csvimporter.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"

namespace {

// Renames before appending, so the parent sees the final name. An append the parent refuses is a
// non-fatal failure, and the node is still returned.
template <class Node>
Node* Add(CItem& parent, std::string const& name)
{
    auto* node = new Node;
    node->Rename(name);
    EXPECT_TRUE(parent.AppendChild(node));
    return node;
}

// Full names of every node below top, in the order AllChildren visits them, so comparing two lists
// checks both names and order.
std::vector<std::string> FullNames(CItem const& top)
{
    std::vector<std::string> names;
    top.AllChildren([&](CItem* node) {
        std::string name;
        node->GetFullName(name);
        names.push_back(name);
    });
    return names;
}

// Channel "Line" on COM 3: device with one group holding a scaled tag and a constant tag.
std::unique_ptr<CTreeItemRoot> MakeTree()
{
    // ComNo 3 and Timeout 777 are set so the copy tests can see the port advance and the timeout
    // carry over. The reference dynamic_cast on the Alarm tag throws unless a new tag's Emul is a
    // constant emulation.
    auto root = std::make_unique<CTreeItemRoot>();
    auto* channel = Add<CChannelInfo>(*root, "Line");
    channel->Init();
    dynamic_cast<CPortIO_COMInfo&>(*channel->PortInfo).ComNo = 3;
    channel->Timeout = 777;
    auto* device = Add<CDeviceInfo>(*channel, "Pump");
    device->Addr = 9;
    auto* group = Add<CGroupInfo>(*device, "Fast");
    group->UpdateRate = 250;
    auto* scaled = Add<CDATagInfo>(*group, "Level");
    scaled->TransformType = TRANSFORM_LINE_SCALE;
    auto scale = std::make_unique<CTransform_LineScaleData>();
    scale->SrcMin = 4;
    scale->SrcMax = 20;
    scale->DstMin = -1;
    scale->DstMax = 1;
    scaled->Transform = std::move(scale);
    auto* constant = Add<CDATagInfo>(*group, "Alarm");
    dynamic_cast<CEmulData_Const&>(*constant->Emul).Const.dblVal = 3.5;
    return root;
}

TEST(Copy, ChannelSubtreeKeepsNamesAndOrderAndAdvancesOnlyThePort)
{
    auto root = MakeTree();
    auto* source = dynamic_cast<CChannelInfo*>(root->FindChildByName("Line"));
    bool ok = true;
    // The copy comes back with no parent, and the unique_ptr owns it. ok reports success.
    std::unique_ptr<CItem> copy(source->Copy(ok));
    ASSERT_TRUE(ok);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_EQ(FullNames(*copy), FullNames(*source));

    auto* channel = dynamic_cast<CChannelInfo*>(copy.get());
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->Timeout, 777u);
    // Only the port moves: the copy gets COM 4 while the source keeps 3. Timeout and the device
    // and group settings below are copied unchanged.
    EXPECT_EQ(dynamic_cast<CPortIO_COMInfo&>(*channel->PortInfo).ComNo, 4u);
    EXPECT_EQ(dynamic_cast<CPortIO_COMInfo&>(*source->PortInfo).ComNo, 3u);

    auto* device = dynamic_cast<CDeviceInfo*>(channel->FindChildByName("Pump"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Addr, 9);
    auto* group = dynamic_cast<CGroupInfo*>(device->FindChildByName("Fast"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->UpdateRate, 250u);
}

TEST(Copy, TagSettingsObjectsAreIndependent)
{
    auto root = MakeTree();
    CItem* sourceGroup = root->FindChildByName("Line")->FindChildByName("Pump")->FindChildByName("Fast");
    bool ok = true;
    // Copying the group must deep-copy each tag's Transform and Emul. Editing the copied scale's
    // SrcMin leaves the source at 4.
    std::unique_ptr<CItem> copy(sourceGroup->Copy(ok));
    ASSERT_TRUE(ok);

    auto* source = dynamic_cast<CDATagInfo*>(sourceGroup->FindChildByName("Level"));
    auto* copied = dynamic_cast<CDATagInfo*>(copy->FindChildByName("Level"));
    ASSERT_NE(copied, nullptr);
    auto& copiedScale = dynamic_cast<CTransform_LineScaleData&>(*copied->Transform);
    EXPECT_NE(copied->Transform.get(), source->Transform.get());
    EXPECT_EQ(copiedScale.SrcMin, 4.0f);
    EXPECT_EQ(copiedScale.DstMax, 1.0f);
    copiedScale.SrcMin = 0;
    EXPECT_EQ(dynamic_cast<CTransform_LineScaleData&>(*source->Transform).SrcMin, 4.0f);

    auto* alarm = dynamic_cast<CDATagInfo*>(copy->FindChildByName("Alarm"));
    auto& copiedConst = dynamic_cast<CEmulData_Const&>(*alarm->Emul);
    EXPECT_EQ(copiedConst.Const.dblVal, 3.5);
    // Alarm never got a transform, and the copy keeps its Transform null.
    EXPECT_EQ(alarm->Transform, nullptr);

    // Deleting the source leaves the copy's objects intact.
    root.reset();
    EXPECT_EQ(copiedScale.DstMin, -1.0f);
    EXPECT_EQ(copiedConst.Const.dblVal, 3.5);
}

TEST(Copy, RootIsRefused)
{
    auto root = MakeTree();
    bool ok = true;
    // The root cannot be copied: Copy returns null and clears ok.
    EXPECT_EQ(root->Copy(ok), nullptr);
    EXPECT_FALSE(ok);
}

// The node's row of the configuration table: every stored setting, name included.
std::wstring TableRow(CItem const& node)
{
    // The writer is bound to an empty temporary root, and each Export call writes only the given
    // node's row. Root and unknown kinds fail the test and give empty text.
    CTreeItemRoot root;
    CCsvLoader writer(&root);
    std::wostringstream row;
    switch (node.GetType()) {
    case ITEM_CHANNEL: writer.ExportChannel(row, dynamic_cast<CChannelInfo const*>(&node)); break;
    case ITEM_DEVICE: writer.ExportDevice(row, dynamic_cast<CDeviceInfo const*>(&node)); break;
    case ITEM_GROUP: writer.ExportGroup(row, dynamic_cast<CGroupInfo const*>(&node)); break;
    case ITEM_TAG: writer.ExportDATag(row, dynamic_cast<CDATagInfo const*>(&node)); break;
    default: ADD_FAILURE() << "no row for kind " << node.GetType();
    }
    return row.str();
}

// A dialog's scratch copy committed into the tree node it was made from.
TEST(AssignSettings, ScratchCopyCommitsEverySettingButNameAndChildren)
{
    struct Case {
        const char* path;
        std::function<void(CItem&)> edit;
    };
    // Each case edits one node kind so that its row differs from the original. The tag case
    // replaces both the transform and emulation objects.
    const Case cases[] = {
        {"Line",
         [](CItem& node) {
             auto& channel = dynamic_cast<CChannelInfo&>(node);
             channel.TypeChannel = CChannelInfo::CHANNEL_TCP;
             channel.TypeProtocol = 2;
             channel.Init();
             ASSERT_TRUE(dynamic_cast<CPortIO_TCPInfo&>(*channel.PortInfo).Set_IP(L"10.1.2.3"));
         }},
        {"Line.Pump",
         [](CItem& node) {
             auto& device = dynamic_cast<CDeviceInfo&>(node);
             device.Addr = 42;
             device.bExchange = false;
             device.MaxDiscretsInReqv = 16;
         }},
        {"Line.Pump.Fast",
         [](CItem& node) {
             auto& group = dynamic_cast<CGroupInfo&>(node);
             group.UpdateRate = 24;
             group.MU_UpdateRate = CGroupInfo::UNIT_H;
         }},
        {"Line.Pump.Fast.Level",
         [](CItem& node) {
             auto& tag = dynamic_cast<CDATagInfo&>(node);
             tag.RegType = MB_HOLDING_REGISTER;
             tag.Addr = 300;
             tag.TransformType = TRANSFORM_FACTOR;
             tag.Transform = std::make_unique<CTransform_FactorData>();
             dynamic_cast<CTransform_FactorData&>(*tag.Transform).Factor = 0.25f;
             tag.EmulType = EMUL_SIN;
             tag.Emul = std::make_unique<CEmulData_Sin>();
             dynamic_cast<CEmulData_Sin&>(*tag.Emul).Period = 30;
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto root = MakeTree();
        CItem* node = root.get();
        // Walks a dot-separated path. For "Line.Pump" it takes "Line", erases it with its dot,
        // then takes "Pump". The std::min keeps the erase within the string on the last segment,
        // which has no dot.
        for (std::string rest = c.path; !rest.empty();) {
            std::string const name = rest.substr(0, rest.find('.'));
            rest.erase(0, std::min(rest.size(), name.size() + 1));
            node = node->FindChildByName(name.c_str());
            ASSERT_NE(node, nullptr);
        }
        std::vector<std::string> const children = FullNames(*node);
        // NewItem with the node as source gives a scratch node of the same kind, which the edit
        // then changes.
        std::unique_ptr<CItem> scratch(CItem::NewItem(node->GetType(), node));
        c.edit(*scratch);
        // Requiring different rows makes sure the edit changed something, so the commit check
        // below cannot pass by accident.
        ASSERT_NE(TableRow(*scratch), TableRow(*node));

        // After the commit the node's children must be exactly as before, by name and order.
        ASSERT_TRUE(node->AssignSettings(*scratch));
        std::wstring const committed = TableRow(*scratch);
        EXPECT_EQ(FullNames(*node), children);
        // Nothing of the node is shared with the scratch copy.
        scratch.reset();
        EXPECT_EQ(TableRow(*node), committed);
    }
}

TEST(AssignSettings, OtherKindsAreRefusedAndSelfAssignmentKeepsTheSettings)
{
    auto root = MakeTree();
    CItem* group = root->FindChildByName("Line")->FindChildByName("Pump")->FindChildByName("Fast");
    CItem* tag = group->FindChildByName("Level");
    std::wstring const before = TableRow(*tag);
    // A source of another kind is refused, as is the root even from itself. A tag assigned to
    // itself returns true and keeps its row unchanged.
    EXPECT_FALSE(tag->AssignSettings(*group));
    EXPECT_FALSE(root->AssignSettings(*root));
    EXPECT_TRUE(tag->AssignSettings(*tag));
    EXPECT_EQ(TableRow(*tag), before);
}

TEST(NewItem, CreatesByKindFromMatchingSource)
{
    // Without a source, NewItem creates a default node for each of the four kinds. The root kind
    // and code 5 give null. A source of a different kind also gives null, while a matching source
    // passes its settings on, as Addr 42 shows.
    for (enItemType kind : {ITEM_CHANNEL, ITEM_DEVICE, ITEM_GROUP, ITEM_TAG}) {
        std::unique_ptr<CItem> node(CItem::NewItem(kind, nullptr));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetType(), kind);
    }
    EXPECT_EQ(CItem::NewItem(ITEM_ROOT, nullptr), nullptr);
    EXPECT_EQ(CItem::NewItem(static_cast<enItemType>(5), nullptr), nullptr);

    CDeviceInfo device;
    device.Addr = 42;
    EXPECT_EQ(CItem::NewItem(ITEM_GROUP, &device), nullptr);
    std::unique_ptr<CItem> copy(CItem::NewItem(ITEM_DEVICE, &device));
    EXPECT_EQ(dynamic_cast<CDeviceInfo&>(*copy).Addr, 42);
}

} // namespace
