/*
 * Enforces the rules for a node among its siblings. DuplicatesSibling decides which kinds of node
 * are checked for duplicates. CSiblingSettings files a parent's children by DuplicateHash so that
 * AdvanceToFreeSettings can ask many times, while it steps a node's settings, whether a sibling
 * duplicates the node. The address functions collect the Modbus addresses a channel's devices hold
 * into a 256-bit set and return either the address wanted or the lowest free slave address.
 * Reserved names are checked against the name of the published folder and the names of the service
 * values.
 */
#include "treerules.h"

#include <algorithm>
#include <bitset>
#include <iterator>
#include <memory>

#include "channeldata.h"
#include "devicedata.h"
#include "serveridentity.h"

namespace {

// Addresses of single Modbus slaves: 0 is the broadcast address, 248 to 255
// are reserved.
constexpr int kFirstSlaveAddress = 1;
constexpr int kLastSlaveAddress = 247;

using DeviceAddresses = std::bitset<256>;

// Only device children set bits; two devices at one address set the same bit once.
DeviceAddresses TakenAddresses(CItem const& channel)
{
    DeviceAddresses taken;
    for (auto const& entry : channel)
        if (auto const* device = dynamic_cast<CDeviceInfo const*>(entry.second))
            taken.set(device->Addr);
    return taken;
}

bool IsSlaveAddress(int address)
{
    return address >= kFirstSlaveAddress && address <= kLastSlaveAddress;
}

std::optional<std::uint8_t> LowestFreeSlaveAddress(DeviceAddresses const& taken)
{
    // The scan runs upward, so the first clear bit is the lowest free address; all of 1 to 247 set
    // gives none.
    for (int address = kFirstSlaveAddress; address <= kLastSlaveAddress; ++address)
        if (!taken[address])
            return static_cast<std::uint8_t>(address);
    return std::nullopt;
}

} // namespace

bool IsReservedName(enItemType kind, std::string const& name)
{
    switch (kind) {
    case ITEM_CHANNEL:
        return name == kChannelsFolder;
    case ITEM_GROUP:
        // Only an exact match with one of the service value names counts; every kind other than
        // channel and group has no reserved name.
        return std::find(std::begin(kServiceValueNames), std::end(kServiceValueNames), name) !=
               std::end(kServiceValueNames);
    default:
        return false;
    }
}

bool DuplicatesSibling(CItem const& parent, CItem const& item, CItem const* replaced)
{
    auto const* channel = dynamic_cast<CChannelInfo const*>(&item);
    // A channel is checked only when it is serial; any other item is checked only when it is a
    // device, so groups and tags never count as duplicates here.
    bool const ruled = channel ? channel->TypeChannel == CChannelInfo::CHANNEL_COM
                               : dynamic_cast<CDeviceInfo const*>(&item) != nullptr;
    return ruled && parent.HasChildDublicate(&item, replaced);
}

CSiblingSettings::CSiblingSettings(CItem const& parent)
{
    m_Children.reserve(static_cast<std::size_t>(parent.size()));
    for (auto const& entry : parent)
        m_Children.emplace(entry.second->DuplicateHash(), entry.second);
}

bool CSiblingSettings::Duplicates(CItem const& item) const
{
    // Only children with the same hash reach IsDublicate; the item itself is skipped, so asking
    // about a child already under the parent works.
    auto const [first, last] = m_Children.equal_range(item.DuplicateHash());
    return std::any_of(first, last,
                       [&item](auto const& entry) { return entry.second != &item && item.IsDublicate(entry.second); });
}

bool AdvanceToFreeSettings(CItem& node, CItem const& parent, int maxSteps)
{
    // A copy of the starting settings, made by NewItem from the node, detects when the series
    // comes round; if NewItem gives none, only a failed advance or the step limit ends the loop.
    std::unique_ptr<CItem const> const start(CItem::NewItem(node.GetType(), &node));
    CSiblingSettings const siblings(parent);
    for (int step = 0; siblings.Duplicates(node); ++step) {
        bool const cameRound = !node.MakeNextSettings() || (start && node.IsDublicate(start.get()));
        // The step test follows the advance: with maxSteps 0, a duplicated node advances once and
        // the result is false without a recheck.
        if (cameRound || step >= maxSteps)
            return false;
    }
    return true;
}

std::optional<std::uint8_t> FreeDeviceAddress(CItem const& channel, std::uint8_t wanted)
{
    DeviceAddresses const taken = TakenAddresses(channel);
    // A free wanted address is returned as given, without the 1 to 247 check that NewDeviceAddress
    // makes.
    return taken[wanted] ? LowestFreeSlaveAddress(taken) : wanted;
}

std::optional<std::uint8_t> NewDeviceAddress(CItem const& channel)
{
    DeviceAddresses const taken = TakenAddresses(channel);
    int wanted = kFirstSlaveAddress;
    // The last child in the channel's order is used; if it is not a device, the wanted address
    // stays 1.
    if (!channel.empty())
        if (auto const* last = dynamic_cast<CDeviceInfo const*>(std::prev(channel.end())->second))
            wanted = last->Addr + 1;
    // A last device at 5 with 6 free gives 6; a last device at 247 gives 248, which fails the
    // slave check, so the lowest free address is taken.
    return IsSlaveAddress(wanted) && !taken[wanted] ? static_cast<std::uint8_t>(wanted) : LowestFreeSlaveAddress(taken);
}
