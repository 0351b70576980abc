#pragma once

#include "itempayload.h"

class CChannel;
class CDevice;
class CGroup;
class CDATag;

// Field counts of the payload of each kind (after field 0, the item, and
// field 1, the kind); 0 for a kind or line type that has no payload.
size_t PayloadFieldCount(const CItemPayload& payload, int kind);

// Write the payload's settings into a node through the model's adapters,
// which validate each one; false at the first invalid field. The node may
// then be partly set: callers apply them to nodes nothing else uses yet.
bool ApplyChannel(const CItemPayload& payload, CChannel& channel);
bool ApplyDevice(const CItemPayload& payload, CDevice& device);
bool ApplyGroup(const CItemPayload& payload, CGroup& group);
// Also makes the tag's default transformation and emulation settings and
// initialises it (access bits, data type, value).
bool ApplyTag(const CItemPayload& payload, CDATag& tag);
