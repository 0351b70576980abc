// The payload builders against the server's own parsing: every field list
// must be accepted by CItemPayload and the Apply functions and give a runtime
// node with the same settings.
#include "itempayloads.h"

#include "channel.h"
#include "configtext.h"
#include "csvimporter.h"
#include "datag.h"
#include "device.h"
#include "group.h"
#include "itembuilder.h"
#include "loader.h"
#include "serializedata.h"
#include "support/source_limit_ends.h"
#include "tagsettingtexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds the text the server gets, "Parent;" then the kind number and the fields, and checks its
// field count is valid for that kind.
CItemPayload Payload(enItemType kind, std::vector<std::string> const& fields)
{
    std::string text = "Parent;" + std::to_string(kind);
    for (auto const& field : fields)
        text += ";" + field;
    CItemPayload payload(text);
    EXPECT_TRUE(HasFieldCountOf(payload, kind)) << text;
    return payload;
}

template <class Node>
void Rename(Node& node, std::string const& name)
{
    // An ASSERT inside a void helper returns only from the helper; the test goes on after a failed
    // rename.
    ASSERT_TRUE(node.Rename(name));
}

// ------------------------------------------------------------------ channels

struct ChannelCase {
    const char* name;
    std::function<void(CChannelInfo&)> set;
};

void ExpectSamePort(CPortIOInfo const* sent, CPortIOInfo const* applied)
{
    // The kind of port that was sent decides which fields are compared, and the applied port must
    // be of the same kind.
    auto const* serial = dynamic_cast<CPortIO_COMInfo const*>(sent);
    auto const* tcp = dynamic_cast<CPortIO_TCPInfo const*>(sent);
    if (serial) {
        auto const* got = dynamic_cast<CPortIO_COMInfo const*>(applied);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->ComNo, serial->ComNo);
        EXPECT_EQ(got->BaudRate, serial->BaudRate);
        EXPECT_EQ(got->DataBits, serial->DataBits);
        EXPECT_EQ(got->StopBits, serial->StopBits);
        EXPECT_EQ(got->Parity, serial->Parity);
        EXPECT_EQ(got->bEcho, serial->bEcho);
        EXPECT_EQ(got->RtsControl, serial->RtsControl);
        EXPECT_EQ(got->DtrControl, serial->DtrControl);
    } else {
        ASSERT_NE(tcp, nullptr);
        auto const* got = dynamic_cast<CPortIO_TCPInfo const*>(applied);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->GetIpString(), tcp->GetIpString());
        EXPECT_EQ(got->IP_Port, tcp->IP_Port);
        EXPECT_EQ(got->TimeoutConnect, tcp->TimeoutConnect);
    }
}

