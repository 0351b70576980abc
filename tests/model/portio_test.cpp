/*
 * Checks the serial and TCP port settings models: their default rows as shown to the user, the
 * text setters that accept or refuse each entered value, the IPv4 address parser, duplicate
 * detection and copying from a pointer. Each setter returns whether the text was taken, and the
 * checks after each group read the field to pin the stored value.
 */
#include <gtest/gtest.h>

#include "portio_data.h"
#include "settings_test_util.h"

namespace {

TEST(PortSettings, DefaultRows)
{
    // Kind 1 marks a serial port and kind 2 a TCP port; the rows are label/value pairs in display
    // order.
    CPortIO_COMInfo com;
    EXPECT_EQ(com.PortKind, 1u);
    EXPECT_EQ(com.GetStrProps(), (StrProps{
                                     {"COM-порт", "1"},
                                     {"Скорость обмена", "9600"},
                                     {"Количество бит данных", "8"},
                                     {"Количество стоп-бит данных", "1"},
                                     {"Контроль чётности", "Нет"},
                                     {"Наличие эха", "Нет"},
                                     {"Управление RTS", "Нет"},
                                     {"Управление DTR", "Нет"},
                                 }));
    CPortIO_TCPInfo tcp;
    EXPECT_EQ(tcp.PortKind, 2u);
    EXPECT_EQ(tcp.GetStrProps(), (StrProps{
                                     {"IP-адрес", "0.0.0.0"},
                                     {"TCP-порт", "502"},
                                     {"Таймаут установки соединения (мс)", "5000"},
                                 }));
}

TEST(PortSettings, SerialSetters)
{
    CPortIO_COMInfo com;
    // Turns a pointer to a CPortIO_Data_COM setter into a callable on com, so one helper can drive
    // every serial setter; com is captured by reference, so each call changes the same object the
    // field checks read.
    auto bind = [&](bool (CPortIO_Data_COM::*set)(std::wstring const&)) {
        return [&com, set](std::wstring const& text) { return (com.*set)(text); };
    };
    // Port numbers 0 to 1000 pass and 1001 fails; the non-numeric text is also accepted, and the
    // check below shows ComNo ends at 0.
    ExpectSetCases({{L"0", true}, {L"1000", true}, {L"1001", false}, {L"-1", false}, {L"abc", true}},
                   bind(&CPortIO_Data_COM::Set_ComNo), com.ComNo);
    EXPECT_EQ(com.ComNo, 0u);
    // Only exact numbers from the supported rates pass: an embedded or trailing blank and an
    // unlisted rate are refused.
    ExpectSetCases({{L"115200", true}, {L"115 200", false}, {L"9600 ", false}, {L"1000000", false},
                    {L"14400", true}, {L"56000", true}, {L"128000", true}, {L"256000", true}},
                   bind(&CPortIO_Data_COM::Set_BaudRate), com.BaudRate);
    EXPECT_EQ(com.BaudRate, 256000u);
    // Five and six data bits are refused here, and a leading zero is refused even for a valid
    // count.
    ExpectSetCases({{L"5", false}, {L"6", false}, {L"08", false}, {L"7", true}},
                   bind(&CPortIO_Data_COM::Set_DataBits), com.DataBits);
    EXPECT_EQ(com.DataBits, 7);
    ExpectSetCases({{L"1.5", false}, {L"2", true}}, bind(&CPortIO_Data_COM::Set_StopBits), com.StopBits);
    EXPECT_EQ(com.StopBits, 2);
    // Parity names match case-sensitively; the marker choice stores 3.
    ExpectSetCases({{L"Маркер", true}, {L"маркер", false}}, bind(&CPortIO_Data_COM::Set_Parity), com.Parity);
    EXPECT_EQ(com.Parity, 3);
    // Yes/no texts must match exactly, with no digit form, lower case or trailing blank.
    ExpectSetCases({{L"Да", true}, {L"1", false}, {L"да", false}, {L"Да ", false}},
                   bind(&CPortIO_Data_COM::Set_bEcho), com.bEcho);
    EXPECT_TRUE(com.bEcho);
    EXPECT_EQ(RowValue(com.GetStrProps(), "Наличие эха"), "Да");
    EXPECT_TRUE(com.Set_bEcho(L"Нет"));
    EXPECT_FALSE(com.bEcho);
    ExpectSetCases({{L"Togge", true}}, bind(&CPortIO_Data_COM::Set_RtsControl), com.RtsControl);
    EXPECT_EQ(com.RtsControl, 3);
    // The two control fields use different choice lists: the toggle text stores 3 for RTS but is
    // refused for DTR, where the handshake text stores 2.
    ExpectSetCases({{L"Togge", false}, {L"Handshake", true}}, bind(&CPortIO_Data_COM::Set_DtrControl),
                   com.DtrControl);
    EXPECT_EQ(com.DtrControl, 2);
}

TEST(PortSettings, TcpNumberSetters)
{
    CPortIO_TCPInfo tcp;
    // Port must be 1 to 65535 and connect timeout 20 to 120000 ms; each bound is tested from both
    // sides.
    ExpectSetCases({{L"0", false}, {L"65536", false}, {L"1", true}, {L"65535", true}},
                   [&](std::wstring const& t) { return tcp.Set_IP_Port(t); }, tcp.IP_Port);
    EXPECT_EQ(tcp.IP_Port, 65535);
    ExpectSetCases({{L"19", false}, {L"120001", false}, {L"20", true}, {L"120000", true}},
                   [&](std::wstring const& t) { return tcp.Set_TimeoutConnect(t); }, tcp.TimeoutConnect);
    EXPECT_EQ(tcp.TimeoutConnect, 120000u);
}

TEST(PortSettings, IpAddressParsing)
{
    struct {
        const wchar_t* text;
        bool ok;
        const char* shown; // address afterwards (old one kept on failure)
    } const cases[] = {
        {L"192.168.1.10", true, "192.168.1.10"}, {L"10.0.0.1.5", true, "10.0.0.1"},
        {L"10.0.0.1.", true, "10.0.0.1"},         {L"....", true, "0.0.0.0"},
        {L"...", false, "9.9.9.9"},               {L"10.0.0", false, "9.9.9.9"},
        {L"256.1.1.1", false, "9.9.9.9"},         {L"1.2.3.-4", false, "9.9.9.9"},
        {L"1.2.3.99999999999", false, "9.9.9.9"}, {L"", false, "9.9.9.9"},
        {L" 1.+2.3x.y", true, "1.2.3.0"},
    };
    for (auto const& c : cases) {
        CPortIO_TCPInfo tcp;
        ASSERT_TRUE(tcp.Set_IP(L"9.9.9.9"));
        EXPECT_EQ(tcp.Set_IP(c.text), c.ok) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(tcp.GetIpString(), c.shown) << testing::PrintToString(std::wstring(c.text));
    }
    CPortIO_TCPInfo tcp;
    tcp.Set_IP(L"192.168.1.10");
    EXPECT_EQ(tcp.IP & 0xFF, 192u);
    EXPECT_EQ(tcp.IP >> 24, 10u);
    // With no output pointer the parser reports failure even for a well-formed address.
    EXPECT_FALSE(CPortIO_Data_TCP::GetIPfromString_t(L"1.2.3.4", nullptr));
}

TEST(PortSettings, DuplicatesAndCopies)
{
    // Serial duplicates are decided by port number here: differing rate and parity still match, a
    // different ComNo does not.
    CPortIO_COMInfo a, b;
    b.BaudRate = 19200;
    b.Parity = 2;
    EXPECT_TRUE(a.IsDublicate(&b));
    b.ComNo = 2;
    EXPECT_FALSE(a.IsDublicate(&b));
    EXPECT_FALSE(a.IsDublicate(nullptr));

    CPortIO_TCPInfo t1, t2;
    t1.Set_IP(L"10.0.0.1");
    t2.Set_IP(L"10.0.0.1");
    // TCP duplicates need the same address and port; a port of the other kind, or null, does not
    // match in either direction.
    EXPECT_TRUE(t1.IsDublicate(&t2));
    t2.IP_Port = 503;
    EXPECT_FALSE(t1.IsDublicate(&t2));
    EXPECT_FALSE(t1.IsDublicate(&a));
    EXPECT_FALSE(a.IsDublicate(&t1));

    b.bEcho = true;
    b.RtsControl = 1;
    // The pointer constructor copies the shown settings and keeps the kind; a null source yields
    // the defaults.
    CPortIO_COMInfo copy(&b);
    EXPECT_EQ(copy.GetStrProps(), b.GetStrProps());
    EXPECT_EQ(copy.PortKind, 1u);
    EXPECT_EQ(CPortIO_COMInfo(nullptr).GetStrProps(), CPortIO_COMInfo().GetStrProps());
    CPortIO_TCPInfo tcpCopy(&t2);
    EXPECT_EQ(tcpCopy.GetStrProps(), t2.GetStrProps());
}

} // namespace
