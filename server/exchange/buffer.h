#pragma once

#include "bytebuffer.h"

// Send or receive buffer of a transaction: a byte buffer whose owned storage
// starts zeroed.
class CBuffer : public CByteBuffer
{
public:
    explicit CBuffer(uint32_t size = 0);
};
