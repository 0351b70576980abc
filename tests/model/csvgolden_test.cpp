// Golden files: table.csv is written by hand from the table format; table.cfg
// and sections.cfg are table.csv and sections.txt with the low 8 bits of every
// code point XORed with the scramble mask 0xA5, encoded as UTF-8.

#include "channeldata.h"
#include "configsections.h"
#include "configtext.h"
#include "csvimporter.h"
#include "dataconversion.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"
#include "rangevalidate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <unistd.h>

namespace {

// Path of a named fixture file inside MODEL_FIXTURES_DIR.
std::string Fixture(char const* name)
{
    return std::string(MODEL_FIXTURES_DIR) + "/" + name;
}

// Reads the whole file as raw bytes. A failed read is recorded as a non-fatal failure, and the
// string is still returned for the comparison.
std::string ReadBytes(std::string const& path)
{
    std::string bytes;
    EXPECT_EQ(ReadFileBytes(path, bytes), ReadResult::Ok) << path;
    return bytes;
}

// A per-test directory named from the process id and the current test name, so concurrent test
// processes and different tests never share files. The destructor removes it with its contents. It
// must be built inside a running test, because current_test_info() is null outside one.
class TempDir {
public:
    TempDir()
        : m_path(std::filesystem::temp_directory_path() /
                 ("csvgolden_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string File(char const* name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Every setting of every node, one line per node.
std::string Dump(CItem const& root)
{
    // The classic locale and ten significant digits make numbers print the same everywhere. For
    // example, the double 1234567.8 prints as 1234567.8 instead of the default six-digit
    // 1.23457e+06. Single-byte fields are cast to int so they print as numbers, not characters.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(10);
    // Each level is cast with a reference dynamic_cast, so a node of an unexpected kind throws
    // bad_cast and fails the test. Channels, devices, groups and tags are indented one space per
    // depth.
    for (auto const& [k1, item1] : root) {
        auto& channel = dynamic_cast<CChannelInfo const&>(*item1);
        out << "C " << channel.GetName() << ' ' << channel.TypeProtocol << ' ' << channel.TypeChannel << ' '
            << channel.Timeout << ' ' << int(channel.QuanRetry) << ' ' << channel.TimeBusy;
        // Only the port kind actually present is printed. A channel without a port object prints
        // no port fields at all.
        if (auto* com = dynamic_cast<CPortIO_Data_COM const*>(channel.PortInfo.get()))
            out << " com " << com->ComNo << ' ' << com->BaudRate << ' ' << int(com->DataBits) << ' '
                << int(com->StopBits) << ' ' << int(com->Parity) << ' ' << com->bEcho << ' '
                << int(com->RtsControl) << ' ' << int(com->DtrControl);
        if (auto* tcp = dynamic_cast<CPortIO_Data_TCP const*>(channel.PortInfo.get()))
            out << " tcp " << tcp->IP << ' ' << tcp->IP_Port << ' ' << tcp->TimeoutConnect;
        out << '\n';
        for (auto const& [k2, item2] : channel) {
            auto& device = dynamic_cast<CDeviceInfo const&>(*item2);
            out << " D " << device.GetName() << ' ' << int(device.Addr) << ' ' << device.bEmulation << ' '
                << device.bExchange << ' ' << int(device.MaxRegsInReqv) << ' ' << device.MaxDiscretsInReqv
                << ' ' << int(device.MaxFragmentation) << '\n';
            for (auto const& [k3, item3] : device) {
                auto& group = dynamic_cast<CGroupInfo const&>(*item3);
                out << "  G " << group.GetName() << ' ' << group.UpdateRate << ' ' << group.MU_UpdateRate << '\n';
                for (auto const& [k4, item4] : group) {
                    auto& tag = dynamic_cast<CDATagInfo const&>(*item4);
                    // bRead, bWrite and bWriteGroup print with no separator, so "110" means read
                    // and write on, group write off.
                    out << "   T " << tag.GetName() << ' ' << tag.RegType << ' ' << tag.Addr << ' '
                        << tag.RegsInSegment << ' ' << tag.SegmentPos << ' ' << tag.bRead << tag.bWrite
                        << tag.bWriteGroup << ' ' << tag.ValType << ' ' << int(tag.ByteOrder) << " tt"
                        << tag.TransformType;
                    if (auto* s = dynamic_cast<CTransform_LineScaleData const*>(tag.Transform.get()))
                        out << " scale " << s->SrcMin << ' ' << s->SrcMax << ' ' << s->DstMin << ' ' << s->DstMax;
                    if (auto* f = dynamic_cast<CTransform_FactorData const*>(tag.Transform.get()))
                        out << " factor " << f->Factor;
                    out << " et" << tag.EmulType;
                    if (auto* c = dynamic_cast<CEmulData_Const const*>(tag.Emul.get()))
                        out << " const " << c->Const.vt << ' ' << c->Const.dblVal;
                    if (auto* s = dynamic_cast<CEmulData_Sin const*>(tag.Emul.get()))
                        out << " sin " << s->Period;
                    out << '\n';
                }
            }
        }
    }
    return out.str();
}

// The tree of table.csv, as the table format defines each field.
const std::string kTableTree =
    "C COM1 0 0 500 3 0 com 3 19200 7 2 2 1 3 1\n"
    " D Device_1 1 0 1 125 2000 0\n"
    "  G Fast 100 0\n"
    "   T Coil_1 1 10 0 0 110 0 2 tt0 et0 const 5 1\n"
    "   T Flow 2 1 0 0 111 0 0 tt1 scale 0 1000 0 100.5 et0 const 5 2.5\n"
    "   T Level 3 3 0 0 101 4 1 tt2 factor 0.5 et2 sin 60\n"
    "   T Status 3 4 0 0 111 11 0 tt0 et1\n"
    "   T Total 2 5 0 0 111 1 3 tt0 et0 const 5 1234567.8\n"
    "  G Slow 1 2\n"
    " D Spare 2 0 1 125 2000 0\n"
    "C Ethernet 2 1 1000 1 10 tcp 16820416 502 5000\n" // 192.168.0.1, 192 in the lowest byte
    " D PLC 255 1 0 100 1000 5\n"
    "  G Main 2 3\n"
    "   T Input 0 1 8 2 011 0 2 tt0 et0 const 5 0\n"
    "   T Байт 2 7 0 0 111 6 0 tt0 et1\n";

TEST(CsvGolden, PlainTableReadsIntoTheTreeAndWritesBackByteForByte)
{
    CTreeItemRoot root;
    // Passing true reads the plain table. Writing it back must match the fixture byte for byte, so
    // the exporter fixes row order, number format and line ends exactly.
    ASSERT_TRUE(CCsvLoader(&root).Load(Fixture("table.csv"), true));
    EXPECT_EQ(Dump(root), kTableTree);

    TempDir dir;
    ASSERT_TRUE(CCsvLoader(&root).Export(dir.File("out.csv")));
    EXPECT_EQ(ReadBytes(dir.File("out.csv")), ReadBytes(Fixture("table.csv")));
}

TEST(CsvGolden, ScrambledTwinReadsAndWritesTheSame)
{
    CTreeItemRoot root;
    // Passing false selects the scrambled form, and both forms must yield the same tree and write
    // back to their own bytes.
    ASSERT_TRUE(CCsvLoader(&root).Load(Fixture("table.cfg"), false));
    EXPECT_EQ(Dump(root), kTableTree);

    TempDir dir;
    ASSERT_TRUE(CCsvLoader(&root).Export(dir.File("out.cfg"), false));
    EXPECT_EQ(ReadBytes(dir.File("out.cfg")), ReadBytes(Fixture("table.cfg")));
}

TEST(CsvGolden, FileWithBothSectionsLoadsTheTableAndItsSections)
{
    CTreeItemRoot root;
    // The loader takes only the table from a file that also holds other sections. ReadConfigText
    // and ReadUsers read those sections from the same file. SaveStartOptions with the options
    // already stored must leave every byte unchanged, including the table and the other sections.
    ASSERT_TRUE(CCsvLoader(&root).Load(Fixture("sections.cfg"), false));
    EXPECT_EQ(Dump(root), kTableTree);

    std::wstring text;
    ASSERT_EQ(ReadConfigText(Fixture("sections.cfg"), text), SectionResult::Ok);
    EXPECT_EQ(EncodeUtf8(text), ReadBytes(Fixture("sections.txt")));
    std::vector<UserEntry> users;
    ASSERT_EQ(ReadUsers(Fixture("sections.cfg"), users), SectionResult::Ok);
    EXPECT_EQ(users, (std::vector<UserEntry>{{"operator", "Пароль1"}, {"admin", "s3cret"}}));

    // Rewriting the same options reproduces the file byte for byte.
    TempDir dir;
    std::filesystem::copy_file(Fixture("sections.cfg"), dir.File("plant.cfg"));
    StartOptions options{"4840", "warning", "false", "/srv/opcua/server.der", "/srv/opcua/server.pem",
                         "/srv/opcua/trusted"};
    ASSERT_EQ(SaveStartOptions(dir.File("plant.cfg"), options), SectionResult::Ok);
    EXPECT_EQ(ReadBytes(dir.File("plant.cfg")), ReadBytes(Fixture("sections.cfg")));
}

TEST(CsvGolden, PlainLoaderTreatsSectionLinesAsBadRows)
{
    CTreeItemRoot root;
    // The loader returns false because the section lines are bad rows. The tree still equals
    // kTableTree, so bad rows are skipped rather than ending the load.
    EXPECT_FALSE(CCsvLoader(&root).Load(Fixture("sections.txt"), true));
    EXPECT_EQ(Dump(root), kTableTree);
}

// A tree with every node kind, port kind, register and value type,
// transformation and emulation.
void BuildEveryKindTree(CTreeItemRoot& root)
{
    // Extreme values appear throughout: COM number 1000, TCP port 65535, a 120000 ms connect
    // timeout and an 86400 update rate. The device holds an empty group followed by one group that
    // gets every tag.
    auto* com = new CChannelInfo(nullptr);
    com->TypeProtocol = 1;
    com->Init();
    auto* comPort = dynamic_cast<CPortIO_Data_COM*>(com->PortInfo.get());
    comPort->ComNo = 1000;
    comPort->BaudRate = 115200;
    comPort->Parity = 4;
    comPort->RtsControl = 2;
    comPort->DtrControl = 2;
    root.AppendChild(com);

    auto* tcp = new CChannelInfo(nullptr);
    tcp->SetParent(&root);
    CChannelData(tcp).Set_Name(L"Сеть");
    tcp->TypeChannel = CChannelInfo::CHANNEL_TCP;
    tcp->TypeProtocol = 2;
    tcp->Init();
    auto* tcpPort = dynamic_cast<CPortIO_Data_TCP*>(tcp->PortInfo.get());
    CPortIO_Data_TCP::GetIPfromString_t(L"10.20.30.254", &tcpPort->IP);
    tcpPort->IP_Port = 65535;
    tcpPort->TimeoutConnect = 120000;
    root.AppendChild(tcp);

    auto* device = new CDeviceInfo(nullptr);
    device->bEmulation = true;
    tcp->AppendChild(device);
    auto* empty = new CGroupInfo(nullptr);
    empty->MU_UpdateRate = 1;
    empty->UpdateRate = 86400;
    device->AppendChild(empty);
    auto* group = new CGroupInfo(nullptr);
    group->SetParent(device);
    CGroupData(group).Set_Name(L"Все");
    device->AppendChild(group);

    // Every register type from discrete inputs to holding registers is used. Only the two register
    // kinds go through all value types; the others use value type 0. Transformations are tried
    // only for register types with value types up to MB_HIGH_BYTE, and all three emulations are
    // tried for each. count gives each tag a unique name and address: T1, T2, and so on.
    int count = 0;
    for (int reg = MB_DISCRETE_INPUT; reg <= MB_HOLDING_REGISTER; ++reg) {
        bool registers = reg == MB_INPUT_REGISTER || reg == MB_HOLDING_REGISTER;
        for (int val = 0; val <= (registers ? int(MB_BIT15) : 0); ++val) {
            for (int tt = 0; tt <= (registers && val <= MB_HIGH_BYTE ? 2 : 0); ++tt) {
                for (int et = 0; et <= 2; ++et) {
                    auto* tag = new CDATagInfo(nullptr);
                    tag->SetParent(group);
                    CDATagData(tag).Set_Name("T" + std::to_string(++count));
                    tag->RegType = en_ModbusRegType(reg);
                    tag->Addr = static_cast<std::uint16_t>(count);
                    tag->RegsInSegment = static_cast<std::uint16_t>(count % 100);
                    tag->SegmentPos = static_cast<std::uint16_t>(count % 100 / 2);
                    // bRead alternates with count. bWrite and bWriteGroup are set only on coils
                    // and holding registers, from count modulo 3 and 5, so many flag combinations
                    // occur.
                    tag->bRead = count % 2;
                    if (reg == MB_COIL || reg == MB_HOLDING_REGISTER) {
                        tag->bWrite = count % 3;
                        tag->bWriteGroup = count % 5;
                    }
                    tag->ValType = en_ModbusValType(val);
                    int regs = ModbusTypes::GetRegsCount(tag->ValType);
                    // Register value types up to MB_INT32 cycle through the byte orders their size
                    // allows: 2 for one-register types and 4 otherwise. For example, count 7 with
                    // a two-register type gives order 3. Other register value types use 0, and
                    // discrete inputs and coils use 2.
                    tag->ByteOrder = registers && val <= MB_INT32 ? count % (regs == 1 ? 2 : 4) : registers ? 0 : 2;
                    tag->TransformType = en_TransformType(tt);
                    tag->Transform = CDATagInfo::New_Transform(tag->TransformType, nullptr);
                    if (auto* s = dynamic_cast<CTransform_LineScaleData*>(tag->Transform.get())) {
                        s->SrcMin = 1;
                        s->SrcMax = 200;
                        s->DstMin = -0.1f;
                        s->DstMax = 1234567.8f;
                    }
                    if (auto* f = dynamic_cast<CTransform_FactorData*>(tag->Transform.get()))
                        f->Factor = 0.1f;
                    tag->EmulType = en_EmulType(et);
                    tag->Emul = CDATagInfo::New_Emul(tag->EmulType, nullptr);
                    // The constant is 1 for boolean tags, 1234567.8 for value types up to
                    // MB_FLOAT64, and 200 for the rest.
                    if (auto* c = dynamic_cast<CEmulData_Const*>(tag->Emul.get()))
                        c->Const.dblVal = ModbusTypes::GetValueVT(tag->RegType, tag->ValType) == VT_BOOL ? 1
                                          : val <= MB_FLOAT64                                           ? 1234567.8
                                                                                                        : 200;
                    if (auto* s = dynamic_cast<CEmulData_Sin*>(tag->Emul.get()))
                        s->Period = 7;
                    ASSERT_TRUE(group->AppendChild(tag));
                }
            }
        }
    }
}

TEST(CsvGolden, WriteReadWriteIsStableForEveryKind)
{
    CTreeItemRoot built;
    BuildEveryKindTree(built);
    TempDir dir;
    // For each format the tree is exported, loaded, compared by dump, then exported again and
    // compared byte for byte with the first export. This checks that write, read and write are
    // stable, without a fixed expected file.
    for (bool csvMode : {true, false}) {
        std::string first = dir.File(csvMode ? "first.csv" : "first.cfg");
        std::string second = dir.File(csvMode ? "second.csv" : "second.cfg");
        ASSERT_TRUE(CCsvLoader(&built).Export(first, csvMode));
        CTreeItemRoot loaded;
        ASSERT_TRUE(CCsvLoader(&loaded).Load(first, csvMode));
        EXPECT_EQ(Dump(loaded), Dump(built));
        ASSERT_TRUE(CCsvLoader(&loaded).Export(second, csvMode));
        EXPECT_EQ(ReadBytes(second), ReadBytes(first));
    }
}

// Transformation parameters as a person may leave or enter them, for a tag
// whose register and value type are set.
struct TransformSetup {
    en_TransformType kind;
    std::function<void(CDATagInfo&)> set;
};

void SetScale(CDATagInfo& tag, std::wstring const& srcMin, std::wstring const& srcMax, std::wstring const& dstMin,
              std::wstring const& dstMax)
{
    auto* scale = dynamic_cast<CTransform_LineScaleData*>(tag.Transform.get());
    ASSERT_NE(scale, nullptr);
    ASSERT_TRUE(scale->Set_SrcMin(srcMin) && scale->Set_SrcMax(srcMax));
    ASSERT_TRUE(scale->Set_DstMin(dstMin) && scale->Set_DstMax(dstMax));
}

void SetFactor(CDATagInfo& tag, std::wstring const& text)
{
    auto* factor = dynamic_cast<CTransform_FactorData*>(tag.Transform.get());
    ASSERT_NE(factor, nullptr);
    ASSERT_TRUE(factor->Set_Factor(text));
}

// The outermost limit of the tag's type that a float source limit holds.
std::wstring TypeLimit(CDATagInfo const& tag, bool maximum)
{
    // An integer type limit may not be exactly representable as a float. VT_I4's maximum
    // 2147483647 rounds up to 2147483648.0f, beyond the type, so nextafter steps toward zero to
    // 2147483520. The minimum -2147483648 is exact and is kept.
    unsigned short const vt = ModbusTypes::GetValueVT(tag.RegType, tag.ValType);
    auto const limit = static_cast<double>(maximum ? RangeValidate::GetTypeMax(vt) : RangeValidate::GetTypeMin(vt));
    auto stored = static_cast<float>(limit);
    if (maximum ? stored > limit : stored < limit)
        stored = std::nextafter(stored, 0.0f);
    std::wostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(0) << stored; // an integer
    return text.str();
}

// Every entry is applied to each register, value type and byte order combination. Entries with an
// empty lambda keep the defaults of the chosen transformation.
const TransformSetup kTransformSetups[] = {
    {TRANSFORM_NONE, [](CDATagInfo&) {}},
    {TRANSFORM_LINE_SCALE, [](CDATagInfo&) {}}, // the defaults
    {TRANSFORM_LINE_SCALE, [](CDATagInfo& tag) { SetScale(tag, L"0", L"1", L"-5", L"50.5"); }},
    {TRANSFORM_LINE_SCALE,
     [](CDATagInfo& tag) { SetScale(tag, TypeLimit(tag, false), TypeLimit(tag, true), L"-0.1", L"1234567.8"); }},
    {TRANSFORM_LINE_SCALE, // set for another value type, which then changes back
     [](CDATagInfo& tag) {
         en_ModbusValType const valType = tag.ValType;
         CDATagData data(&tag);
         ASSERT_TRUE(data.Set_ValType(g_wszModbusValType[MB_UINT16]));
         SetScale(tag, L"100", L"60000", L"0", L"1");
         ASSERT_TRUE(data.Set_ValType(g_wszModbusValType[valType]));
     }},
    {TRANSFORM_FACTOR, [](CDATagInfo&) {}},
    {TRANSFORM_FACTOR, [](CDATagInfo& tag) { SetFactor(tag, L"0.1"); }},
    {TRANSFORM_FACTOR, [](CDATagInfo& tag) { SetFactor(tag, L"-100000"); }},
    {TRANSFORM_FACTOR, [](CDATagInfo& tag) { SetFactor(tag, L"1e-05"); }},
};

// A tag set up through the settings adapters the way a person would: the
// byte order is chosen while the tag still has its default value type.
void AddTagThroughSetters(CGroupInfo& group, int number, int regType, int valType, int byteOrder,
                          TransformSetup const& transform, int emulation)
{
    // Setter order follows the dialog. Set_TransformType only records the kind, and ResetTransform
    // then creates the matching object before transform.set edits it. The emulation object is
    // created from EmulType, and a constant gets the tag's variant type before Set_Const reads
    // "1".
    auto* tag = new CDATagInfo(nullptr);
    tag->SetParent(&group);
    CDATagData data(tag);
    ASSERT_TRUE(data.Set_Name("T" + std::to_string(number)));
    ASSERT_TRUE(data.Set_RegType(g_wszModbusRegType[regType]));
    ASSERT_TRUE(data.Set_Addr(std::to_wstring(number)));
    // byteOrder 0 to 3 picks an entry of the MB_FLOAT32 byte-order table, chosen while the tag
    // still has its default value type.
    ASSERT_TRUE(data.Set_ByteOrder(ByteOrderTable(MB_FLOAT32)[byteOrder]));
    ASSERT_TRUE(data.Set_ValType(g_wszModbusValType[valType]));
    ASSERT_TRUE(data.Set_TransformType(g_wszTransformType[transform.kind]));
    tag->ResetTransform();
    transform.set(*tag);
    ASSERT_TRUE(data.Set_EmulType(g_wszEmulType[emulation]));
    tag->Emul = CDATagInfo::New_Emul(tag->EmulType, nullptr);
    if (auto* constant = dynamic_cast<CEmulData_Const*>(tag->Emul.get())) {
        constant->Const.vt = ModbusTypes::GetValueVT(tag->RegType, tag->ValType);
        ASSERT_TRUE(constant->Set_Const(L"1"));
    }
    if (auto* sine = dynamic_cast<CEmulData_Sin*>(tag->Emul.get())) {
        ASSERT_TRUE(sine->Set_Period(L"7"));
    }
    ASSERT_TRUE(group.AppendChild(tag));
}

// Display rows of every tag in the group's iteration order. Comparing them compares the settings
// as the adapters show them.
std::vector<StrProps> TagRows(CItem const& group)
{
    std::vector<StrProps> rows;
    for (auto const& [name, tag] : group)
        rows.push_back(CDATagData(dynamic_cast<CDATagInfo*>(tag)).GetStrProps());
    return rows;
}

// Exports to a wide stream and converts it to UTF-8, which is the form LoadContent reads.
// const_cast is needed because CCsvLoader takes a non-const root.
std::string ExportUtf8(CTreeItemRoot const& root)
{
    std::wostringstream out;
    EXPECT_TRUE(CCsvLoader(const_cast<CTreeItemRoot*>(&root)).Export(out));
    return DataConversion::wstringtoUTF8(out.str());
}

TEST(CsvGolden, EveryTreeBuiltThroughTheSettersReadsBackUnchanged)
{
    CTreeItemRoot built;
    auto* channel = new CChannelInfo(nullptr);
    channel->Init();
    built.AppendChild(channel);
    auto* device = new CDeviceInfo(nullptr);
    channel->AppendChild(device);
    auto* group = new CGroupInfo(nullptr);
    device->AppendChild(group);
    int number = 0;
    // A failed ASSERT inside AddTagThroughSetters returns only from that helper, so the loops go
    // on with the next combination.
    for (int reg = MB_DISCRETE_INPUT; reg <= MB_HOLDING_REGISTER; ++reg)
        for (int val = MB_FLOAT32; val <= MB_BIT15; ++val)
            for (int order = 0; order < 4; ++order)
                for (TransformSetup const& transform : kTransformSetups)
                    for (int emulation = EMUL_CONST; emulation <= EMUL_SIN; ++emulation)
                        AddTagThroughSetters(*group, ++number, reg, val, order, transform, emulation);

    std::string const written = ExportUtf8(built);
    CTreeItemRoot loaded;
    // The text is read back as a plain table, and exactly one channel is expected. loadedGroup is
    // reached by taking the first child at the channel, device and group levels.
    ASSERT_TRUE(CCsvLoader(&loaded).LoadContent(written, true));
    ASSERT_EQ(loaded.size(), 1);
    CItem const& loadedGroup = *loaded.begin()->second->begin()->second->begin()->second;
    // Matching display rows show each setting survived, and a second export equal to the first
    // shows the written text is stable.
    EXPECT_EQ(TagRows(loadedGroup), TagRows(*group));
    EXPECT_EQ(ExportUtf8(loaded), written);
}

} // namespace
