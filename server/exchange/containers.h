#pragma once

#include <cstdint>
#include <list>

#include "transaction.h"

class CDATag;

// What a device exchange is to do: read or write which tags.
class CEventContainer
{
public:
    enum : uint8_t { OpRead = 1, OpWrite = 2 };
    enum : uint8_t { KindTags = 1, KindRaw = 2 };

    CEventContainer() = default;
    CEventContainer(unsigned addr, uint8_t operation, uint8_t kind);
    virtual ~CEventContainer() = default;

    uint32_t Addr = 0;      // Modbus address of the device
    uint8_t Operation = 0;
    uint8_t Kind = 0;
    std::list<CDATag*> Tags; // not owned; the tags belong to their group
    // Worst quality the exchange left on the tags it wrote (writes only).
    uint32_t WrittenQuality = 0;
};

// The current request's tags with the transactions that carry it.
class CCommandContainer : public CEventContainer
{
public:
    CBufferContainer Buffers;
};
