#pragma once

// Rules for a node among its siblings, shared by the table readers, the
// server's edit methods and the configurator's commands.

#include <cstdint>
#include <optional>
#include <string>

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

// The Modbus address a device takes in the channel: `wanted` unless a device
// of the channel has it, else the lowest address from 1 to 247 that none
// has; none when every one of them is taken.
std::optional<std::uint8_t> FreeDeviceAddress(CItem const& channel, std::uint8_t wanted);
