/*
 * Declares the device node and its settings adapter. CDeviceInfo holds the slave address, the
 * exchange and emulation flags and the request limits, with defaults that lie inside the ranges
 * the adapter accepts. CDeviceData holds a raw pointer to a device it does not delete and
 * validates or writes one field per call.
 */
#pragma once

#include <cstdint>
#include <string>

#include "item.h"

// Device node: one Modbus slave of a channel.
class CDeviceInfo : public CItem
{
public:
    explicit CDeviceInfo(CDeviceInfo const* source = nullptr);

    bool AssignSettings(CItem const& source) override;
    // Another device with the same address.
    bool IsDublicate(CItem const* other) const override;
    // Devices that IsDublicate matches share an address, so they also share this hash.
    std::size_t DuplicateHash() const override { return Addr; }
    virtual void Init() {}
    virtual void DeInit() {}

    // Default 1, though the setter accepts 0 as well.
    std::uint8_t Addr = 1;
    bool bEmulation = false;
    bool bExchange = true;
    // Accepted range 1..125.
    std::uint8_t MaxRegsInReqv = 125;
    // Accepted range 1..2000.
    std::uint16_t MaxDiscretsInReqv = 2000;
    // Accepted range 0..123.
    std::uint8_t MaxFragmentation = 0;
};

// Settings adapter of a device.
class CDeviceData : public CItemData
{
public:
    explicit CDeviceData(CDeviceInfo* device) : m_pDevice(device) {}

    static bool Validate_Name(std::wstring const& text);
    bool Set_Name(std::wstring const& text);
    static bool Validate_Addr(std::wstring const& text);
    bool Set_Addr(std::wstring const& text);
    static bool Validate_bEmulation(std::wstring const& text);
    bool Set_bEmulation(std::wstring const& text);
    static bool Validate_bExchange(std::wstring const& text);
    bool Set_bExchange(std::wstring const& text);
    static bool Validate_MaxRegsInReqv(std::wstring const& text);
    bool Set_MaxRegsInReqv(std::wstring const& text);
    static bool Validate_MaxDiscretsInReqv(std::wstring const& text);
    bool Set_MaxDiscretsInReqv(std::wstring const& text);
    static bool Validate_MaxFragmentation(std::wstring const& text);
    bool Set_MaxFragmentation(std::wstring const& text);

    StrProps GetStrProps() const override;

private:
    CDeviceInfo* m_pDevice;
};
