/*
 * Tests that CServerLoader turns a CSV configuration table into a tree of channels, devices,
 * groups and tags under a CTreeItemRoot, and what it logs while doing so. Each test writes a table
 * to a file through ConfigFile, loads it, then looks nodes up by their dotted full name with
 * FindNode and checks their fields, or checks that they are absent. LogCapture records the lines
 * the load writes, so a test can match the message naming each refused row. A refused row makes
 * Load return false, but the rows around it still load.
 */
#include <gtest/gtest.h>

#include "channel.h"
#include "device.h"
#include "engine_config.h"
#include "group.h"
#include "loader.h"
#include "portio_com.h"
#include "portio_tcp.h"
#include "support/files.h"

namespace {

// Reads the shared fixture table from the MODEL_FIXTURES directory and decodes it from UTF-8 into
// wide text, so further rows built in the tests can be appended to it.
std::wstring FixtureTable()
{
    std::wstring text;
    DecodeUtf8(ReadWholeFile(std::string(MODEL_FIXTURES) + "/table.csv"), text);
    return text;
}

TEST(ServerLoader, EveryNodeKindBecomesARuntimeNode)
{
    LogCapture log;
    // The fixture table with an INIFILE section after it must still load completely, so Load has
    // to return true.
    ConfigFile file(FixtureTable() + L"INIFILE\n\n[options]\nport=4840\n");
    CTreeItemRoot root;
    CServerLoader loader(&root);
    ASSERT_TRUE(loader.Load(file.Path()));

    // FindNode takes the dotted path from the channel down; a null result means the row never
    // became a node.
    auto* serial = FindNode<CChannel>(root, "COM1");
    ASSERT_NE(serial, nullptr);
    // The port object's class follows the channel kind: the serial channel must hold a CPortIO_COM
    // and the Ethernet one a CPortIO_TCP, which the dynamic_casts check before their fields are
    // read.
    auto* com = dynamic_cast<CPortIO_COM*>(serial->PortInfo.get());
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->ComNo, 3u);
    EXPECT_EQ(com->BaudRate, 19200u);
    // A freshly loaded channel must not have opened its port yet.
    EXPECT_EQ(serial->PortState.load(), CChannel::PORT_NOT_OPENED);
    auto* tcpChannel = FindNode<CChannel>(root, "Ethernet");
    ASSERT_NE(tcpChannel, nullptr);
    auto* tcp = dynamic_cast<CPortIO_TCP*>(tcpChannel->PortInfo.get());
    ASSERT_NE(tcp, nullptr);
    // The address is compared as the 32-bit value the port object stores.
    EXPECT_EQ(tcp->IP, 0x0100A8C0u);

    auto* plc = FindNode<CDevice>(root, "Ethernet.PLC");
    ASSERT_NE(plc, nullptr);
    EXPECT_EQ(plc->Addr, 255);
    EXPECT_TRUE(plc->IsEmulated());
    EXPECT_FALSE(plc->IsExchange());
    std::string fullName;
    // Each device owns a _Connection item whose full name sits under the device's own path.
    plc->_Connection.GetFullName(fullName);
    EXPECT_EQ(fullName, "Ethernet.PLC._Connection");

    auto* slow = FindNode<CGroup>(root, "COM1.Device_1.Slow");
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->GetUpdateRate(), 60000u);

    auto* flow = FindNode<CDATag>(root, "COM1.Device_1.Fast.Flow");
    ASSERT_NE(flow, nullptr);
    EXPECT_TRUE(flow->HasTransformation());
    EXPECT_EQ(flow->UAType, &UA_TYPES[UA_TYPES_DOUBLE]);
    auto* coil = FindNode<CDATag>(root, "COM1.Device_1.Fast.Coil_1");
    ASSERT_NE(coil, nullptr);
    EXPECT_EQ(coil->UAType, &UA_TYPES[UA_TYPES_BOOLEAN]);
    EXPECT_EQ(coil->Access, ACCESS_READ | ACCESS_WRITE);
    // A tag whose name is in Cyrillic must survive the UTF-8 decoding and still be found by name.
    EXPECT_NE(FindNode<CDATag>(root, "Ethernet.PLC.Main.Байт"), nullptr);

    // Only the fixed text of the timing and outcome lines is matched, never the times they report.
    EXPECT_TRUE(log.Contains("CCsvLoader::Load " + file.Path()));
    EXPECT_TRUE(log.Contains("File read time (seconds): "));
    EXPECT_TRUE(log.Contains("succeeded"));
    EXPECT_TRUE(log.Contains("Analise information and build tree time (seconds): "));
}

