#include "treerules.h"

#include <algorithm>
#include <iterator>

#include "channeldata.h"
#include "devicedata.h"
#include "serveridentity.h"

namespace {

// Addresses of single Modbus slaves: 0 is the broadcast address, 248 to 255
// are reserved.
constexpr int kFirstSlaveAddress = 1;
constexpr int kLastSlaveAddress = 247;

bool AddressTaken(CItem const& channel, int address)
{
    return std::any_of(channel.begin(), channel.end(), [address](auto const& entry) {
        auto const* device = dynamic_cast<CDeviceInfo const*>(entry.second);
        return device && device->Addr == address;
    });
}

} // namespace

bool IsReservedName(enItemType kind, std::string const& name)
{
    switch (kind) {
    case ITEM_CHANNEL:
        return name == kChannelsFolder;
    case ITEM_GROUP:
        return std::find(std::begin(kServiceValueNames), std::end(kServiceValueNames), name) !=
               std::end(kServiceValueNames);
    default:
        return false;
    }
}

bool DuplicatesSibling(CItem const& parent, CItem const& item, CItem const* replaced)
{
    auto const* channel = dynamic_cast<CChannelInfo const*>(&item);
    bool const ruled = channel ? channel->TypeChannel == CChannelInfo::CHANNEL_COM
                               : dynamic_cast<CDeviceInfo const*>(&item) != nullptr;
    return ruled && parent.HasChildDublicate(&item, replaced);
}

std::optional<std::uint8_t> FreeDeviceAddress(CItem const& channel, std::uint8_t wanted)
{
    if (!AddressTaken(channel, wanted))
        return wanted;
    for (int address = kFirstSlaveAddress; address <= kLastSlaveAddress; ++address)
        if (!AddressTaken(channel, address))
            return static_cast<std::uint8_t>(address);
    return std::nullopt;
}
