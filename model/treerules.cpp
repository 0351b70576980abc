#include "treerules.h"

#include <algorithm>
#include <iterator>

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
