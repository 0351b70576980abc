/*
 * Checks the tree rules that decide where a node may go among its siblings. They cover the free
 * and offered device addresses in a channel, which siblings count as duplicates, and how a node's
 * settings advance until no sibling duplicates them. Helpers build channels, devices and tag
 * registers with new and append them under a parent named N00000, N00001 and so on, so a child's
 * name gives its position. Nodes kept outside a tree are held in unique_ptr. CSiblingSettings is
 * checked against HasChildDublicate, which asks each sibling in turn.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channeldata.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"
#include "treerules.h"

namespace {

std::vector<int> Range(int first, int last)
{
    std::vector<int> values;
    for (int value = first; value <= last; ++value)
        values.push_back(value);
    return values;
}

// Takes the node under the parent with the next name of a series, so that
// the children stand in the order they were appended.
CItem* Append(CItem& parent, CItem* node)
{
    // The name comes from the current child count, so the tenth child is N00009, which lets a
    // later test delete a channel by its position.
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", parent.size());
    EXPECT_TRUE(node->Rename(name));
    EXPECT_TRUE(parent.AppendChild(node));
    return node;
}

CItem* SerialChannel(std::uint32_t port)
{
    // SerialChannel sets no channel type before Init, and the static_cast relies on the default
    // type giving PortInfo the COM kind.
    auto* channel = new CChannelInfo();
    channel->Init();
    static_cast<CPortIO_COMInfo&>(*channel->PortInfo).ComNo = port;
    return channel;
}

CItem* TcpChannel(std::uint16_t port, std::uint32_t timeout = 5000)
{
    auto* channel = new CChannelInfo();
    // The type must be set before Init so that PortInfo is built as the TCP kind that the cast
    // below needs.
    channel->TypeChannel = CChannelInfo::CHANNEL_TCP;
    channel->Init();
    auto& tcp = static_cast<CPortIO_TCPInfo&>(*channel->PortInfo);
    tcp.IP = 0x0100007F;
    tcp.IP_Port = port;
    tcp.TimeoutConnect = timeout;
    return channel;
}

CItem* Device(int address)
{
    auto* device = new CDeviceInfo();
    device->Addr = static_cast<std::uint8_t>(address);
    return device;
}

CItem* Register(int address, en_ModbusValType valType = MB_UINT16, en_ModbusRegType regType = MB_HOLDING_REGISTER)
{
    auto* tag = new CDATagInfo();
    tag->RegType = regType;
    tag->Addr = static_cast<std::uint16_t>(address);
    tag->ValType = valType;
    return tag;
}

en_ModbusValType Bit(int number)
{
    // This relies on the bit types following MB_BIT0 in order, so Bit(3) is MB_BIT0 + 3.
    return static_cast<en_ModbusValType>(MB_BIT0 + number);
}

CItem* Segment(int address, int length, int position)
{
    // Register always creates a CDATagInfo, so the static_cast back from CItem* holds.
    auto* tag = static_cast<CDATagInfo*>(Register(address));
    tag->RegsInSegment = static_cast<std::uint16_t>(length);
    tag->SegmentPos = static_cast<std::uint16_t>(position);
    return tag;
}

std::unique_ptr<CChannelInfo> ChannelWithDevices(std::vector<int> const& addresses)
{
    auto channel = std::make_unique<CChannelInfo>();
    for (int address : addresses)
        Append(*channel, Device(address));
    return channel;
}

struct AddressCase {
    const char* what;
    std::vector<int> addresses; // of the channel's devices, in the channel's order
    int wanted;
    std::optional<int> free;    // FreeDeviceAddress(wanted)
    std::optional<int> offered; // NewDeviceAddress
};

TEST(TreeRules, DeviceAddresses)
{
    // The cases put device addresses at 1..247. A wanted address that is free comes back as it is,
    // even 250 on a full channel; a taken one gives the lowest free address. NewDeviceAddress
    // offers one past the last device in channel order when that is free, otherwise the lowest
    // free address, and nothing when the channel is full.
    AddressCase const cases[] = {
        {"empty channel", {}, 7, 7, 1},
        {"after the last device", {3, 5}, 3, 1, 6},
        {"the last device's next taken", {6, 5}, 6, 1, 1},
        {"247 the only free address", Range(1, 246), 1, 247, 247},
        {"1 the only free address", Range(2, 247), 2, 1, 1},
        {"full channel", Range(1, 247), 5, std::nullopt, std::nullopt},
        {"full channel, a reserved address wanted", Range(1, 247), 250, 250, std::nullopt},
        {"after a device at 255", {255}, 255, 1, 1},
        {"after a device at 0", {0}, 0, 1, 1},
    };
    for (auto const& c : cases) {
        auto const channel = ChannelWithDevices(c.addresses);
        auto const free = FreeDeviceAddress(*channel, static_cast<std::uint8_t>(c.wanted));
        auto const offered = NewDeviceAddress(*channel);
        // The uint8_t results are widened to optional<int> so they compare with the table and
        // print as numbers.
        EXPECT_EQ(free ? std::optional<int>(*free) : std::nullopt, c.free) << c.what;
        EXPECT_EQ(offered ? std::optional<int>(*offered) : std::nullopt, c.offered) << c.what;
    }
}

struct DuplicateCase {
    const char* what;
    std::function<CItem*()> sibling;
    std::function<CItem*()> candidate;
    bool duplicates;
};

// The rule of every path that places a node: add, edit, paste, the readers
// and the server's methods.
TEST(TreeRules, DuplicatesSibling)
{
    // By these cases, serial channels clash on a port and devices on an address, while TCP
    // channels, groups and tags, even of one register, do not clash.
    auto group = [] { return new CGroupInfo(); };
    DuplicateCase const cases[] = {
        {"serial channels on one port", [] { return SerialChannel(3); }, [] { return SerialChannel(3); }, true},
        {"serial channels on two ports", [] { return SerialChannel(3); }, [] { return SerialChannel(4); }, false},
        {"TCP channels sharing address and port", [] { return TcpChannel(502); }, [] { return TcpChannel(502); },
         false},
        {"devices at one address", [] { return Device(7); }, [] { return Device(7); }, true},
        {"devices at two addresses", [] { return Device(7); }, [] { return Device(8); }, false},
        {"groups of the same settings", group, group, false},
        {"tags of one register", [] { return Register(5); }, [] { return Register(5); }, false},
    };
    for (auto const& c : cases) {
        CTreeItemRoot parent;
        Append(parent, c.sibling());
        std::unique_ptr<CItem> candidate(c.candidate());
        // Only SetParent is called, not AppendChild, so the parent keeps its one child and
        // unique_ptr frees the candidate.
        candidate->SetParent(&parent);
        EXPECT_EQ(DuplicatesSibling(parent, *candidate), c.duplicates) << c.what;
        // An edit of the sibling itself duplicates nothing.
        EXPECT_FALSE(DuplicatesSibling(parent, *candidate, parent.begin()->second)) << c.what;
    }
}

// Filed by their hash, the siblings answer as a pass over all of them does.
TEST(TreeRules, SiblingSettingsAnswerAsEverySiblingAsked)
{
    // Three parent kinds are probed: a group of tags, a root of channels and a channel of devices,
    // with candidates that match a sibling exactly or differ from one in a single setting.
    CGroupInfo group;
    for (CItem* tag : {Register(1), Register(2, MB_FLOAT32), Register(2, Bit(3)),
                       Register(4, MB_UINT16, MB_INPUT_REGISTER), Segment(10, 5, 2)})
        Append(group, tag);
    CTreeItemRoot root;
    for (CItem* channel : {SerialChannel(3), TcpChannel(502)})
        Append(root, channel);
    CChannelInfo channel;
    Append(channel, Device(9));

    struct Probe {
        CItem const& parent;
        std::unique_ptr<CItem> candidate;
    };
    Probe const probes[] = {
        {group, std::unique_ptr<CItem>(Register(1))},
        {group, std::unique_ptr<CItem>(Register(1, MB_INT16))},
        {group, std::unique_ptr<CItem>(Register(2, Bit(3)))},
        {group, std::unique_ptr<CItem>(Register(2, Bit(4)))},
        {group, std::unique_ptr<CItem>(Register(4, MB_UINT16, MB_INPUT_REGISTER))},
        {group, std::unique_ptr<CItem>(Register(4))},
        {group, std::unique_ptr<CItem>(Segment(10, 5, 2))},
        {group, std::unique_ptr<CItem>(Segment(10, 5, 3))},
        {group, std::unique_ptr<CItem>(Segment(10, 6, 2))},
        {root, std::unique_ptr<CItem>(SerialChannel(3))},
        {root, std::unique_ptr<CItem>(SerialChannel(4))},
        {root, std::unique_ptr<CItem>(TcpChannel(502, 1000))},
        {root, std::unique_ptr<CItem>(TcpChannel(503))},
        {channel, std::unique_ptr<CItem>(Device(9))},
        {channel, std::unique_ptr<CItem>(Device(10))},
    };
    int duplicates = 0;
    for (auto const& probe : probes) {
        bool const expected = probe.parent.HasChildDublicate(probe.candidate.get());
        duplicates += expected;
        // &probe - probes is the probe's index, printed to locate a failing case.
        EXPECT_EQ(CSiblingSettings(probe.parent).Duplicates(*probe.candidate), expected)
            << probe.parent.GetType() << " probe " << (&probe - probes);
    }
    // Seven duplicates among the probes show that both answers occur, so agreement cannot come
    // from both sides always saying false.
    EXPECT_EQ(duplicates, 7);
}

TEST(TreeRules, AdvanceToFreeSettings)
{
    CGroupInfo group;
    for (int address : Range(1, 1000))
        Append(group, Register(address));
    std::unique_ptr<CDATagInfo> tag(static_cast<CDATagInfo*>(Register(1)));
    // With registers 1..1000 taken, a limit of 65536 lets the tag reach 1001; a limit of 10 does
    // not, and the tag keeps where it stopped, 12.
    EXPECT_TRUE(AdvanceToFreeSettings(*tag, group, 65536));
    EXPECT_EQ(tag->Addr, 1001);
    tag->Addr = 1;
    EXPECT_FALSE(AdvanceToFreeSettings(*tag, group, 10));
    EXPECT_EQ(tag->Addr, 12) << "the settings last reached";

    CTreeItemRoot root;
    // Every COM number from 1 to kMaxComNo is taken, so port 500 finds none; deleting N00009, the
    // tenth child, frees port 10.
    for (int port : Range(1, int(CPortIO_Data_COM::kMaxComNo)))
        Append(root, SerialChannel(static_cast<std::uint32_t>(port)));
    std::unique_ptr<CItem> serial(SerialChannel(500));
    EXPECT_FALSE(AdvanceToFreeSettings(*serial, root, 1000000)) << "every port taken";
    root.DeleteChild(root.FindChildByName("N00009"));
    EXPECT_TRUE(AdvanceToFreeSettings(*serial, root, 1000000));
    EXPECT_EQ(static_cast<CPortIO_COMInfo&>(*static_cast<CChannelInfo&>(*serial).PortInfo).ComNo, 10u)
        << "past the highest number to 1 and on";

    // Settings that do not advance.
    CTreeItemRoot network;
    Append(network, TcpChannel(502));
    std::unique_ptr<CItem> tcp(TcpChannel(502));
    // A taken TCP channel, like a taken device below, is not advanced, so the call returns false.
    EXPECT_FALSE(AdvanceToFreeSettings(*tcp, network, 1000000));
    CChannelInfo channel;
    Append(channel, Device(4));
    std::unique_ptr<CItem> device(Device(4));
    EXPECT_FALSE(AdvanceToFreeSettings(*device, channel, 1000000));
    std::unique_ptr<CItem> freeDevice(Device(5));
    // Settings already free return true even with a limit of 0.
    EXPECT_TRUE(AdvanceToFreeSettings(*freeDevice, channel, 0));
}

// A pasted copy of a tag moves past a sibling of the same register also when
// they differ in what duplication does not compare.
TEST(TreeRules, PastedTagMovesPastTheSameRegisterOfOtherFlags)
{
    // Each case changes one flag on the sibling; the copy at the same register must still move
    // from address 1 to 2.
    struct FlagCase {
        const char* what;
        std::function<void(CDATagInfo&)> setSibling;
    } const cases[] = {
        {"writing off", [](CDATagInfo& tag) { tag.bWrite = false; }},
        {"reading off", [](CDATagInfo& tag) { tag.bRead = false; }},
        {"single write", [](CDATagInfo& tag) { tag.bWriteGroup = false; }},
        {"another byte order", [](CDATagInfo& tag) { tag.ByteOrder = 0; }},
    };
    for (auto const& c : cases) {
        CGroupInfo group;
        auto* sibling = static_cast<CDATagInfo*>(Register(1));
        c.setSibling(*sibling);
        Append(group, sibling);
        std::unique_ptr<CDATagInfo> copy(static_cast<CDATagInfo*>(Register(1)));
        EXPECT_TRUE(AdvanceToFreeSettings(*copy, group, 10)) << c.what;
        EXPECT_EQ(copy->Addr, 2) << c.what;
    }
}

} // namespace
