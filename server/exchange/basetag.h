#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <open62541/types.h>

#include "item.h"

// OPC UA status codes used as tag qualities.
constexpr uint32_t QUALITY_GOOD = UA_STATUSCODE_GOOD;
constexpr uint32_t QUALITY_UNCERTAIN = 0x40000000;
constexpr uint32_t QUALITY_BAD = 0x80000000;
// A request got no valid answer in all its attempts, or the line cannot be
// opened.
constexpr uint32_t QUALITY_COMM_FAILED = UA_STATUSCODE_BADCOMMUNICATIONERROR;
constexpr uint32_t QUALITY_WAITING = UA_STATUSCODE_BADWAITINGFORINITIALDATA;
constexpr uint32_t QUALITY_LOCAL_OVERRIDE = UA_STATUSCODE_GOODLOCALOVERRIDE;
// The severity bits of a status code: Good < Uncertain < Bad.
constexpr uint32_t QUALITY_SEVERITY_MASK = 0xC0000000;

// Access bits of a published value (OPC UA CurrentRead / CurrentWrite).
constexpr uint16_t ACCESS_READ = UA_ACCESSLEVELMASK_READ;
constexpr uint16_t ACCESS_WRITE = UA_ACCESSLEVELMASK_WRITE;

// A published value: OPC UA data type, value, quality, access bits and the
// lock that guards value and quality. The quality is atomic so that it may be
// set without the lock and still be read whole under it.
class COPCTag
{
public:
    COPCTag();
    virtual ~COPCTag();
    COPCTag(const COPCTag&) = delete;
    COPCTag& operator=(const COPCTag&) = delete;

    // Typed zero value, Boolean for a plain value; quality Good.
    virtual void Init();
    virtual void DeInit() {}
    // The stored value becomes a zero scalar of `type`.
    virtual void InitValue(const UA_DataType* type);
    // The zero scalar of UAType and the quality, stored together: a value
    // not received yet.
    void ResetValue(uint32_t quality);
    // Deep copy of value and quality (value must be empty on entry).
    virtual void GetValue(UA_Variant& value, uint32_t& quality);
    // Stores a deep copy of the value and the quality.
    virtual void SetValue(const UA_Variant& value, uint32_t quality);
    virtual void SetValueNative(const UA_Variant& value, uint32_t quality);
    virtual void SetQuality(uint32_t quality) { Quality.store(quality); }
    uint32_t GetQuality() const { return Quality.load(); }

    const UA_DataType* UAType = &UA_TYPES[UA_TYPES_BOOLEAN];
    UA_DateTime TimeStamp = 0;
    uint16_t Access = 0;

protected:
    // Stores the value under the lock already held; false when it cannot be
    // copied (the quality is stored all the same).
    bool StoreLocked(const UA_Variant& value, uint32_t quality);
    std::mutex m_Lock;

private:
    UA_Variant Value;
    std::atomic<uint32_t> Quality{QUALITY_UNCERTAIN};
};

// Processing bits of a tag within one device exchange (used under the
// channel's port lock only).
class CStatus
{
public:
    static constexpr uint8_t DONE = 8;
    void SetDone() { m_Status |= DONE; }
    bool IsDone() const { return (m_Status & DONE) != 0; }
    void ResetStatus() { m_Status = 0; }

private:
    uint8_t m_Status = 0;
};

// A published value that is a tree node of its own: the device's service
// values (named by their bare names, parented by the device).
class CBaseTag : public CItem, public COPCTag, public CStatus
{
public:
    explicit CBaseTag(const CBaseTag* source = nullptr);
    CBaseTag(const std::string& name, CItem* parent, const UA_DataType* type, uint16_t access);

    bool IsDublicate(const CItem* other) const override;
};
