#pragma once

#include <cstdint>
#include <string>

#include "enumtables.h"
#include "item.h"

// Serial line settings of a channel.
class CPortIO_Data_COM
{
public:
    static const WTextTable m_wszBaudRate;
    static const WTextTable m_wszDataBits;
    static const WTextTable m_wszStopBits;
    static const WTextTable m_wszParity;
    static const WTextTable m_wszRtsControl;
    static const WTextTable m_wszDtrControl;
    static constexpr std::uint32_t kMaxComNo = 1000;

    std::uint32_t ComNo = 1;        // port number as the user counts it (1 = first)
    std::uint64_t BaudRate = 9600;  // bit/s
    std::uint8_t DataBits = 8;
    std::uint8_t StopBits = 1;
    std::uint8_t Parity = 0;        // index into m_wszParity
    bool bEcho = false;
    std::uint8_t RtsControl = 0;    // index into m_wszRtsControl
    std::uint8_t DtrControl = 0;    // index into m_wszDtrControl

    bool Validate_ComNo(std::wstring const& text) const;
    bool Set_ComNo(std::wstring const& text);
    bool Validate_BaudRate(std::wstring const& text) const;
    bool Set_BaudRate(std::wstring const& text);
    bool Validate_DataBits(std::wstring const& text) const;
    bool Set_DataBits(std::wstring const& text);
    bool Validate_StopBits(std::wstring const& text) const;
    bool Set_StopBits(std::wstring const& text);
    bool Validate_Parity(std::wstring const& text) const;
    bool Set_Parity(std::wstring const& text);
    bool Validate_bEcho(std::wstring const& text) const;
    bool Set_bEcho(std::wstring const& text);
    bool Validate_RtsControl(std::wstring const& text) const;
    bool Set_RtsControl(std::wstring const& text);
    bool Validate_DtrControl(std::wstring const& text) const;
    bool Set_DtrControl(std::wstring const& text);

    StrProps GetStrProps() const;
};

// TCP connection settings of a channel.
class CPortIO_Data_TCP
{
public:
    std::uint32_t IP = 0;                // first octet of the dotted form in the lowest byte
    std::uint16_t IP_Port = 502;
    std::uint64_t TimeoutConnect = 5000; // ms

    bool Set_IP(std::wstring const& text);
    bool Validate_IP_Port(std::wstring const& text) const;
    bool Set_IP_Port(std::wstring const& text);
    bool Validate_TimeoutConnect(std::wstring const& text) const;
    bool Set_TimeoutConnect(std::wstring const& text);

    // Parses a dotted IPv4 address; writes the target only on success.
    static bool GetIPfromString_t(std::wstring const& text, std::uint32_t* target);
    std::string GetIpString() const;

    StrProps GetStrProps() const;
};

// Port settings object owned by a configuration channel.
class CPortIOInfo
{
public:
    enum : std::uint32_t { PORT_COM = 1, PORT_TCP = 2 };

    virtual ~CPortIOInfo() = default;
    // Whether another port settings object names the same line.
    virtual bool IsDublicate(CPortIOInfo const* other) const = 0;
    // Equal for port settings that duplicate each other.
    virtual std::size_t DuplicateHash() const = 0;

    std::uint32_t PortKind;

protected:
    explicit CPortIOInfo(std::uint32_t kind) : PortKind(kind) {}
};

class CPortIO_COMInfo : public CPortIOInfo, public CPortIO_Data_COM
{
public:
    CPortIO_COMInfo();
    // Defaults, then every setting of the source when one is given.
    explicit CPortIO_COMInfo(CPortIO_COMInfo const* source);

    // Same serial port number.
    bool IsDublicate(CPortIOInfo const* other) const override;
    std::size_t DuplicateHash() const override { return ComNo; }
};

class CPortIO_TCPInfo : public CPortIOInfo, public CPortIO_Data_TCP
{
public:
    CPortIO_TCPInfo();
    explicit CPortIO_TCPInfo(CPortIO_TCPInfo const* source);

    // Same address and port.
    bool IsDublicate(CPortIOInfo const* other) const override;
    std::size_t DuplicateHash() const override { return std::size_t{IP} << 16 ^ IP_Port; }
};
