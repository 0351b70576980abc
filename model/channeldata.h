#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "enumtables.h"
#include "item.h"
#include "portio_data.h"

// Channel node: one serial or TCP line with its protocol and port settings.
class CChannelInfo : public CItem
{
public:
    enum : std::uint32_t { CHANNEL_COM = 0, CHANNEL_TCP = 1 };

    // Defaults without a source (and no port settings until Init); with a
    // source its name, settings and a copy of its port settings.
    explicit CChannelInfo(CChannelInfo const* source = nullptr);
    ~CChannelInfo() override;

    bool AssignSettings(CItem const& source) override;
    // Replaces the port settings by a default object of the kind TypeChannel names.
    bool Init();
    // Same TypeChannel and a port settings object naming the same line.
    bool IsDublicate(CItem const* other) const override;
    std::size_t DuplicateHash() const override;
    // A serial channel's copy moves to the next port number.
    bool MakeNextSettings() override;

    std::uint32_t TypeProtocol = 0;  // index into CChannelData::m_wszTypeProtocol
    std::uint32_t TypeChannel = CHANNEL_COM; // index into CChannelData::m_wszTypeChannel
    std::uint64_t Timeout = 500;     // ms
    std::uint8_t QuanRetry = 3;
    std::uint64_t TimeBusy = 0;      // ms
    std::unique_ptr<CPortIOInfo> PortInfo;

protected:
    // Default port settings object of a line type (null for an unknown type);
    // runtime channels override it to make their ports.
    virtual std::unique_ptr<CPortIOInfo> NewPort(std::uint32_t typeChannel) const;
};

// Settings adapter of a channel.
class CChannelData : public CItemData
{
public:
    static const WTextTable m_wszTypeProtocol;
    static const WTextTable m_wszTypeChannel;

    explicit CChannelData(CChannelInfo* channel) : m_pChannel(channel) {}

    bool Validate_Name(std::wstring const& text) const;
    bool Set_Name(std::wstring const& text);
    bool Validate_TypeProtocol(std::wstring const& text) const;
    bool Set_TypeProtocol(std::wstring const& text);
    // Changes only the index; callers call CChannelInfo::Init afterwards.
    bool Validate_TypeChannel(std::wstring const& text) const;
    bool Set_TypeChannel(std::wstring const& text);
    bool Validate_Timeout(std::wstring const& text) const;
    bool Set_Timeout(std::wstring const& text);
    bool Validate_QuanRetry(std::wstring const& text) const;
    bool Set_QuanRetry(std::wstring const& text);
    bool Validate_TimeBusy(std::wstring const& text) const;
    bool Set_TimeBusy(std::wstring const& text);

    StrProps GetStrProps() const override;

private:
    CChannelInfo* m_pChannel;
};
