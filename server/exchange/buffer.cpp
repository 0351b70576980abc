/*
 * Allocates owned storage of the given size and zeroes it at once.
 */
#include "buffer.h"

CBuffer::CBuffer(uint32_t size) : CByteBuffer(size)
{
    Clear();
}
