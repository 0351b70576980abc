#pragma once

#include <string>
#include <vector>

class CChannelInfo;
class CDeviceInfo;
class CGroupInfo;
class CDATagInfo;

// The settings fields of a node's addNode/editNode payload: everything after
// the item's full name and the kind digit, in the server's field order. Names
// are UTF-8; numbers, flags (0/1) and table positions are decimal text.
std::vector<std::string> ChannelPayload(CChannelInfo const& channel);
std::vector<std::string> DevicePayload(CDeviceInfo const& device);
std::vector<std::string> GroupPayload(CGroupInfo const& group);
// Sends the settings the configuration file keeps: no transformation where
// the table writer drops it, and no byte order for value types without one.
// Coils and discrete inputs travel as a one-bit value type without byte
// order; the server makes them Boolean. The transformation's and emulation's
// settings follow as the table writes them (SettingTextsOf).
std::vector<std::string> TagPayload(CDATagInfo const& tag);
