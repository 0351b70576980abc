/*
 * Tests CChannelInfo and its CChannelData settings adapter. They cover the defaults, the port
 * object that Init creates from TypeChannel, the text setters and their accepted ranges, the name
 * rules, duplicate detection by port, copying with MakeNextSettings, and the display rows. Order
 * matters in several places. Only Init replaces the port object, so a line-type change made
 * through the setter keeps the old port object until Init runs again.
 */
#include <gtest/gtest.h>

#include "channeldata.h"
#include "devicedata.h"
#include "settings_test_util.h"

namespace {

// Returns the channel's port object as serial-port info, or null when PortInfo is empty or holds
// another port kind. That is why the tests ASSERT_NE on it before dereferencing.
CPortIO_COMInfo* Com(CChannelInfo& channel)
{
    return dynamic_cast<CPortIO_COMInfo*>(channel.PortInfo.get());
}

TEST(Channel, DefaultsAndInit)
{
    CChannelInfo channel;
    EXPECT_EQ(channel.GetName(), "Channel_0");
    EXPECT_EQ(channel.GetType(), ITEM_CHANNEL);
    EXPECT_EQ(channel.TypeProtocol, 0u);
    EXPECT_EQ(channel.TypeChannel, 0u);
    EXPECT_EQ(channel.Timeout, 500u);
    EXPECT_EQ(channel.QuanRetry, 3);
    EXPECT_EQ(channel.TimeBusy, 0u);
    EXPECT_EQ(channel.PortInfo, nullptr);
    // Init on a default channel (TypeChannel 0) creates a serial port whose rows equal those of a
    // freshly built serial-port info, so Init adds nothing to the port's own defaults.
    EXPECT_TRUE(channel.Init());
    ASSERT_NE(Com(channel), nullptr);
    EXPECT_EQ(Com(channel)->GetStrProps(), CPortIO_COMInfo().GetStrProps());
}

TEST(Channel, LineTypeChangeTakesEffectOnInit)
{
    CChannelInfo channel;
    channel.Init();
    Com(channel)->ComNo = 7;
    CChannelData data(&channel);
    // The setter changes only TypeChannel. The serial port, with the ComNo 7 set above, survives
    // until Init swaps in a TCP port that holds its default port 502.
    EXPECT_TRUE(data.Set_TypeChannel(L"TCP-соединение"));
    EXPECT_EQ(channel.TypeChannel, 1u);
    ASSERT_NE(Com(channel), nullptr);
    EXPECT_EQ(Com(channel)->ComNo, 7u);
    channel.Init();
    auto* tcp = dynamic_cast<CPortIO_TCPInfo*>(channel.PortInfo.get());
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->IP_Port, 502);
    // Rows follow the line type only when the port object matches it.
    EXPECT_EQ(RowValue(data.GetStrProps(), "TCP-порт"), "502");
}

TEST(Channel, Setters)
{
    CChannelInfo channel;
    CChannelData data(&channel);
    // Protocol text must match exactly: lower case and a trailing space are refused. After the
    // cases, the last accepted value, 1 for MODBUS ASCII, remains.
    ExpectSetCases({{L"MODBUS ASCII", true}, {L"modbus rtu", false}, {L"MODBUS RTU ", false}},
                   [&](std::wstring const& t) { return data.Set_TypeProtocol(t); }, channel.TypeProtocol);
    EXPECT_EQ(channel.TypeProtocol, 1u);
    // The accepted range is 20 to 60000 inclusive. "250 ms" passes because only the leading number
    // is read, and as the last accepted case it leaves 250.
    ExpectSetCases({{L"20", true}, {L"60000", true}, {L"19", false}, {L"60001", false}, {L"250 ms", true}},
                   [&](std::wstring const& t) { return data.Set_Timeout(t); }, channel.Timeout);
    EXPECT_EQ(channel.Timeout, 250u);
    // Retry counts outside 1 to 20 are refused, so the last accepted case leaves 20.
    ExpectSetCases({{L"0", false}, {L"21", false}, {L"1", true}, {L"20", true}},
                   [&](std::wstring const& t) { return data.Set_QuanRetry(t); }, channel.QuanRetry);
    EXPECT_EQ(channel.QuanRetry, 20);
    // Presetting 5 shows that "abc" overwrites it. Text with no number reads as 0, which lies
    // inside the range, so it is accepted and stored; 10001 is above the range.
    channel.TimeBusy = 5;
    ExpectSetCases({{L"10001", false}, {L"abc", true}}, [&](std::wstring const& t) { return data.Set_TimeBusy(t); },
                   channel.TimeBusy);
    EXPECT_EQ(channel.TimeBusy, 0u);
}

