/*
 * Holds a channel's serial and TCP port settings as plain fields edited through text. Validate_
 * calls only check a text; Set_ calls parse and store it. Serial choices must match a fixed text
 * table, and numeric settings are range-checked. GetStrProps turns the fields back into UTF-8
 * display rows, and the COM and TCP info classes add the port kind and the rule that decides
 * whether two port objects name the same line.
 */
#include "portio_data.h"

#include <locale>
#include <sstream>
#include <vector>

#include "rangevalidate.h"
#include "settingtext.h"

// Baud rates are stored as the number their text reads, so each entry must be a plain decimal
// number.
const WTextTable CPortIO_Data_COM::m_wszBaudRate = {
    L"300",   L"600",   L"1200",  L"2400",   L"4800",   L"9600",   L"14400",
    L"19200", L"38400", L"56000", L"57600", L"115200", L"128000", L"256000",
};
const WTextTable CPortIO_Data_COM::m_wszDataBits = {L"7", L"8"};
const WTextTable CPortIO_Data_COM::m_wszStopBits = {L"1", L"2"};
// Display texts only; the stored Parity, RtsControl and DtrControl are positions in these tables.
const WTextTable CPortIO_Data_COM::m_wszParity = {L"Нет", L"Нечет", L"Чет", L"Маркер", L"Пробел"};
const WTextTable CPortIO_Data_COM::m_wszRtsControl = {L"Нет", L"Включено", L"Handshake", L"Togge"};
const WTextTable CPortIO_Data_COM::m_wszDtrControl = {L"Нет", L"Включено", L"Handshake"};

namespace {

// Exact table text whose number is stored.
template <class Field>
bool SetNumberFromTable(WTextTable const& table, std::wstring const& text, Field& field)
{
    // Only text equal to a table entry passes: "9600" stores 9600, while "9601" is refused and the
    // field keeps its value.
    if (FindTableIndex(table, text) < 0)
        return false;
    field = RangeValidate::ReadNumber<Field>(text);
    return true;
}

} // namespace

bool CPortIO_Data_COM::Validate_ComNo(std::wstring const& text) const
{
    return RangeValidate::Validate_Range_t<int>(text, 0, static_cast<int>(kMaxComNo));
}

bool CPortIO_Data_COM::Set_ComNo(std::wstring const& text)
{
    return SetInRange(text, 0, static_cast<int>(kMaxComNo), ComNo);
}

bool CPortIO_Data_COM::Validate_BaudRate(std::wstring const& text) const
{
    return IsTableText(m_wszBaudRate, text);
}

bool CPortIO_Data_COM::Set_BaudRate(std::wstring const& text)
{
    return SetNumberFromTable(m_wszBaudRate, text, BaudRate);
}

bool CPortIO_Data_COM::Validate_DataBits(std::wstring const& text) const
{
    return IsTableText(m_wszDataBits, text);
}

bool CPortIO_Data_COM::Set_DataBits(std::wstring const& text)
{
    // Parsed as int, then narrowed; the table values 7 and 8 fit the byte field.
    int bits = 0;
    if (!SetNumberFromTable(m_wszDataBits, text, bits))
        return false;
    DataBits = static_cast<std::uint8_t>(bits);
    return true;
}

bool CPortIO_Data_COM::Validate_StopBits(std::wstring const& text) const
{
    return IsTableText(m_wszStopBits, text);
}

bool CPortIO_Data_COM::Set_StopBits(std::wstring const& text)
{
    int bits = 0;
    if (!SetNumberFromTable(m_wszStopBits, text, bits))
        return false;
    StopBits = static_cast<std::uint8_t>(bits);
    return true;
}

bool CPortIO_Data_COM::Validate_Parity(std::wstring const& text) const
{
    return IsTableText(m_wszParity, text);
}

bool CPortIO_Data_COM::Set_Parity(std::wstring const& text)
{
    return SetFromTable(m_wszParity, text, Parity);
}

bool CPortIO_Data_COM::Validate_bEcho(std::wstring const& text) const
{
    return IsTableText(g_wszYesNo, text);
}

bool CPortIO_Data_COM::Set_bEcho(std::wstring const& text)
{
    return SetFromTable(g_wszYesNo, text, bEcho);
}

bool CPortIO_Data_COM::Validate_RtsControl(std::wstring const& text) const
{
    return IsTableText(m_wszRtsControl, text);
}

bool CPortIO_Data_COM::Set_RtsControl(std::wstring const& text)
{
    return SetFromTable(m_wszRtsControl, text, RtsControl);
}

bool CPortIO_Data_COM::Validate_DtrControl(std::wstring const& text) const
{
    return IsTableText(m_wszDtrControl, text);
}

bool CPortIO_Data_COM::Set_DtrControl(std::wstring const& text)
{
    return SetFromTable(m_wszDtrControl, text, DtrControl);
}

