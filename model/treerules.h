#pragma once

// Rules for a node among its siblings, shared by the table readers and the
// server's edit methods.

#include <string>

#include "item.h"

// A name the published tree keeps for itself at the kind's level: the
// tree's folder for a channel (a channel's node identifier is its name), a
// device's service value for a group (a device's children are groups).
bool IsReservedName(enItemType kind, std::string const& name);