TEST(Channel, NameRules)
{
    CChannelInfo channel;
    CChannelData data(&channel);
    // Each of the 64 Cyrillic letters takes two UTF-8 bytes, so the stored name is 128 bytes.
    // Every refused name below (65 letters, empty, dot, semicolon, newline, embedded NUL) leaves
    // that stored name unchanged.
    std::wstring cyrillic64(64, L'Ж');
    EXPECT_TRUE(data.Set_Name(cyrillic64));
    EXPECT_EQ(channel.GetName().size(), 128u);
    for (std::wstring bad : {std::wstring(65, L'Ж'), std::wstring(), std::wstring(L"a.b"), std::wstring(L"a;b"),
                             std::wstring(L"a\nb"), std::wstring(L"a\0b", 3)}) {
        EXPECT_FALSE(data.Set_Name(bad)) << testing::PrintToString(bad);
        EXPECT_EQ(channel.GetName().size(), 128u);
    }
    // A code point above the Unicode range cannot become UTF-8. The conversion writes an error
    // line to stderr, which is captured and discarded here.
    std::wstring invalidCodePoint = L"a";
    invalidCodePoint += static_cast<wchar_t>(0x110000);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(data.Set_Name(invalidCodePoint));
    testing::internal::GetCapturedStderr();
}

TEST(Channel, Duplicates)
{
    // Duplicates are decided by port identity alone. Two COM 3 channels match despite different
    // baud rates; two TCP channels with default ports also match. A different COM number, another
    // port kind, a channel without a port, a null pointer or a non-channel item never match.
    CChannelInfo a, b, tcp1, tcp2;
    for (auto* c : {&tcp1, &tcp2})
        c->TypeChannel = 1;
    for (auto* c : {&a, &b, &tcp1, &tcp2})
        c->Init();
    Com(a)->ComNo = 3;
    Com(b)->ComNo = 3;
    Com(b)->BaudRate = 115200;
    EXPECT_TRUE(a.IsDublicate(&b));
    Com(b)->ComNo = 4;
    EXPECT_FALSE(a.IsDublicate(&b));
    EXPECT_FALSE(a.IsDublicate(&tcp1));
    EXPECT_TRUE(tcp1.IsDublicate(&tcp2));
    CChannelInfo noPort;
    EXPECT_FALSE(noPort.IsDublicate(&a));
    EXPECT_FALSE(a.IsDublicate(nullptr));
    CDeviceInfo device;
    EXPECT_FALSE(a.IsDublicate(&device));
}

TEST(Channel, CopyAdvancesSerialPort)
{
    CChannelInfo source;
    source.Init();
    CChannelData(&source).Set_Name(L"Line");
    source.Timeout = 900;
    source.QuanRetry = 5;
    Com(source)->ComNo = 3;
    Com(source)->Parity = 2;

    // The copy constructor takes name, timeout, retries and its own port object. MakeNextSettings
    // then advances only the copy's COM number from 3 to 4.
    CChannelInfo copy(&source);
    EXPECT_TRUE(copy.MakeNextSettings());
    ASSERT_NE(Com(copy), nullptr);
    EXPECT_NE(copy.PortInfo.get(), source.PortInfo.get());
    EXPECT_EQ(Com(copy)->ComNo, 4u);
    EXPECT_EQ(Com(copy)->Parity, 2);
    EXPECT_EQ(Com(source)->ComNo, 3u);
    EXPECT_EQ(copy.GetName(), "Line");
    EXPECT_EQ(copy.Timeout, 900u);
    EXPECT_EQ(copy.QuanRetry, 5);

    // The highest accepted number goes on with the first port.
    Com(copy)->ComNo = 1000;
    copy.MakeNextSettings();
    EXPECT_EQ(Com(copy)->ComNo, 1u);

    CChannelInfo tcp;
    tcp.TypeChannel = 1;
    tcp.Init();
    // For a TCP channel MakeNextSettings still returns true, but the copy stays a duplicate of its
    // source.
    CChannelInfo tcpCopy(&tcp);
    EXPECT_TRUE(tcpCopy.MakeNextSettings());
    EXPECT_TRUE(tcpCopy.IsDublicate(&tcp));
}

TEST(Channel, DisplayRows)
{
    CChannelInfo channel;
    channel.Init();
    auto* d1 = new CDeviceInfo;
    d1->Rename("D1");
    channel.AppendChild(d1);
    channel.AppendChild(new CDeviceInfo);
    StrProps rows = CChannelData(&channel).GetStrProps();
    // The rows are six channel settings, eight rows for a serial port, a blank separator and the
    // device count. The unnamed second device is counted too.
    ASSERT_EQ(rows.size(), 6u + 8u + 2u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>("Имя", "Channel_0")));
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>("Тип канала", "COM-порт")));
    EXPECT_EQ(rows[2], (std::pair<std::string, std::string>("Тип протокола", "MODBUS RTU")));
    EXPECT_EQ(rows[3].first, "Таймаут ожидания ответа (мс)");
    EXPECT_EQ(rows[4], (std::pair<std::string, std::string>("Кол-во попыток", "3")));
    EXPECT_EQ(rows[5].first, "Пауза перед запросом (мс)");
    EXPECT_EQ(rows[6].first, "COM-порт");
    EXPECT_EQ(rows[14], (std::pair<std::string, std::string>("", "")));
    EXPECT_EQ(rows[15], (std::pair<std::string, std::string>("Кол-во устройств", "2")));

    // Without Init there is no port object, so only the six settings, the blank row and a device
    // count of 0 remain.
    CChannelInfo bare;
    StrProps bareRows = CChannelData(&bare).GetStrProps();
    ASSERT_EQ(bareRows.size(), 8u);
    EXPECT_EQ(bareRows.back().second, "0");
}

} // namespace
