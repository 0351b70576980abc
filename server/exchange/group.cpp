#include "group.h"

#include <exception>
#include <memory>
#include <string>

#include "channel.h"
#include "containers.h"
#include "datag.h"
#include "device.h"
#include "global.h"
#include "logger.h"

namespace {

uint32_t CellKey(const CDATag& tag)
{
    return uint32_t(tag.RegType) << 16 | tag.GetAddrReg();
}

template <typename Function>
void ForEachTag(const CGroup& group, Function function)
{
    for (const auto& entry : group)
        if (auto* tag = dynamic_cast<CDATag*>(entry.second))
            function(*tag);
}

} // namespace

CGroup::CGroup(const CGroup* source) : CGroupInfo(source)
{
}

CItem* CGroup::CreateNode(enItemType kind, const CItem* source) const
{
    if (kind == ITEM_GROUP)
        return new CGroup(dynamic_cast<const CGroup*>(source));
    if (kind == ITEM_TAG)
        return new CDATag(dynamic_cast<const CDATag*>(source));
    return nullptr;
}

CDevice* CGroup::Device() const
{
    return dynamic_cast<CDevice*>(GetParent());
}

uint32_t CGroup::GetUpdateRate() const
{
    const uint32_t rate = static_cast<uint32_t>(UpdateRate);
    switch (MU_UpdateRate) {
    case UNIT_MS: return rate;
    case UNIT_S: return rate * 1000u;
    case UNIT_MIN: return rate * 60000u;
    case UNIT_H: return rate * 3600000u;
    default: return 0;
    }
}

void CGroup::SetUpdateRate()
{
    m_Timer.Init(true, GetUpdateRate());
    m_Timer.SetEvent();
}

void CGroup::InitTags()
{
    m_Cells.clear();
    ForEachTag(*this, [this](CDATag& tag) {
        if (!tag.IsByteOrBit()) {
            tag.MemoryCell = nullptr;
            return;
        }
        auto [it, inserted] = m_Cells.try_emplace(CellKey(tag), std::array<uint8_t, 2>{0, 0});
        if (inserted)
            UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "mapCell new %d\n", int(tag.GetAddrReg()));
        tag.MemoryCell = it->second.data();
    });
}

void CGroup::DeInitTags()
{
    ForEachTag(*this, [](CDATag& tag) { tag.MemoryCell = nullptr; });
    for (const auto& cell : m_Cells)
        UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "mapCell delete %d\n", int(cell.first & 0xFFFF));
    m_Cells.clear();
}

void CGroup::EmulateTags()
{
    CDevice* device = Device();
    ForEachTag(*this, [device](CDATag& tag) {
        if (tag.bRead && tag.HasEmulation()) {
            CValueLock lock;
            // Emulation switched off meanwhile leaves the tag to the poll.
            if (device != nullptr && device->IsEmulated())
                tag.Emulate();
        }
    });
}

int CGroup::Read()
{
    UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Lock in thread");
    UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGroup::Read()");
    CDevice* device = Device();
    if (device == nullptr)
        return 1;
    CEventContainer event(device->Addr, CEventContainer::OpRead, CEventContainer::KindTags);
    const bool emulated = device->IsEmulated();
    if (emulated) {
        EmulateTags();
    } else {
        ForEachTag(*this, [&](CDATag& tag) {
            if (!tag.bRead)
                return;
            tag.bMonitored.store(1);
            event.Tags.push_back(&tag);
        });
    }
    int result = 0;
    if (emulated) {
        UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGroup::Read() - End");
        UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "UnLock in thread - 3");
    } else if (event.Tags.empty()) {
        UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGroup::Read() - NotEmulated");
        UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGroup::Read() - No Tags");
        UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "UnLock in thread - 1");
        result = 1;
    } else {
        UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGroup::Read() - NotEmulated");
        UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGroup::Read() - DataExchange");
        result = device->DataExchange(event);
        UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_USERLAND, "UnLock in thread - 2");
    }
    return result;
}

int CGroup::Read(CItem*, int*)
{
    return 1;
}

int CGroup::Write(CItem* item, void* value, int* status)
{
    uint32_t outcome = UA_STATUSCODE_BADINTERNALERROR;
    int result = 1;
    try {
        result = WriteTag(item, value, outcome);
    } catch (const std::exception& e) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGroup::Write: %s", e.what());
    } catch (...) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CGroup::Write: unknown failure");
    }
    if (status != nullptr)
        *status = static_cast<int>(outcome);
    return result;
}

