/*
 * Implements the value storage of published tags: COPCTag keeps an owned variant guarded by m_Lock
 * and an atomic quality, storing and handing out deep copies only. Zero values are built outside
 * the lock and swapped in under it. CBaseTag's constructors give a service value its name, parent,
 * type and access.
 */
#include "basetag.h"

COPCTag::COPCTag()
{
    // Starts empty so the destructor and the first store can clear it.
    UA_Variant_init(&Value);
}

COPCTag::~COPCTag()
{
    UA_Variant_clear(&Value);
}

void COPCTag::Init()
{
    UAType = &UA_TYPES[UA_TYPES_BOOLEAN];
    Access = 0;
    Quality.store(QUALITY_GOOD);
    TimeStamp = UA_DateTime_now();
    InitValue(UAType);
}

namespace {

// A zeroed scalar of the type, owned by the caller; empty without a type.
UA_Variant ZeroScalar(const UA_DataType* type)
{
    // Built without the lock, so the lock is held only for the swap.
    UA_Variant zero;
    UA_Variant_init(&zero);
    if (type != nullptr) {
        void* data = UA_new(type);
        if (data != nullptr)
            UA_Variant_setScalar(&zero, data, type);
    }
    return zero;
}

} // namespace

void COPCTag::InitValue(const UA_DataType* type)
{
    UA_Variant zero = ZeroScalar(type);
    std::lock_guard<std::mutex> lock(m_Lock);
    UA_Variant_clear(&Value);
    Value = zero;
}

void COPCTag::ResetValue(uint32_t quality)
{
    // SetValue stores a copy, so this local zero is freed afterwards.
    UA_Variant zero = ZeroScalar(UAType);
    SetValue(zero, quality);
    UA_Variant_clear(&zero);
}

void COPCTag::GetValue(UA_Variant& value, uint32_t& quality)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    UA_Variant_copy(&Value, &value);
    quality = Quality.load();
}

bool COPCTag::StoreLocked(const UA_Variant& value, uint32_t quality)
{
    UA_Variant copy;
    const bool copied = UA_Variant_copy(&value, &copy) == UA_STATUSCODE_GOOD;
    // On a failed copy the old value stays while the new quality is stored.
    if (copied) {
        UA_Variant_clear(&Value);
        Value = copy;
    }
    SetQuality(quality);
    return copied;
}

void COPCTag::SetValue(const UA_Variant& value, uint32_t quality)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    StoreLocked(value, quality);
}

void COPCTag::SetValueNative(const UA_Variant& value, uint32_t quality)
{
    SetValue(value, quality);
}

CBaseTag::CBaseTag(const CBaseTag* source) : CItem(source)
{
    m_ItemType = ITEM_TAG;
}

CBaseTag::CBaseTag(const std::string& name, CItem* parent, const UA_DataType* type, uint16_t access)
{
    m_ItemType = ITEM_TAG;
    Rename(name);
    SetParent(parent);
    // Init sets Boolean; the given type then replaces it and the value is zeroed again with that
    // type.
    COPCTag::Init();
    UAType = type;
    Access = access;
    InitValue(type);
}

bool CBaseTag::IsDublicate(const CItem* other) const
{
    // Duplicates are items of the same type and name.
    return other != nullptr && other->GetType() == GetType() && other->GetName() == GetName();
}