TEST(ItemPayloads, ChannelsRoundTripThroughTheServer)
{
    // Three cases: all defaults on a serial line, every serial field changed, and a TCP
    // connection.
    const ChannelCase cases[] = {
        {"defaults on a serial line", [](CChannelInfo&) {}},
        {"serial line, every field changed",
         [](CChannelInfo& channel) {
             channel.TypeProtocol = 1;
             channel.Timeout = 1500;
             channel.QuanRetry = 5;
             channel.TimeBusy = 20;
             // The cast to a reference throws if Init did not make PortInfo a serial port.
             auto& port = dynamic_cast<CPortIO_COMInfo&>(*channel.PortInfo);
             port.ComNo = 17;
             port.BaudRate = 19200;
             port.DataBits = 7;
             port.StopBits = 2;
             port.Parity = 2;
             port.bEcho = true;
             port.RtsControl = 3;
             port.DtrControl = 2;
         }},
        {"TCP connection",
         [](CChannelInfo& channel) {
             channel.TypeChannel = CChannelInfo::CHANNEL_TCP;
             channel.TypeProtocol = 2;
             // Init runs again after TypeChannel changes, so PortInfo is rebuilt as a TCP port
             // before the cast below.
             channel.Init();
             auto& port = dynamic_cast<CPortIO_TCPInfo&>(*channel.PortInfo);
             ASSERT_TRUE(port.Set_IP(L"10.0.59.200"));
             port.IP_Port = 1502;
             port.TimeoutConnect = 3000;
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CChannelInfo sent;
        // Init creates PortInfo before the case changes its fields.
        sent.Init();
        Rename(sent, "Линия 1");
        c.set(sent);
        CChannel applied;
        ASSERT_TRUE(ApplyChannel(Payload(ITEM_CHANNEL, ChannelPayload(sent)), applied));
        EXPECT_EQ(applied.GetName(), sent.GetName());
        EXPECT_EQ(applied.TypeChannel, sent.TypeChannel);
        EXPECT_EQ(applied.TypeProtocol, sent.TypeProtocol);
        EXPECT_EQ(applied.Timeout, sent.Timeout);
        EXPECT_EQ(applied.QuanRetry, sent.QuanRetry);
        EXPECT_EQ(applied.TimeBusy, sent.TimeBusy);
        ExpectSamePort(sent.PortInfo.get(), applied.PortInfo.get());
    }
}

// ------------------------------------------------------------------- devices

TEST(ItemPayloads, DeviceAddressesAndLimitsTravelAsDecimals)
{
    // 0 and 59 (";") could not travel as one character, 200 and 2000 not as one byte.
    const struct {
        int addr;
        bool exchange;
        bool emulation;
        int maxRegs;
        int maxDiscrets;
        int maxFragmentation;
    } cases[] = {
        {0, true, false, 125, 2000, 0},
        {59, false, true, 59, 59, 59},
        {200, true, true, 1, 1, 123},
        {255, false, false, 100, 2000, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.addr);
        CDeviceInfo sent;
        Rename(sent, "Насос");
        // The casts narrow to the field widths; every value in the cases fits.
        sent.Addr = static_cast<std::uint8_t>(c.addr);
        sent.bExchange = c.exchange;
        sent.bEmulation = c.emulation;
        sent.MaxRegsInReqv = static_cast<std::uint8_t>(c.maxRegs);
        sent.MaxDiscretsInReqv = static_cast<std::uint16_t>(c.maxDiscrets);
        sent.MaxFragmentation = static_cast<std::uint8_t>(c.maxFragmentation);
        CDevice applied;
        ASSERT_TRUE(ApplyDevice(Payload(ITEM_DEVICE, DevicePayload(sent)), applied));
        EXPECT_EQ(applied.GetName(), sent.GetName());
        EXPECT_EQ(applied.Addr, sent.Addr);
        EXPECT_EQ(applied.bExchange, sent.bExchange);
        EXPECT_EQ(applied.bEmulation, sent.bEmulation);
        EXPECT_EQ(applied.MaxRegsInReqv, sent.MaxRegsInReqv);
        EXPECT_EQ(applied.MaxDiscretsInReqv, sent.MaxDiscretsInReqv);
        EXPECT_EQ(applied.MaxFragmentation, sent.MaxFragmentation);
    }
}

// -------------------------------------------------------------------- groups

TEST(ItemPayloads, GroupsKeepRateAndUnit)
{
    // The rates include one day in seconds and in hours, and a rate of 0.
    const struct {
        std::uint64_t rate;
        std::uint32_t unit;
    } cases[] = {{5000, CGroupInfo::UNIT_MS}, {86400, CGroupInfo::UNIT_S}, {90, CGroupInfo::UNIT_MIN},
                 {24, CGroupInfo::UNIT_H}, {0, CGroupInfo::UNIT_MS}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.rate);
        CGroupInfo sent;
        Rename(sent, "Fast");
        sent.UpdateRate = c.rate;
        sent.MU_UpdateRate = c.unit;
        CGroup applied;
        ASSERT_TRUE(ApplyGroup(Payload(ITEM_GROUP, GroupPayload(sent)), applied));
        EXPECT_EQ(applied.GetName(), sent.GetName());
        EXPECT_EQ(applied.UpdateRate, sent.UpdateRate);
        EXPECT_EQ(applied.MU_UpdateRate, sent.MU_UpdateRate);
    }
}

// ---------------------------------------------------------------------- tags

struct TagCase {
    const char* name;
    std::function<void(CDATagInfo&)> set;
    // valType, byteOrder and transformType are the values expected after applying, which can
    // differ from what the case sets.
    en_ModbusValType valType;      // as the server keeps it
    std::uint8_t byteOrder;
    en_TransformType transformType; // as the configuration file keeps it
};

void SetTransform(CDATagInfo& tag, en_TransformType type)
{
    // The kind and the Transform object are set together; the helpers below cast the object to the
    // concrete kind and throw if the two disagree.
    tag.TransformType = type;
    tag.Transform = CDATagInfo::New_Transform(type, nullptr);
}

void SetEmul(CDATagInfo& tag, en_EmulType type)
{
    tag.EmulType = type;
    tag.Emul = CDATagInfo::New_Emul(type, nullptr);
}

void SetFactor(CDATagInfo& tag, float factor)
{
    SetTransform(tag, TRANSFORM_FACTOR);
    dynamic_cast<CTransform_FactorData&>(*tag.Transform).Factor = factor;
}

void SetScale(CDATagInfo& tag, float srcMin, float srcMax, float dstMin, float dstMax)
{
    SetTransform(tag, TRANSFORM_LINE_SCALE);
    auto& scale = dynamic_cast<CTransform_LineScaleData&>(*tag.Transform);
    scale.SrcMin = srcMin;
    scale.SrcMax = srcMax;
    scale.DstMin = dstMin;
    scale.DstMax = dstMax;
}

void SetConstant(CDATagInfo& tag, double value)
{
    SetEmul(tag, EMUL_CONST);
    dynamic_cast<CEmulData_Const&>(*tag.Emul).Const.dblVal = value;
}

void SetSine(CDATagInfo& tag, std::uint32_t period)
{
    SetEmul(tag, EMUL_SIN);
    dynamic_cast<CEmulData_Sin&>(*tag.Emul).Period = period;
}

// A channel, device and group before a tag row.
const std::string kOneTagTable =
    "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n;E;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;502;1000\n"
    "DEVICE;1;2;3;4;5;6;7\n;D;1;Да;125;2000;0;Да\nGROUP;1;2;3\n;G;100;мс\n"
    "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";

// The first tag of a tree read from kOneTagTable; null without one.
CDATagInfo const* OnlyTag(CItem const& root)
{
    CItem const* node = &root;
    // Takes the first child on each level until it reaches a tag, or returns null when a node has
    // no children first.
    while (node != nullptr && node->GetType() != ITEM_TAG)
        node = node->empty() ? nullptr : node->begin()->second;
    return dynamic_cast<CDATagInfo const*>(node);
}

// A holding-register tag "T" at 1 with these value type, kinds and
// settings texts (the transformation's four, then the emulation's).
struct HoldingTagSettings {
    en_ModbusValType valType;
    en_TransformType transform;
    std::vector<std::string> texts;
    en_EmulType emulation;

    // The TAG row of the configuration table.
    std::string Row() const
    {
        // Fixed part: name T, holding register, address 1, then the value type's text, the first
        // byte order offered for it, and the transformation's text.
        std::string row = ";T;Выходной регистр;1;0;0;Да;Да;Одиночная;" + EncodeUtf8(g_wszModbusValType[valType]) +
            ";" + EncodeUtf8(ByteOrderTable(valType).front()) + ";" + EncodeUtf8(g_wszTransformType[transform]);
        for (size_t index = 0; index < texts.size(); ++index)
            row += ";" + (index == 4 ? EncodeUtf8(g_wszEmulType[emulation]) + ";" : "") + texts[index];
        return row;
    }

    // The fields of the addNode payload after its parent and kind.
    std::vector<std::string> Fields() const
    {
        const std::string transformKind = std::to_string(transform);
        const std::string emulationKind = std::to_string(emulation);
        // Each kind appears twice in a row, transformation then emulation; 14 fields plus 5 texts
        // plus parent and kind give the 21-field payload.
        std::vector<std::string> fields = {"T", "3", "1", std::to_string(valType), "0", "1", "1", "0", "0", "0",
                                           transformKind, transformKind, emulationKind, emulationKind};
        fields.insert(fields.end(), texts.begin(), texts.end());
        return fields;
    }
};

void ExpectSameSettingTexts(CDATagInfo const& actual, CDATagInfo const& expected)
{
    // Settings are compared as the texts SettingTextsOf writes, so two floats match when they are
    // written the same.
    TagSettingTexts const got = SettingTextsOf(actual);
    TagSettingTexts const want = SettingTextsOf(expected);
    EXPECT_EQ(got.transform, want.transform);
    EXPECT_EQ(got.emulation, want.emulation);
}

void ExpectSameSettings(CDATagInfo const& actual, CDATagInfo const& expected)
{
    EXPECT_EQ(actual.TransformType, expected.TransformType);
    EXPECT_EQ(actual.EmulType, expected.EmulType);
    ExpectSameSettingTexts(actual, expected);
}

TEST(ItemPayloads, TagsOfEveryRegisterKindRoundTripThroughTheServer)
{
    // Byte types, bits and coils come back with kNoByteOrder, a bit loses its transformation, and
    // a discrete input comes back as MB_BOOL with no transformation.
    const TagCase cases[] = {
        {"input register, defaults", [](CDATagInfo&) {}, MB_FLOAT32, 2, TRANSFORM_NONE},
        {"input register, constant", [](CDATagInfo& tag) { SetConstant(tag, 42.5); }, MB_FLOAT32, 2,
         TRANSFORM_NONE},
        {"holding Int16 scaled, random",
         [](CDATagInfo& tag) {
             tag.RegType = MB_HOLDING_REGISTER;
             tag.ValType = MB_INT16;
             tag.ByteOrder = 1;
             tag.bWriteGroup = false;
             SetScale(tag, -100.0f, 100.0f, 0.0f, 0.5f);
             SetEmul(tag, EMUL_RANDOM);
         },
         MB_INT16, 1, TRANSFORM_LINE_SCALE},
        {"input Float64 with a factor, sine",
         [](CDATagInfo& tag) {
             tag.ValType = MB_FLOAT64;
             tag.ByteOrder = 3;
             tag.RegsInSegment = 123;
             tag.SegmentPos = 120;
             SetFactor(tag, 0.25f);
             SetSine(tag, 7);
         },
         MB_FLOAT64, 3, TRANSFORM_FACTOR},
        {"holding low byte keeps its factor",
         [](CDATagInfo& tag) {
             tag.RegType = MB_HOLDING_REGISTER;
             tag.ValType = MB_LOW_BYTE;
             tag.ByteOrder = 0;
             SetFactor(tag, -2.5f);
         },
         MB_LOW_BYTE, CDATagInfo::kNoByteOrder, TRANSFORM_FACTOR},
        {"holding high byte keeps its factor",
         [](CDATagInfo& tag) {
             tag.RegType = MB_HOLDING_REGISTER;
             tag.ValType = MB_HIGH_BYTE;
             tag.ByteOrder = 1;
             SetTransform(tag, TRANSFORM_FACTOR);
         },
         MB_HIGH_BYTE, CDATagInfo::kNoByteOrder, TRANSFORM_FACTOR},
        {"bit of a register drops byte order and transformation",
         [](CDATagInfo& tag) {
             tag.ValType = static_cast<en_ModbusValType>(MB_BIT0 + 14);
             tag.ByteOrder = 2;
             SetTransform(tag, TRANSFORM_LINE_SCALE);
         },
         static_cast<en_ModbusValType>(MB_BIT0 + 14), CDATagInfo::kNoByteOrder, TRANSFORM_NONE},
        {"coil stored as Boolean",
         [](CDATagInfo& tag) {
             tag.RegType = MB_COIL;
             tag.ValType = MB_BOOL;
             tag.ByteOrder = CDATagInfo::kNoByteOrder;
             tag.bWrite = false;
             tag.RegsInSegment = 2000;
             tag.SegmentPos = 2000;
         },
         MB_BOOL, CDATagInfo::kNoByteOrder, TRANSFORM_NONE},
        {"discrete input as loaded, with a stray transformation",
         [](CDATagInfo& tag) {
             tag.RegType = MB_DISCRETE_INPUT;
             tag.Addr = 65535;
             tag.bRead = false;
             SetTransform(tag, TRANSFORM_FACTOR);
         },
         MB_BOOL, CDATagInfo::kNoByteOrder, TRANSFORM_NONE},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CDATagInfo sent;
        Rename(sent, "Уровень");
        // The address is set before the case runs, so a case can still change it, as the discrete
        // input does with 65535.
        sent.Addr = 10;
        c.set(sent);
        CDATag applied;
        ASSERT_TRUE(ApplyTag(Payload(ITEM_TAG, TagPayload(sent)), applied));
        EXPECT_EQ(applied.GetName(), sent.GetName());
        EXPECT_EQ(applied.RegType, sent.RegType);
        EXPECT_EQ(applied.ConfiguredAddr(), sent.Addr);
        EXPECT_EQ(applied.ValType, c.valType);
        EXPECT_EQ(applied.ByteOrder, c.byteOrder);
        EXPECT_EQ(applied.bRead, sent.bRead);
        EXPECT_EQ(applied.bWrite, sent.bWrite);
        EXPECT_EQ(applied.bWriteGroup, sent.bWriteGroup);
        EXPECT_EQ(applied.RegsInSegment, sent.RegsInSegment);
        EXPECT_EQ(applied.SegmentPos, sent.SegmentPos);
        EXPECT_EQ(applied.TransformType, c.transformType);
        EXPECT_EQ(applied.HasTransformation(), c.transformType != TRANSFORM_NONE);
        EXPECT_EQ(applied.EmulType, sent.EmulType);
        // The applied tag has an emulation object even when the default emulation was sent.
        EXPECT_NE(applied.Emul, nullptr);
        ExpectSameSettingTexts(applied, sent);
    }
}

// The settings texts of a tag, given once, read by the server's table loader
// from a TAG row and by ApplyTag from a payload of 21 fields: both take or
// refuse them alike, and give the same settings.
TEST(ItemPayloads, SettingTextsReadAlikeFromTheTableAndFromThePayload)
{
    struct Case {
        const char* name;
        en_ModbusValType valType;
        en_TransformType transform;
        std::array<const char*, 4> transformTexts;
        en_EmulType emulation;
        const char* emulationText;
        bool accepted;
    } const cases[] = {
        {"factor", MB_UINT16, TRANSFORM_FACTOR, {"0.25", "", "", ""}, EMUL_CONST, "0", true},
        {"factor ignores the texts after it", MB_UINT16, TRANSFORM_FACTOR, {"0.5", "x", "y", "z"}, EMUL_CONST, "0",
         true},
        {"factor that is no number", MB_UINT16, TRANSFORM_FACTOR, {"abc", "", "", ""}, EMUL_CONST, "0", false},
        {"factor out of range", MB_UINT16, TRANSFORM_FACTOR, {"1e6", "", "", ""}, EMUL_CONST, "0", false},
        {"linear scale", MB_UINT16, TRANSFORM_LINE_SCALE, {"0", "1000", "0", "100"}, EMUL_CONST, "0", true},
        {"linear scale past a byte's range", MB_LOW_BYTE, TRANSFORM_LINE_SCALE, {"0", "1000", "0", "100"},
         EMUL_CONST, "0", false},
        {"linear scale from a single value", MB_INT16, TRANSFORM_LINE_SCALE, {"5", "5", "0", "1"}, EMUL_CONST, "0",
         false},
        {"no transformation ignores its texts", MB_UINT16, TRANSFORM_NONE, {"abc", "", "", ""}, EMUL_CONST, "1",
         true},
        {"constant", MB_FLOAT32, TRANSFORM_NONE, {}, EMUL_CONST, "42.5", true},
        {"constant beyond a signed 16-bit value", MB_INT16, TRANSFORM_NONE, {}, EMUL_CONST, "70000", false},
        {"negative constant of an unsigned value", MB_UINT16, TRANSFORM_NONE, {}, EMUL_CONST, "-1", false},
        {"sine", MB_FLOAT32, TRANSFORM_NONE, {}, EMUL_SIN, "60", true},
        {"sine too slow", MB_FLOAT32, TRANSFORM_NONE, {}, EMUL_SIN, "61", false},
        {"random number", MB_FLOAT32, TRANSFORM_NONE, {}, EMUL_RANDOM, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldingTagSettings settings{c.valType, c.transform, {}, c.emulation};
        for (const char* text : c.transformTexts)
            settings.texts.push_back(text ? text : "");
        settings.texts.push_back(c.emulationText);

        CTreeItemRoot loaded;
        // The same row goes through the server's table loader and, as payload fields, through
        // ApplyTag; both must accept it or both refuse it.
        const bool read = CServerLoader(&loaded).LoadContent(kOneTagTable + settings.Row() + "\n", true);
        EXPECT_EQ(read, c.accepted);

        CDATag applied;
        const bool taken = ApplyTag(Payload(ITEM_TAG, settings.Fields()), applied);
        EXPECT_EQ(taken, c.accepted);
        // The settings are compared only when both readers took the tag.
        if (read && taken) {
            CDATagInfo const* tag = OnlyTag(loaded);
            ASSERT_NE(tag, nullptr);
            ExpectSameSettings(applied, *tag);
        }
    }
}

std::string ExportedTable(CTreeItemRoot& root)
{
    // Export writes wide text, which is encoded as UTF-8 so it can be loaded again.
    std::wostringstream out;
    EXPECT_TRUE(CCsvLoader(&root).Export(out));
    return EncodeUtf8(out.str());
}

// The source limits of a linear scale are the value type's least and
// greatest values, read as the floats they are stored as: the table
// readers and addNode take both ends alike and refuse the next float
// beyond either, and what they take is written and read again unchanged.
TEST(ItemPayloads, SourceLimitsTakeTheWholeRangeOfEveryValueTypeEverywhere)
{
    // kSourceLimitEnds gives, for each value type, texts for its least and greatest values and for
    // the next float beyond each.
    for (const SourceLimitEnds& ends : kSourceLimitEnds) {
        struct {
            const char* srcMin;
            const char* srcMax;
            bool accepted;
        } const limits[] = {
            {ends.least, ends.greatest, true},
            {ends.belowLeast, ends.greatest, false},
            {ends.least, ends.aboveGreatest, false},
        };
        for (const auto& limit : limits) {
            SCOPED_TRACE(EncodeUtf8(g_wszModbusValType[ends.valType]) + " " + limit.srcMin + ".." + limit.srcMax);
            const HoldingTagSettings settings{
                ends.valType, TRANSFORM_LINE_SCALE, {limit.srcMin, limit.srcMax, "0", "100", ""}, EMUL_RANDOM};
            const std::string table = kOneTagTable + settings.Row() + "\n";
            CTreeItemRoot configured;
            EXPECT_EQ(CCsvLoader(&configured).LoadContent(table, true), limit.accepted);
            CTreeItemRoot served;
            EXPECT_EQ(CServerLoader(&served).LoadContent(table, true), limit.accepted);
            CDATag applied;
            EXPECT_EQ(ApplyTag(Payload(ITEM_TAG, settings.Fields()), applied), limit.accepted);
            if (!limit.accepted)
                continue;

            ExpectSameSettings(applied, *OnlyTag(configured));
            ExpectSameSettings(*OnlyTag(served), *OnlyTag(configured));
            // The table written from the tree must load again and export to the same bytes, so the
            // limits survive a write and a read.
            const std::string written = ExportedTable(configured);
            CTreeItemRoot again;
            ASSERT_TRUE(CCsvLoader(&again).LoadContent(written, true));
            EXPECT_EQ(ExportedTable(again), written);
            CTreeItemRoot servedAgain;
            ASSERT_TRUE(CServerLoader(&servedAgain).LoadContent(written, true));
            ExpectSameSettings(*OnlyTag(servedAgain), *OnlyTag(configured));
        }
    }
}

// The tag "T" at holding register 10, as an edit finds it.
void MakeHoldingTag(CDATagInfo& tag, en_ModbusValType valType, std::uint8_t byteOrder)
{
    Rename(tag, "T");
    tag.Addr = 10;
    tag.RegType = MB_HOLDING_REGISTER;
    tag.ValType = valType;
    tag.ByteOrder = byteOrder;
}

// A payload of 16 fields carries the kinds alone: an edit keeps the tag's
// settings of a kind that stays, and a changed kind or an addition takes the
// defaults.
TEST(ItemPayloads, KindsAloneKeepTheSettingsOfKindsThatStay)
{
    CDATagInfo edited;
    MakeHoldingTag(edited, MB_UINT16, 1);
    SetFactor(edited, 0.5f);
    SetConstant(edited, 42.5);
    const struct {
        const char* name;
        std::function<void(CDATagInfo&)> change;
        bool edit;
        std::function<void(CDATagInfo&)> expected;
    } cases[] = {
        {"the write flag", [](CDATagInfo& tag) { tag.bWrite = false; }, true, [](CDATagInfo&) {}},
        {"a scale for the factor", [](CDATagInfo& tag) { SetTransform(tag, TRANSFORM_LINE_SCALE); }, true,
         [](CDATagInfo& tag) { SetScale(tag, 0.0f, 1000.0f, 0.0f, 1000.0f); }},
        {"a sine for the constant", [](CDATagInfo& tag) { SetEmul(tag, EMUL_SIN); }, true,
         [](CDATagInfo& tag) { SetSine(tag, 1); }},
        {"a byte's scale fits the byte", [](CDATagInfo& tag) {
             tag.ValType = MB_LOW_BYTE;
             SetTransform(tag, TRANSFORM_LINE_SCALE);
         }, true, [](CDATagInfo& tag) { SetScale(tag, 0.0f, 255.0f, 0.0f, 1000.0f); }},
        {"an addition", [](CDATagInfo&) {}, false, [](CDATagInfo& tag) {
             SetFactor(tag, 1.0f);
             SetConstant(tag, 0.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDATagInfo sent(&edited);
        c.change(sent);
        std::vector<std::string> kindsAlone = TagPayload(sent);
        // Dropping the last five fields, the four transformation texts and the emulation text,
        // leaves the 16-field form that carries the kinds alone.
        kindsAlone.resize(kindsAlone.size() - 5);
        CDATag applied;
        // For an edit the tag being edited is passed, so the kinds it keeps take their settings
        // from it; an addition passes null and gets the defaults.
        ASSERT_TRUE(ApplyTag(Payload(ITEM_TAG, kindsAlone), applied, c.edit ? &edited : nullptr));
        CDATagInfo expected(&sent);
        c.expected(expected);
        ExpectSameSettings(applied, expected);
    }
}

// A kept constant is read as the table reader reads it: within the range of
// the value type the edit gives the tag.
TEST(ItemPayloads, KindsAloneRefuseAKeptConstantTheNewValueTypeCannotHold)
{
    CDATagInfo edited;
    MakeHoldingTag(edited, MB_UINT32, 0);
    // 70000 fits the tag's UInt32 value type.
    SetConstant(edited, 70000.0);
    const struct {
        const char* name;
        en_ModbusValType valType;
        bool accepted;
    } cases[] = {{"Float32 holds it", MB_FLOAT32, true}, {"Int16 does not", MB_INT16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDATagInfo sent(&edited);
        // Only the value type changes: Float32 can hold 70000, while Int16, with a greatest value
        // of 32767, cannot.
        sent.ValType = c.valType;
        std::vector<std::string> kindsAlone = TagPayload(sent);
        kindsAlone.resize(kindsAlone.size() - 5);
        CDATag applied;
        EXPECT_EQ(ApplyTag(Payload(ITEM_TAG, kindsAlone), applied, &edited), c.accepted);
        if (c.accepted) {
            // The kept constant comes back written as "70000".
            EXPECT_EQ(SettingTextsOf(applied).emulation, L"70000");
        }
    }
}

// A tag whose registers run past the last protocol address (configured
// address - 1 + span > 65536) is refused by both table readers and by
// addNode/editNode; the model writes it, so the tables below come from it.
TEST(ItemPayloads, TagsRunningPastTheLastAddressAreRefusedEverywhere)
{
    struct Case {
        const char* name;
        en_ModbusRegType regType;
        en_ModbusValType valType;
        std::uint16_t addr;
        std::uint16_t segment;
        bool accepted;
    } const cases[] = {
        {"Float64 ends on the last register", MB_HOLDING_REGISTER, MB_FLOAT64, 65533, 0, true},
        {"Float64 one further", MB_HOLDING_REGISTER, MB_FLOAT64, 65534, 0, false},
        {"Float64 at the last address", MB_HOLDING_REGISTER, MB_FLOAT64, 65535, 0, false},
        {"Float32 on the last two registers", MB_INPUT_REGISTER, MB_FLOAT32, 65535, 0, true},
        {"UInt16 at the last address", MB_HOLDING_REGISTER, MB_UINT16, 65535, 0, true},
        {"high byte at the last address", MB_INPUT_REGISTER, MB_HIGH_BYTE, 65535, 0, true},
        {"coil at the last address", MB_COIL, MB_FLOAT64, 65535, 0, true},
        {"coil segment of 2000 at the last address", MB_COIL, MB_FLOAT32, 65535, 2000, false},
        {"coil segment of 2000 ending on the last coil", MB_COIL, MB_FLOAT32, 63537, 2000, true},
        {"coil segment of 2000 one further", MB_COIL, MB_FLOAT32, 63538, 2000, false},
        {"register segment of 123 ending on the last register", MB_INPUT_REGISTER, MB_UINT16, 65414, 123, true},
        {"register segment of 123 one further", MB_INPUT_REGISTER, MB_UINT16, 65415, 123, false},
        {"segment decides, not the value", MB_HOLDING_REGISTER, MB_FLOAT64, 65535, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTreeItemRoot written;
        auto* channel = new CChannelInfo(nullptr);
        channel->Init();
        // Each node is handed to its parent, which owns it from then on.
        written.AppendChild(channel);
        auto* device = new CDeviceInfo(nullptr);
        channel->AppendChild(device);
        auto* group = new CGroupInfo(nullptr);
        device->AppendChild(group);
        auto* tag = new CDATagInfo(nullptr);
        tag->RegType = c.regType;
        tag->ValType = c.valType;
        tag->ByteOrder = 0;
        tag->Addr = c.addr;
        tag->RegsInSegment = c.segment;
        group->AppendChild(tag);
        // The model's own check agrees with every reader.
        EXPECT_EQ(tag->FitsAddressSpace(), c.accepted);

        std::wostringstream table;
        ASSERT_TRUE(CCsvLoader(&written).Export(table));
        const std::string bytes = EncodeUtf8(table.str());
        CTreeItemRoot configurator;
        EXPECT_EQ(CCsvLoader(&configurator).LoadContent(bytes, true), c.accepted);
        CTreeItemRoot server;
        EXPECT_EQ(CServerLoader(&server).LoadContent(bytes, true), c.accepted);
        CDATag applied;
        // The payload is built from the same model tag, so addNode sees the values the table
        // carries.
        EXPECT_EQ(ApplyTag(Payload(ITEM_TAG, TagPayload(*tag)), applied), c.accepted);
    }
}

} // namespace
