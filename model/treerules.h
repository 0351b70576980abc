#pragma once

// Rules for a node among its siblings, shared by the table readers, the
// server's edit methods and the configurator's commands. The searches for
// free settings gather the siblings' settings once, so that they take time
// linear in the number of siblings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "item.h"

// A name the published tree keeps for itself at the kind's level: the
// tree's folder for a channel (a channel's node identifier is its name), a
// device's service value for a group (a device's children are groups).
bool IsReservedName(enItemType kind, std::string const& name);

// Whether `item` would stand under `parent` beside a child it may not
// duplicate: a serial channel beside one on the same port number, a device
// beside one at the same Modbus address. TCP channels may share an address
// and port. `replaced`, the child an edit changes, is not compared.
bool DuplicatesSibling(CItem const& parent, CItem const& item, CItem const* replaced = nullptr);

// The children of a parent filed by their DuplicateHash, for a search that
// asks many times whether a child duplicates a node (IsDublicate): each
// question compares only the children of the node's hash. The parent's
// children stay as they are while it lives.
class CSiblingSettings
{
public:
    explicit CSiblingSettings(CItem const& parent);

    // Whether a child other than `item` itself duplicates it.
    bool Duplicates(CItem const& item) const;

private:
    std::unordered_multimap<std::size_t, CItem const*> m_Children;
};

// Moves `node`, about to join `parent`, along its series of settings
// (MakeNextSettings) until no child of `parent` duplicates it. False when it
// cannot: its settings do not advance, come round to where they started, or
// `maxSteps` pass; the node keeps the settings last reached.
bool AdvanceToFreeSettings(CItem& node, CItem const& parent, int maxSteps);

// The Modbus address a device takes in the channel: `wanted` unless a device
// of the channel has it, else the lowest address from 1 to 247 that none
// has; none when every one of them is taken.
std::optional<std::uint8_t> FreeDeviceAddress(CItem const& channel, std::uint8_t wanted);

// The address offered for a new device of the channel: the one after the
// address of the channel's last device (in the channel's order) when it is a
// free slave address (1 to 247), else the lowest free one; none when every
// one is taken.
std::optional<std::uint8_t> NewDeviceAddress(CItem const& channel);