StrProps CPortIO_Data_COM::GetStrProps() const
{
    // bEcho is shown through position 1 or 0 of g_wszYesNo, and the three table fields through
    // their stored positions.
    return {
        {"COM-порт", std::to_string(ComNo)},
        {"Скорость обмена", std::to_string(BaudRate)},
        {"Количество бит данных", std::to_string(DataBits)},
        {"Количество стоп-бит данных", std::to_string(StopBits)},
        {"Контроль чётности", TableTextUTF8(m_wszParity, Parity)},
        {"Наличие эха", TableTextUTF8(g_wszYesNo, bEcho ? 1 : 0)},
        {"Управление RTS", TableTextUTF8(m_wszRtsControl, RtsControl)},
        {"Управление DTR", TableTextUTF8(m_wszDtrControl, DtrControl)},
    };
}

bool CPortIO_Data_TCP::Set_IP(std::wstring const& text)
{
    return GetIPfromString_t(text, &IP);
}

bool CPortIO_Data_TCP::Validate_IP_Port(std::wstring const& text) const
{
    // Port 0 is refused; 1 to 65535 pass.
    return RangeValidate::Validate_Range_t<int>(text, 1, 65535);
}

bool CPortIO_Data_TCP::Set_IP_Port(std::wstring const& text)
{
    return SetInRange(text, 1, 65535, IP_Port);
}

bool CPortIO_Data_TCP::Validate_TimeoutConnect(std::wstring const& text) const
{
    return RangeValidate::Validate_Range_t<int>(text, 20, 120000);
}

bool CPortIO_Data_TCP::Set_TimeoutConnect(std::wstring const& text)
{
    return SetInRange(text, 20, 120000, TimeoutConnect);
}

bool CPortIO_Data_TCP::GetIPfromString_t(std::wstring const& text, std::uint32_t* target)
{
    if (!target)
        return false;
    std::wistringstream stream(text);
    std::vector<std::wstring> pieces;
    std::wstring piece;
    // Takes at most four dot-separated pieces. Text after a fourth dot is ignored, and fewer than
    // four pieces fail, e.g. "10.0.1".
    while (pieces.size() < 4 && std::getline(stream, piece, L'.'))
        pieces.push_back(piece);
    if (pieces.size() < 4)
        return false;

    std::uint32_t address = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Each piece reads like a stream number, so an empty or non-numeric piece gives 0 and "1x"
        // gives 1; only values above 255 are refused.
        auto octet = RangeValidate::ReadNumber<unsigned int>(pieces[i]);
        if (octet > 255)
            return false;
        address |= octet << (8 * i);
    }
    *target = address;
    return true;
}

std::string CPortIO_Data_TCP::GetIpString() const
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i)
            text += '.';
        text += std::to_string((IP >> (8 * i)) & 0xFF);
    }
    return text;
}

StrProps CPortIO_Data_TCP::GetStrProps() const
{
    return {
        {"IP-адрес", GetIpString()},
        {"TCP-порт", std::to_string(IP_Port)},
        {"Таймаут установки соединения (мс)", std::to_string(TimeoutConnect)},
    };
}

CPortIO_COMInfo::CPortIO_COMInfo() : CPortIOInfo(PORT_COM) {}

CPortIO_COMInfo::CPortIO_COMInfo(CPortIO_COMInfo const* source) : CPortIOInfo(PORT_COM)
{
    // Copies only the CPortIO_Data_COM part, so PortKind stays PORT_COM from the base constructor.
    if (source)
        static_cast<CPortIO_Data_COM&>(*this) = *source;
}

bool CPortIO_COMInfo::IsDublicate(CPortIOInfo const* other) const
{
    auto const* com = dynamic_cast<CPortIO_COMInfo const*>(other);
    // Two serial objects clash on ComNo alone; speed and framing do not matter. This agrees with
    // DuplicateHash, which returns ComNo.
    return com && com->PortKind == PortKind && com->ComNo == ComNo;
}

CPortIO_TCPInfo::CPortIO_TCPInfo() : CPortIOInfo(PORT_TCP) {}

CPortIO_TCPInfo::CPortIO_TCPInfo(CPortIO_TCPInfo const* source) : CPortIOInfo(PORT_TCP)
{
    if (source)
        static_cast<CPortIO_Data_TCP&>(*this) = *source;
}

bool CPortIO_TCPInfo::IsDublicate(CPortIOInfo const* other) const
{
    auto const* tcp = dynamic_cast<CPortIO_TCPInfo const*>(other);
    // TCP objects clash only when both address and port agree; the same address with another port
    // is no duplicate.
    return tcp && tcp->PortKind == PortKind && tcp->IP == IP && tcp->IP_Port == IP_Port;
}
