#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <open62541/types.h>

#include "basetag.h"
#include "datagdata.h"
#include "emulation.h"
#include "modbus.h"
#include "transform.h"

// The server's runtime Modbus tag: the configuration tag's settings plus the
// published value, the runtime transformation and emulation and the links
// that the exchange needs.
class CDATag : public CDATagInfo, public COPCTag, public CStatus
{
public:
    explicit CDATag(const CDATag* source = nullptr);

    // Typed zero value, access bits, runtime transformation and emulation
    // from the settings. Polled tags wait for their first answer
    // (BadWaitingForInitialData); others are Good.
    void Init() override;
    void DeInit() override;

    // Takes a configured address (1..65535) and keeps the protocol address,
    // one less, in Addr: configured address 1 is the device's first
    // coil, input or register, protocol address 0. False for a text the
    // configuration refuses (Addr unchanged).
    bool Set_ConfiguredAddr(const std::wstring& text);
    uint16_t ConfiguredAddr() const override { return static_cast<uint16_t>(Addr + 1); }

    // The protocol address of the register that holds the tag: Addr, plus
    // SegmentPos inside a segment.
    uint16_t GetAddrReg() const
    {
        return RegsInSegment == 0 ? Addr : static_cast<uint16_t>(Addr + SegmentPos);
    }
    // Registers the value occupies in a frame (DataType rule; 1 for bits).
    int GetRegsCount() const;
    bool IsByteOrBit() const { return ValType >= MB_LOW_BYTE && ValType <= MB_BIT15; }
    bool IsRegister() const { return RegType == MB_INPUT_REGISTER || RegType == MB_HOLDING_REGISTER; }

    // Stores the emulated value in the tag's own type, Good (Bad when it does
    // not fit the type). 0 without an emulation.
    int Emulate();
    // Decoded device value to the published value; may add Bad to quality.
    // False without a transformation.
    bool Transformate_FromDev(UA_Variant& value, uint32_t& quality);
    // Published value to the device value in the value type's OPC UA type,
    // through the transformation when there is one. False when the value
    // cannot be represented (NaN, infinity, outside the type) or the
    // transformation has no inverse.
    bool Transformate_ToDev(UA_Variant& value);
    // Publishes the pending write as the device received it: through the
    // transformation to the device and back, so that a limited or rounded
    // value shows what was sent. Nothing without a pending value.
    void PublishWritten(uint32_t quality);

    bool HasTransformation() const { return m_pTransformation != nullptr; }
    bool HasEmulation() const { return m_pEmulator != nullptr; }

    // Two bytes of the tag's register shared by the byte and bit tags of a
    // group; owned by the group while polling runs.
    uint8_t* MemoryCell = nullptr;
    // The value being written; set only while a write's exchange runs.
    UA_Variant* PendingValue = nullptr;
    // 1 while the tag is monitored or polled.
    std::atomic<uint8_t> bMonitored{0};

protected:
    CItem* CreateNode(enItemType kind, const CItem* source) const override;

private:
    void MakeRuntimeObjects();
    bool ParentDeviceEmulated() const;

    std::unique_ptr<CTransformation> m_pTransformation;
    std::unique_ptr<CEmulator> m_pEmulator;
};

using TagList = CModbus::TagList;

// Settles tags that an exchange left without a value: Uncertain and done.
void SettleUncertain(const TagList& tags);