// Copying a loaded channel must give the copy a port object of its own, not the source's pointer.
// The copy's port must also report itself a duplicate of the source's through IsDublicate.
TEST(ServerLoader, ChannelCopiesGetRuntimePortsOfTheirOwn)
{
    LogCapture log;
    ConfigFile file(FixtureTable());
    CTreeItemRoot root;
    ASSERT_TRUE(CServerLoader(&root).Load(file.Path()));
    // Both channel kinds are checked; SCOPED_TRACE names the one that failed.
    for (const char* name : {"COM1", "Ethernet"}) {
        SCOPED_TRACE(name);
        auto* source = FindNode<CChannel>(root, name);
        ASSERT_NE(source, nullptr);
        CChannel copy(source);
        ASSERT_NE(copy.PortInfo, nullptr);
        EXPECT_NE(copy.PortInfo.get(), source->PortInfo.get());
        EXPECT_NE(dynamic_cast<CPortIO*>(copy.PortInfo.get()), nullptr);
        EXPECT_TRUE(copy.PortInfo->IsDublicate(source->PortInfo.get()));
    }
}

TEST(ServerLoader, RefusedRowsAreLoggedAndTheRestLoads)
{
    // The fields after a tag's name, shared by three tag rows so that only the names differ.
    const std::wstring tag = L";Выходной регистр;1;0;0;Да;Да;Групповая;Цел16;BA;Нет;;;;;Константа;0\n";
    // The trailing comments count rows from 0, with a keyword row and its data row counting one
    // each. Row 8 repeats T%d and is refused. Twin on row 11 differs from Dev only in its name, so
    // Lost on row 13 has no device to go under. Row 16 reuses the channel name Line. Row 22 has an
    // update rate too large for field 2. Row 28 has a U+0000 inside a group name.
    const std::wstring table =
        kChannelKeyword + TcpChannelRow(L"Line", 502) +                    // rows 0, 1
        kDeviceKeyword + L";Dev;1;Нет;125;2000;0;Да\n" +                   // 2, 3
        kGroupKeyword + L";G;0;мс\n" +                                     // 4, 5
        kTagKeyword + L";T%d" + tag + L";T%d" + tag + L";T2" + tag +       // 6, 7, 8, 9
        kDeviceKeyword + L";Twin;1;Нет;125;2000;0;Да\n" +                  // 10, 11
        kGroupKeyword + L";Lost;0;мс\n" +                                  // 12, 13
        L"Bogus;1\n" +                                                     // 14
        kChannelKeyword + TcpChannelRow(L"Line", 503) +                    // 15, 16
        kChannelKeyword + TcpChannelRow(L"Other", 504) +                   // 17, 18
        kDeviceKeyword + L";Dev;1;Нет;125;2000;0;Да\n" +                   // 19, 20
        kGroupKeyword + L";Bad;99999999999;мс\n" +                         // 21, 22
        kChannelKeyword + TcpChannelRow(L"Third", 505) +                   // 23, 24
        kDeviceKeyword + L";Dev;1;Нет;125;2000;0;Да\n" +                   // 25, 26
        kGroupKeyword + L";G" + std::wstring(1, L'\0') + L"X;0;мс\n";      // 27, 28
    LogCapture log;
    ConfigFile file(table);
    CTreeItemRoot root;
    CServerLoader loader(&root);
    // One refused row is enough to make Load return false.
    EXPECT_FALSE(loader.Load(file.Path()));

    // The name T%d must appear literally in the logged line, so a tag name is not expanded as a
    // format. The first T%d and the later T2 still load.
    EXPECT_TRUE(log.Contains("Строка 8: ошибка поля <1> -  ошибка дублирования имени T%d."));
    EXPECT_NE(FindNode<CDATag>(root, "Line.Dev.G.T%d"), nullptr);
    EXPECT_NE(FindNode<CDATag>(root, "Line.Dev.G.T2"), nullptr);
    // Once its device is refused, the group row under it is dropped as well, without a line of its
    // own.
    EXPECT_TRUE(log.Contains("Строка 11: ошибка: дублирование устройства"));
    EXPECT_EQ(FindNode<CDevice>(root, "Line.Twin"), nullptr);
    EXPECT_EQ(FindNode<CGroup>(root, "Line.Dev.Lost"), nullptr);
    EXPECT_TRUE(log.Contains("Строка 14: неизвестное ключевое слово 'Bogus'."));
    // The second Line channel is refused, but the Other channel after it loads together with its
    // device.
    EXPECT_TRUE(log.Contains("Строка 16: ошибка поля <1> -  ошибка дублирования имени Line."));
    EXPECT_NE(FindNode<CDevice>(root, "Other.Dev"), nullptr);
    EXPECT_TRUE(log.Contains("Строка 22: ошибка поля <2>."));
    EXPECT_EQ(FindNode<CGroup>(root, "Other.Dev.Bad"), nullptr);
    // A U+0000 inside a name is no end of it.
    EXPECT_TRUE(log.Contains("Строка 28: ошибка поля <1>."));
    EXPECT_NE(FindNode<CDevice>(root, "Third.Dev"), nullptr);
    EXPECT_EQ(FindNode<CGroup>(root, "Third.Dev.G"), nullptr);
    // The final outcome line reports failure because rows were refused.
    EXPECT_TRUE(log.Contains("failed"));
}

