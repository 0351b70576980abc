#include "treerules.h"

#include <algorithm>
#include <iterator>

#include "channeldata.h"
#include "devicedata.h"
#include "serveridentity.h"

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
