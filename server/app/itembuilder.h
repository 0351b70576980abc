#pragma once

#include "itempayload.h"

class CChannel;
class CDevice;
class CGroup;
class CDATag;
class CDATagInfo;

// The payload has a field count of its kind, field 0 (the item) and field 1
// (the kind) included: a serial channel 16, a TCP channel 11, a device 9, a
// group 5, a tag 16 (kinds of transformation and emulation) or 21 (their
// settings too). False for a kind or line type that has no payload.
bool HasFieldCountOf(const CItemPayload& payload, int kind);

// Write the payload's settings into a node through the model's adapters,
// which validate each one; false at the first invalid field. The node may
// then be partly set: callers apply them to nodes nothing else uses yet.
bool ApplyChannel(const CItemPayload& payload, CChannel& channel);
bool ApplyDevice(const CItemPayload& payload, CDevice& device);
bool ApplyGroup(const CItemPayload& payload, CGroup& group);
// Also initialises the tag (access bits, data type, value). A payload of 21
// fields sets the transformation's and emulation's settings from fields 16
// to 20, read as the table reader reads them. One of 16 fields carries the
// kinds alone: a kind that `kept` (the tag an edit changes, null for an
// addition) has too keeps its settings, any other takes the defaults.
bool ApplyTag(const CItemPayload& payload, CDATag& tag, const CDATagInfo* kept = nullptr);