// A missing file is logged as a failed load and leaves the root untouched.
TEST(ServerLoader, UnreadableFilesLoadNothing)
{
    LogCapture log;
    CTreeItemRoot root;
    EXPECT_FALSE(CServerLoader(&root).Load("/nonexistent/config"));
    EXPECT_TRUE(log.Contains("CCsvLoader::Load /nonexistent/config failed"));

    // A plain table is unscrambled like a stored one: its first field is no keyword.
    TempDir dir;
    const std::string path = dir.Path() + "/plain";
    // A readable plain-text table is refused too, and nothing goes into the tree.
    WriteFileReplacing(path, EncodeUtf8(kChannelKeyword + TcpChannelRow(L"Line", 502)));
    EXPECT_FALSE(CServerLoader(&root).Load(path));
    EXPECT_TRUE(root.empty());
    // A two-byte file that is no table is refused with an error line and adds nothing.
    WriteFileReplacing(path, std::string("\xff\xfe", 2));
    EXPECT_FALSE(CServerLoader(&root).Load(path));
    EXPECT_TRUE(log.Contains("error"));
    EXPECT_TRUE(root.empty());
}

// A device row before any channel is refused as a bad file format at row 0, yet the channel row
// after it still loads.
TEST(ServerLoader, MisplacedKeywordRefusesRowsUpToTheNextChannel)
{
    LogCapture log;
    ConfigFile file(kDeviceKeyword + L";Dev;1;Нет;125;2000;0;Да\n" + kChannelKeyword + TcpChannelRow(L"Line", 502));
    CTreeItemRoot root;
    EXPECT_FALSE(CServerLoader(&root).Load(file.Path()));
    EXPECT_TRUE(log.Contains("Строка 0: неверный формат файла."));
    EXPECT_NE(FindNode<CChannel>(root, "Line"), nullptr);
}

} // namespace

namespace {

// Field 17 holds the emulation constant, which is checked against the range of the tag's own type.
// That type is published as UInt16, so 65535 fits while 70000 is out of range. Row 8, the Over
// row, is therefore refused.
TEST(ServerLoader, EmulationConstantIsCheckedInTheTagsOwnRange)
{
    LogCapture log;
    ConfigFile file(kChannelKeyword + TcpChannelRow(L"Line", 502) + kDeviceKeyword + L";Dev;1;Да;125;2000;0;Да\n" +
                    kGroupKeyword + L";G;0;мс\n" + kTagKeyword +
                    L";Fits;Выходной регистр;1;0;0;Да;Да;Групповая;Цел16;BA;Нет;;;;;Константа;65535\n"
                    L";Over;Выходной регистр;2;0;0;Да;Да;Групповая;Цел16;BA;Нет;;;;;Константа;70000\n");
    CTreeItemRoot root;
    EXPECT_FALSE(CServerLoader(&root).Load(file.Path()));
    EXPECT_TRUE(log.Contains("Строка 8: ошибка поля <17>."));
    auto* fits = FindNode<CDATag>(root, "Line.Dev.G.Fits");
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(FindNode<CDATag>(root, "Line.Dev.G.Over"), nullptr);
    // Emulate publishes the constant as the tag's value, which must read back as the UInt16 65535.
    fits->Emulate();
    Published published(*fits);
    ASSERT_TRUE(published.Is(&UA_TYPES[UA_TYPES_UINT16]));
    EXPECT_EQ(published.As<UA_UInt16>(), 65535);
}

} // namespace
