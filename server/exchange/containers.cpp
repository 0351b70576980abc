/*
 * Builds an exchange event from a device address, operation and kind.
 */
#include "containers.h"

CEventContainer::CEventContainer(unsigned addr, uint8_t operation, uint8_t kind)
    : Addr(addr), Operation(operation), Kind(kind)
{
}