namespace {

// The OPC UA answer to a write from the quality the exchange left on the tag:
// Good when the device confirmed it, Uncertain for an unconfirmable broadcast,
// BadDeviceFailure when the device refused it with an exception answer. A
// failed exchange answers BadCommunicationError: no answer, an answer that does
// not match the request (the write may have been done), or an echo of another
// value (the device set something else; the tag is left Uncertain).
uint32_t WriteOutcome(int result, uint32_t writtenQuality, bool broadcast)
{
    if (result != 0 || writtenQuality == QUALITY_BAD)
        return UA_STATUSCODE_BADCOMMUNICATIONERROR;
    if (writtenQuality == QUALITY_UNCERTAIN)
        return broadcast ? UA_STATUSCODE_UNCERTAIN : UA_STATUSCODE_BADDEVICEFAILURE;
    return UA_STATUSCODE_GOOD;
}

// Whether the written value converts to the device's value type.
bool FitsDevice(CDATag& tag, const UA_Variant& value)
{
    UA_Variant probe;
    if (UA_Variant_copy(&value, &probe) != UA_STATUSCODE_GOOD)
        return false;
    const bool fits = tag.Transformate_ToDev(probe);
    UA_Variant_clear(&probe);
    return fits;
}

// A written value owned by its write job.
struct CVariantCopy {
    CVariantCopy() { UA_Variant_init(&Value); }
    ~CVariantCopy() { UA_Variant_clear(&Value); }
    CVariantCopy(const CVariantCopy&) = delete;
    CVariantCopy& operator=(const CVariantCopy&) = delete;

    UA_Variant Value;
};

// On the channel's thread: the write's exchange and its OPC UA outcome.
uint32_t ExchangeWrite(CDevice& device, CDATag& tag, UA_Variant& value)
{
    CEventContainer event(device.Addr, CEventContainer::OpWrite, CEventContainer::KindTags);
    event.Tags.push_back(&tag);
    // The value is the tag's only while this exchange runs.
    struct PendingWrite {
        CDATag& tag;
        ~PendingWrite() { tag.PendingValue = nullptr; }
    } pending{tag};
    tag.PendingValue = &value;
    const int result = device.DataExchange(event);
    return WriteOutcome(result, event.WrittenQuality, device.Addr == 0);
}

// "Device <full name>: write of <tag's full name>".
std::string WriteSubject(const CDevice& device, const CDATag& tag)
{
    std::string deviceName;
    std::string tagName;
    device.GetFullName(deviceName);
    tag.GetFullName(tagName);
    return "Device " + deviceName + ": write of " + tagName;
}

} // namespace

int CGroup::WriteTag(CItem* item, const void* value, uint32_t& outcome)
{
    CDevice* device = Device();
    CChannel* channel = device != nullptr ? device->Channel() : nullptr;
    if (channel == nullptr || value == nullptr)
        return 1;
    if (!device->IsExchange()) {
        outcome = UA_STATUSCODE_BADOUTOFSERVICE;
        return 1;
    }
    auto* tag = dynamic_cast<CDATag*>(item);
    const bool emulated = device->IsEmulated();
    if (tag == nullptr || tag->GetParent() != this || !(tag->Access & ACCESS_WRITE) || emulated) {
        outcome = emulated ? UA_STATUSCODE_GOOD : UA_STATUSCODE_BADNOTWRITABLE;
        return emulated ? 0 : 1;
    }
    auto copy = std::make_shared<CVariantCopy>();
    if (UA_Variant_copy(static_cast<const UA_Variant*>(value), &copy->Value) != UA_STATUSCODE_GOOD)
        return 1;
    // A value the device cannot hold is refused before any traffic.
    if (!FitsDevice(*tag, copy->Value)) {
        outcome = UA_STATUSCODE_BADOUTOFRANGE;
        return 1;
    }
    // A device the polling found silent would only keep the client waiting.
    if (device->LinkKnownDown()) {
        outcome = UA_STATUSCODE_BADCOMMUNICATIONERROR;
        return 1;
    }
    outcome = channel->SubmitWrite(std::make_shared<CWriteJob>(
        [device, tag, copy] { return ExchangeWrite(*device, *tag, copy->Value); }, WriteSubject(*device, *tag)));
    return outcome == UA_STATUSCODE_GOOD || outcome == UA_STATUSCODE_UNCERTAIN ? 0 : 1;
}
