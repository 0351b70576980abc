/*
 * Keeps the atomic switch in step with the stored value: it changes only when the store succeeds,
 * and it is on only for a true Boolean scalar.
 */
#include "switchtag.h"

#include <mutex>

CSwitchTag::CSwitchTag(const std::string& name, CItem* parent)
    : CBaseTag(name, parent, &UA_TYPES[UA_TYPES_BOOLEAN], ACCESS_READ | ACCESS_WRITE)
{
}

void CSwitchTag::SetValue(const UA_Variant& value, uint32_t quality)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (StoreLocked(value, quality))
        m_bOn.store(UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_BOOLEAN]) &&
                    *static_cast<const UA_Boolean*>(value.data));
}
