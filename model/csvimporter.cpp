/*
 * Converts the channel, device, group and tag tree to a semicolon table and back. Each section
 * starts with a header row: a keyword in field 0, then numbered columns. Data rows have an empty
 * field 0 and describe one node each. Export walks root, channels, devices, groups and tags depth
 * first, writing a header before each node. Load decodes the bytes, splits them into rows and
 * feeds each row to Analyse in order. Shared state links the rows: Section holds the current
 * header, State is set to an error after a failed node, and CurChannel, CurDevice and CurGroup
 * hold the last accepted node of each level, which becomes the parent of the rows after it. Only
 * the first failure reason is kept, with its row. The hook methods at the end give the default
 * node creation, checks and notices.
 */
#include "csvimporter.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "channeldata.h"
#include "configsections.h"
#include "datagdata.h"
#include "devicedata.h"
#include "enumtables.h"
#include "groupdata.h"
#include "importexception.h"
#include "modbustypes.h"
#include "tagsettingtexts.h"
#include "treerules.h"

namespace {

struct Keyword {
    wchar_t const* text;
    std::uint8_t section;
    int columns;
};

// columns is the count WriteHeader numbers after the keyword. Example: GROUP gives "GROUP;1;2;3".
constexpr Keyword kKeywords[] = {
    {L"CHANNEL", CCsvLoader::SECTION_CHANNEL, 14},
    {L"GROUP", CCsvLoader::SECTION_GROUP, 3},
    {L"DEVICE", CCsvLoader::SECTION_DEVICE, 7},
    {L"TAG", CCsvLoader::SECTION_TAG, 17},
};

// Fields of a record, counted after field 0.
constexpr std::size_t kChannelCommonFields = 6;
// Field counts include the type-specific fields: a COM channel has 6 common and 8 port fields, 14
// in all; a TCP channel has 6 + 3 = 9.
constexpr std::size_t kChannelComFields = 14;
constexpr std::size_t kChannelTcpFields = 9;
constexpr std::size_t kDeviceFields = 7;
constexpr std::size_t kGroupFields = 3;
constexpr std::size_t kTagFields = 16;
// A tag has 16 fields; field 17 holds the emulation text and is required only for emulation types
// that use text.
constexpr std::size_t kTagFieldsWithValue = 17;

constexpr unsigned int kNameField = 1;
// TAG fields of the first transformation setting and of the emulation setting.
constexpr unsigned int kFirstTransformSetting = 12;
constexpr unsigned int kEmulationSetting = 17;
constexpr unsigned int kDuplicatePortField = 15;

// Only an exact match is a keyword. Anything else is SECTION_NONE, which Analyse reports as an
// unknown keyword.
std::uint8_t FindKeyword(std::wstring const& field)
{
    for (Keyword const& keyword : kKeywords)
        if (field == keyword.text)
            return keyword.section;
    return CCsvLoader::SECTION_NONE;
}

// Each section appears once in kKeywords, so exactly one header row is written.
void WriteHeader(std::wostream& out, std::uint8_t section)
{
    for (Keyword const& keyword : kKeywords) {
        if (keyword.section != section)
            continue;
        std::wstring row = keyword.text;
        for (int column = 1; column <= keyword.columns; ++column)
            row += L';' + std::to_wstring(column);
        out << row << L'\n';
    }
}

// Composes one data row: empty field 0, then ";" and each field.
class RowWriter
{
public:
    // Each field is preceded by ";", so field 0 stays empty and the reader takes the row as data,
    // not as a header.
    RowWriter& operator<<(std::wstring const& field)
    {
        m_row += L';';
        m_row += field;
        return *this;
    }
    RowWriter& operator<<(std::string const& utf8)
    {
        std::wstring wide;
        // Bytes that are not valid UTF-8 are written as U+FFFD.
        DecodeUtf8(utf8, wide);
        return *this << wide;
    }
    template <class Integer, class = std::enable_if_t<std::is_integral_v<Integer>>>
    RowWriter& operator<<(Integer value)
    {
        return *this << std::to_wstring(static_cast<unsigned long long>(value));
    }
    // The result is the stream's state after this row, so a failed stream stops Export.
    bool WriteTo(std::wostream& out)
    {
        m_row += L'\n';
        out << m_row;
        return static_cast<bool>(out);
    }

private:
    std::wstring m_row;
};

// "Строка <row>: <text>", the row counted from 0 as the table's rows are.
std::string RowText(std::uint64_t row, std::string const& text)
{
    // Row numbers count from 0, matching RowIndex.
    return "Строка " + std::to_string(row) + ": " + text;
}

std::string InvalidUtf8Text(std::uint64_t row)
{
    return RowText(row, "недопустимая последовательность байтов UTF-8.");
}

std::wstring YesNo(bool value)
{
    // Index 1 is the text for true and index 0 the text for false.
    return CCsvLoader::GetArrStr(g_wszYesNo, value ? 1 : 0);
}

template <class Number>
bool ReadsBackAs(std::string const& text, Number value)
{
    Number back{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
    // The whole text must parse, and it must convert back to exactly the same value.
    return error == std::errc() && end == text.data() + text.size() && back == value;
}

} // namespace

CCsvLoader::CCsvLoader(CTreeItemRoot* root, WarningCallback warning)
    : Root(root), Warning(std::move(warning))
{
}

// ---------------------------------------------------------------- writing

std::wstring CCsvLoader::GetArrStr(std::vector<std::wstring> const& table, int index)
{
    // An index outside the table gives empty text, not an exception.
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        return {};
    return table[static_cast<std::size_t>(index)];
}

std::wstring CCsvLoader::FormatReal(double value, bool singlePrecision)
{
    char buffer[64];
    std::string text;
    // The shortest precision that reads back exactly is used. Example: 0.1 as a double stops at 6
    // digits as "0.1", while 1.0/3 needs 17. If no precision matches, the 17-digit text stays.
    for (int precision = 6; precision <= 17; ++precision) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
        text.assign(buffer, result.ptr);
        // A float value is compared after converting to float, so 0.1f gives "0.1" and not the
        // digits of its double value.
        bool exact = singlePrecision ? ReadsBackAs(text, static_cast<float>(value)) : ReadsBackAs(text, value);
        if (exact)
            break;
    }
    return std::wstring(text.begin(), text.end());
}

bool CCsvLoader::Export(std::string const& path, bool csvMode) const
{
    std::wostringstream out;
    // The whole text is built in memory first, so a failed export writes nothing.
    if (!Export(out))
        return false;
    // csvMode writes a plain table, as an imported table is read. Otherwise the text is stored
    // scrambled as the configuration file.
    const SectionResult written = csvMode ? WriteTableText(path, out.str()) : WriteConfigText(path, out.str());
    return written == SectionResult::Ok;
}

bool CCsvLoader::Export(std::wostream& out) const
{
    if (!Root)
        return false;
    for (auto const& [channelKey, channelItem] : *Root) {
        // A CHANNEL header goes before every channel, and lower levels get one before every node
        // too. Each node is therefore read as the first after its header.
        WriteHeader(out, SECTION_CHANNEL);
        auto* channel = dynamic_cast<CChannelInfo const*>(channelItem);
        if (!ExportChannel(out, channel))
            return false;
        for (auto const& [deviceKey, deviceItem] : *channel) {
            WriteHeader(out, SECTION_DEVICE);
            auto* device = dynamic_cast<CDeviceInfo const*>(deviceItem);
            if (!ExportDevice(out, device))
                return false;
            for (auto const& [groupKey, groupItem] : *device) {
                WriteHeader(out, SECTION_GROUP);
                auto* group = dynamic_cast<CGroupInfo const*>(groupItem);
                if (!ExportGroup(out, group))
                    return false;
                // An empty group gets no TAG header.
                if (!group->empty())
                    WriteHeader(out, SECTION_TAG);
                for (auto const& [tagKey, tagItem] : *group)
                    if (!ExportDATag(out, dynamic_cast<CDATagInfo const*>(tagItem)))
                        return false;
            }
        }
    }
    return static_cast<bool>(out);
}

bool CCsvLoader::ExportChannel(std::wostream& out, CChannelInfo const* channel) const
{
    if (!channel)
        return false;
    RowWriter row;
    row << channel->GetName() << GetArrStr(CChannelData::m_wszTypeChannel, static_cast<int>(channel->TypeChannel))
        << GetArrStr(CChannelData::m_wszTypeProtocol, static_cast<int>(channel->TypeProtocol)) << channel->Timeout
        << channel->QuanRetry << channel->TimeBusy;
    // Only COM and TCP channels have a row layout; a channel of any other type stops the export.
    if (channel->TypeChannel == CChannelInfo::CHANNEL_COM) {
        auto* com = dynamic_cast<CPortIO_Data_COM const*>(channel->PortInfo.get());
        if (!com)
            return false;
        row << com->ComNo << com->BaudRate << com->DataBits << com->StopBits
            << GetArrStr(CPortIO_Data_COM::m_wszParity, com->Parity) << YesNo(com->bEcho)
            << GetArrStr(CPortIO_Data_COM::m_wszRtsControl, com->RtsControl)
            << GetArrStr(CPortIO_Data_COM::m_wszDtrControl, com->DtrControl);
    } else if (channel->TypeChannel == CChannelInfo::CHANNEL_TCP) {
        auto* tcp = dynamic_cast<CPortIO_Data_TCP const*>(channel->PortInfo.get());
        if (!tcp)
            return false;
        row << tcp->GetIpString() << tcp->IP_Port << tcp->TimeoutConnect;
    } else {
        return false;
    }
    return row.WriteTo(out);
}

bool CCsvLoader::ExportDevice(std::wostream& out, CDeviceInfo const* device) const
{
    if (!device)
        return false;
    RowWriter row;
    row << device->GetName() << device->Addr << YesNo(device->bEmulation) << device->MaxRegsInReqv
        << device->MaxDiscretsInReqv << device->MaxFragmentation << YesNo(device->bExchange);
    return row.WriteTo(out);
}

bool CCsvLoader::ExportGroup(std::wostream& out, CGroupInfo const* group) const
{
    if (!group)
        return false;
    RowWriter row;
    row << group->GetName() << group->UpdateRate
        << GetArrStr(CGroupData::m_wszMU_UpdateRate, static_cast<int>(group->MU_UpdateRate));
    return row.WriteTo(out);
}

bool CCsvLoader::ExportDATag(std::wostream& out, CDATagInfo const* tag) const
{
    if (!tag)
        return false;
    int const regType = tag->RegType;
    int const valType = tag->ValType;
    bool const writable = ModbusTypes::IsWritable(tag->RegType);
    bool const registers = ModbusTypes::IsRegister(tag->RegType);
    RowWriter row;
    row << tag->GetName() << GetArrStr(g_wszModbusRegType, regType) << tag->Addr << tag->RegsInSegment
        << tag->SegmentPos << YesNo(tag->bRead);
    // Fields a register type lacks are left empty but still written. This keeps every later field
    // at its fixed column, which AnalyseDATag expects when it skips them.
    row << (writable ? YesNo(tag->bWrite) : L"")
        << (writable ? GetArrStr(CDATagData::m_wsz_bWriteGroup, tag->bWriteGroup ? 1 : 0) : L"");
    row << (registers ? GetArrStr(g_wszModbusValType, valType) : L"");
    bool const hasByteOrder = ModbusTypes::HasByteOrder(tag->RegType, valType);
    row << (hasByteOrder ? GetArrStr(ByteOrderTable(valType), tag->ByteOrder) : L"");
    bool const hasTransformType = ModbusTypes::HasTransformation(tag->RegType, valType);
    row << (hasTransformType ? GetArrStr(g_wszTransformType, tag->TransformType) : L"");
    TagSettingTexts const settings = SettingTextsOf(*tag);
    for (std::wstring const& text : settings.transform)
        row << text;
    row << GetArrStr(g_wszEmulType, tag->EmulType);
    // Without emulation text the row ends at 16 fields, and the reader treats field 17 as absent.
    if (EmulationHasText(tag->EmulType))
        row << settings.emulation;
    return row.WriteTo(out);
}

// ---------------------------------------------------------------- reading

bool CCsvLoader::Load(std::string const& path, bool csvMode)
{
    std::string bytes;
    int error = 0;
    const ReadResult read = ReadFileBytes(path, bytes, error);
    if (read != ReadResult::Ok) {
        // A file that cannot be read leaves the table and tree untouched; Reason gives the cause
        // in Russian.
        Reason = "Не удалось прочитать файл: " + ReadFailureInRussian(read, error) + ".";
        return false;
    }
    return LoadContent(bytes, csvMode);
}

bool CCsvLoader::LoadContent(std::string_view bytes, bool csvMode)
{
    std::wstring text;
    std::size_t firstInvalid = DecodeUtf8(bytes, text);
    // A damaged byte may have merged or cut rows: the load fails, whatever reads.
    bool const decoded = firstInvalid == std::wstring::npos;
    // The scramble is undone after decoding, because the stored file is UTF-8 of the scrambled
    // code points.
    if (!csvMode)
        ScrambleText(text);
    // damagedRow counts the "\n" before the first replacement. Example: "A;\nB" followed by a bad
    // byte gives firstInvalid 4, one "\n" before it, so row 1. The scramble keeps the length, so
    // the index still holds after it.
    std::uint64_t const damagedRow = decoded ? 0 : std::count(text.begin(), text.begin() + firstInvalid, L'\n');
    if (csvMode && !decoded) {
        // The table ends with the last whole line before the fault.
        std::size_t lineEnd = text.rfind(L'\n', firstInvalid);
        // In that example, rfind finds the "\n" at index 2 and the text is cut to "A;\n", so the
        // damaged row is never split.
        text.resize(lineEnd == std::wstring::npos ? 0 : lineEnd + 1);
    }
    CsvTable table = SplitTable(text, csvMode ? SplitMode::Plain : SplitMode::Scrambled);
    bool const loaded = Load(table);
    // The damaged row's own refusal, and those after it, follow from the damage.
    if (!decoded && (Reason.empty() || ReasonRow >= damagedRow))
        Reason = InvalidUtf8Text(damagedRow);
    // A load with damaged bytes fails even when every row was accepted.
    return loaded && decoded;
}

bool CCsvLoader::Load(CsvTable const& rows)
{
    Reason.clear();
    ReasonBeforeChannel = false;
    if (rows.empty()) {
        Reason = "Файл пуст.";
        ReasonRow = 0;
        ReasonBeforeChannel = true;
        return false;
    }
    bool allAccepted = true;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        RowIndex = index;
        if (!Analyse(rows[index])) {
            allAccepted = false;
            // NoteFailure keeps any more specific reason already recorded, so this generic text
            // appears only for rows that gave none.
            NoteFailure(RowText(index, "неверный формат строки."));
        }
    }
    return allAccepted;
}

void CCsvLoader::NoteFailure(std::string reason)
{
    // Only the first failure is kept; later failures cannot replace its text or row.
    if (!Reason.empty())
        return;
    Reason = std::move(reason);
    ReasonRow = RowIndex;
    // ReasonBeforeChannel tells the caller that the failure came before any section header.
    ReasonBeforeChannel = Section == SECTION_NONE;
}

void CCsvLoader::RowFailed(CImportException const& error)
{
    NoteFailure(error.what());
    OnRowError(error);
}

std::string CCsvLoader::MisplacedKeywordText(std::uint64_t row)
{
    return RowText(row, "неверный формат файла.");
}

std::string CCsvLoader::UnknownKeywordText(std::uint64_t row, std::wstring const& keyword)
{
    return RowText(row, "неизвестное ключевое слово '" + EncodeUtf8(keyword) + "'.");
}

std::string CCsvLoader::DuplicateDeviceText(std::uint64_t row)
{
    return RowText(row, "ошибка: дублирование устройства");
}

bool CCsvLoader::Analyse(CsvRow const& row)
{
    // Blank lines are accepted and change no state.
    if (row.empty())
        return true;
    if (row.front().empty())
        return AnalyseData(row);
    std::uint8_t keyword = FindKeyword(row.front());
    if (keyword == SECTION_NONE) {
        NoteFailure(UnknownKeywordText(RowIndex, row.front()));
        OnUnknownKeyword(row.front());
        return false;
    }
    return AnalyseKeyword(keyword);
}

bool CCsvLoader::AnalyseKeyword(std::uint8_t keyword)
{
    bool accepted;
    // A CHANNEL header is accepted even after an error and clears State. It is the only way a load
    // recovers from a failed channel, device or group.
    if (keyword == SECTION_CHANNEL)
        accepted = true;
    else if (State != STATE_OK)
        return false;
    else if (keyword == SECTION_TAG)
        accepted = Section == SECTION_GROUP || Section == SECTION_DEVICE || Section == SECTION_TAG;
    else
        accepted = Section != SECTION_NONE;
    if (!accepted) {
        State = STATE_ERROR;
        NoteFailure(MisplacedKeywordText(RowIndex));
        OnMisplacedKeyword();
        return false;
    }
    Section = keyword;
    State = STATE_OK;
    // Rows after a header belong to a new node of its level, never to one read before.
    ForgetCurrentFrom(keyword);
    return true;
}

void CCsvLoader::ForgetCurrentFrom(std::uint8_t section)
{
    // Each case clears its own level and, falling through, every level below it. Example: DEVICE
    // clears the device, group and tag but keeps CurChannel.
    switch (section) {
    case SECTION_CHANNEL:
        CurChannel = nullptr;
        [[fallthrough]];
    case SECTION_DEVICE:
        CurDevice = nullptr;
        [[fallthrough]];
    case SECTION_GROUP:
        CurGroup = nullptr;
        [[fallthrough]];
    default:
        CurDATag = nullptr;
    }
}

bool CCsvLoader::AnalyseData(CsvRow const& row)
{
    if (State != STATE_OK)
        return false;
    switch (Section) {
    case SECTION_CHANNEL:
        // The current node of the level above is the parent. When it is null, as after a header or
        // a failed parent, AttachNode refuses the row.
        return AttachNode(Root, NewChannel(), row, &CCsvLoader::AnalyseChannel, CurChannel);
    case SECTION_DEVICE:
        return AttachNode(CurChannel, NewDevice(), row, &CCsvLoader::AnalyseDevice, CurDevice);
    case SECTION_GROUP:
        return AttachNode(CurDevice, NewGroup(), row, &CCsvLoader::AnalyseGroup, CurGroup);
    case SECTION_TAG:
        return AttachNode(CurGroup, NewDATag(), row, &CCsvLoader::AnalyseDATag, CurDATag);
    default:
        return false;
    }
}

template <class Node>
bool CCsvLoader::AttachNode(CItem* parent, std::unique_ptr<Node> node, CsvRow const& row,
                            bool (CCsvLoader::*analyse)(CsvRow const&, Node*), Node*& current)
{
    // A null parent refuses the row with no reason of its own, leaving Load's generic text.
    if (!parent || !node)
        return false;
    // A new node of this level ends the previous one and everything below it.
    ForgetCurrentFrom(Section);
    // The parent is set first, because the analysers check it and compare the node's name and port
    // with its siblings.
    node->SetParent(parent);
    if ((this->*analyse)(row, node.get()) && AcceptsName(*node) && parent->AppendChild(node.get())) {
        // The tree holds the node once AppendChild succeeds. Otherwise the unique_ptr deletes it
        // on return.
        current = node.release();
        return true;
    }
    // A failed channel, device or group puts State in error, so its data rows and lower headers
    // are refused until the next CHANNEL header. A failed tag refuses only its own row.
    if (Section != SECTION_TAG)
        State = STATE_ERROR;
    return false;
}

bool CCsvLoader::AcceptsName(CItem const& node)
{
    if (!IsReservedName(node.GetType(), node.GetName()))
        return true;
    RowFailed(CFileldException(static_cast<unsigned int>(RowIndex), kNameField, "имя занято служебным узлом сервера"));
    return false;
}

void CCsvLoader::RequireFields(CsvRow const& row, std::size_t count) const
{
    // Field 0 is not counted. Example: ";a;b" has 3 fields, 2 of them real. A trailing empty field
    // is never split off, so it does not count either.
    std::size_t const real = row.empty() ? 0 : row.size() - 1;
    if (real < count)
        throw CFileldCountException(static_cast<unsigned int>(RowIndex), static_cast<unsigned int>(real),
                                    static_cast<unsigned int>(count));
}

void CCsvLoader::Check(bool accepted, unsigned int field) const
{
    // The exception carries the row and field for the reason text. Each analyser catches it, and
    // RowFailed records it.
    if (!accepted)
        throw CFileldException(static_cast<unsigned int>(RowIndex), field);
}

bool CCsvLoader::AnalyseChannel(CsvRow const& row, CChannelInfo* channel)
{
    if (row.empty() || !channel || !channel->GetParent())
        return false;
    try {
        RequireFields(row, kChannelCommonFields);
        CChannelData data(channel);
        // CheckName runs before the name is set and may throw. By default it checks nothing.
        CheckName(*channel->GetParent(), row[1]);
        Check(data.Set_Name(row[1]), 1);
        Check(data.Set_TypeChannel(row[2]), 2);
        Check(data.Set_TypeProtocol(row[3]), 3);
        Check(data.Set_Timeout(row[4]), 4);
        Check(data.Set_QuanRetry(row[5]), 5);
        Check(data.Set_TimeBusy(row[6]), 6);
        // The port data is looked at only after Init. A port object that does not match the
        // channel's type refuses the row with no specific reason.
        channel->Init();
        if (auto* com = dynamic_cast<CPortIO_Data_COM*>(channel->PortInfo.get());
            com && channel->TypeChannel == CChannelInfo::CHANNEL_COM) {
            RequireFields(row, kChannelComFields);
            Check(com->Set_ComNo(row[7]), 7);
            Check(com->Set_BaudRate(row[8]), 8);
            Check(com->Set_DataBits(row[9]), 9);
            Check(com->Set_StopBits(row[10]), 10);
            Check(com->Set_Parity(row[11]), 11);
            Check(com->Set_bEcho(row[12]), 12);
            Check(com->Set_RtsControl(row[13]), 13);
            Check(com->Set_DtrControl(row[14]), 14);
        } else if (auto* tcp = dynamic_cast<CPortIO_Data_TCP*>(channel->PortInfo.get());
                   tcp && channel->TypeChannel == CChannelInfo::CHANNEL_TCP) {
            RequireFields(row, kChannelTcpFields);
            Check(tcp->Set_IP(row[7]), 7);
            Check(tcp->Set_IP_Port(row[8]), 8);
            Check(tcp->Set_TimeoutConnect(row[9]), 9);
        } else {
            return false;
        }
        // A channel that repeats a sibling's port is reported both as a warning and as a failure
        // of field 15.
        if (DuplicatesSibling(*channel->GetParent(), *channel)) {
            OnDuplicate(ITEM_CHANNEL);
            throw CFileldException(static_cast<unsigned int>(RowIndex), kDuplicatePortField,
                                   "Дублирование номера COM порта");
        }
        return true;
    } catch (CImportException const& error) {
        RowFailed(error);
        return false;
    }
}

bool CCsvLoader::AnalyseDevice(CsvRow const& row, CDeviceInfo* device)
{
    if (row.empty() || !device || !device->GetParent())
        return false;
    try {
        RequireFields(row, kDeviceFields);
        CDeviceData data(device);
        CheckName(*device->GetParent(), row[1]);
        Check(data.Set_Name(row[1]), 1);
        Check(data.Set_Addr(row[2]), 2);
        Check(data.Set_bEmulation(row[3]), 3);
        Check(data.Set_MaxRegsInReqv(row[4]), 4);
        Check(data.Set_MaxDiscretsInReqv(row[5]), 5);
        Check(data.Set_MaxFragmentation(row[6]), 6);
        Check(data.Set_bExchange(row[7]), 7);
        device->Init();
        // A duplicate device is refused through NoteFailure, not an exception, so OnRowError is
        // not called for it.
        if (DuplicatesSibling(*device->GetParent(), *device)) {
            OnDuplicate(ITEM_DEVICE);
            NoteFailure(DuplicateDeviceText(RowIndex));
            return false;
        }
        return true;
    } catch (CImportException const& error) {
        RowFailed(error);
        return false;
    }
}

bool CCsvLoader::AnalyseGroup(CsvRow const& row, CGroupInfo* group)
{
    if (row.empty() || !group || !group->GetParent())
        return false;
    // A short group row is refused with no specific reason; Load then records the generic format
    // text.
    if (row.size() - 1 < kGroupFields)
        return false;
    try {
        CGroupData data(group);
        CheckName(*group->GetParent(), row[1]);
        Check(data.Set_Name(row[1]), 1);
        // The unit in field 3 is set before the rate in field 2, unlike the column order.
        Check(data.Set_MU_UpdateRate(row[3]), 3);
        Check(data.Set_UpdateRate(row[2]), 2);
        group->Init();
        return true;
    } catch (CImportException const& error) {
        RowFailed(error);
        return false;
    }
}

bool CCsvLoader::AnalyseDATag(CsvRow const& row, CDATagInfo* tag)
{
    if (row.empty() || !tag || !tag->GetParent())
        return false;
    try {
        RequireFields(row, kTagFields);
        CDATagData data(tag);
        CheckName(*tag->GetParent(), row[1]);
        Check(data.Set_Name(row[1]), 1);
        Check(data.Set_RegType(row[2]), 2);
        Check(SetAddr(*tag, row[3]), 3);
        Check(data.Set_RegsInSegment(row[4]), 4);
        Check(data.Set_SegmentPos(row[5]), 5);
        Check(data.Set_bRead(row[6]), 6);
        // Fields 7 and 8 are read only for writable types, and 9 to 11 only for register types.
        // Otherwise those columns are ignored, whatever they hold.
        if (ModbusTypes::IsWritable(tag->RegType)) {
            Check(data.Set_bWrite(row[7]), 7);
            Check(data.Set_bWriteGroup(row[8]), 8);
        }
        if (ModbusTypes::IsRegister(tag->RegType)) {
            Check(data.Set_ValType(row[9]), 9);
            Check(data.Set_ByteOrder(row[10]), 10);
            if (ModbusTypes::HasTransformation(tag->RegType, tag->ValType))
                Check(data.Set_TransformType(row[11]), 11);
        }
        // The address space is checked after the address, segment settings and types are all set;
        // a failure is reported on field 3.
        Check(tag->FitsAddressSpace(), 3);
        std::optional<std::size_t> const refused =
            ReadTransformTexts(*tag, {row[12], row[13], row[14], row[15]});
        // The refused index maps to its column. Example: index 2 reports field 14.
        Check(!refused, static_cast<unsigned int>(kFirstTransformSetting + refused.value_or(0)));
        Check(data.Set_EmulType(row[16]), 16);
        // Field 17 is required only when the emulation type uses text. Otherwise an absent field
        // 17 is read as empty.
        if (EmulationHasText(tag->EmulType))
            RequireFields(row, kTagFieldsWithValue);
        Check(ReadEmulationText(*tag, row.size() > kEmulationSetting ? row[kEmulationSetting] : std::wstring()),
              kEmulationSetting);
        tag->Init();
        return true;
    } catch (CImportException const& error) {
        RowFailed(error);
        return false;
    }
}

// ---------------------------------------------------------------- hooks

std::unique_ptr<CChannelInfo> CCsvLoader::NewChannel()
{
    // Nodes are created without a parent; AttachNode sets it before analysis.
    return std::make_unique<CChannelInfo>(nullptr);
}

std::unique_ptr<CDeviceInfo> CCsvLoader::NewDevice()
{
    return std::make_unique<CDeviceInfo>(nullptr);
}

std::unique_ptr<CGroupInfo> CCsvLoader::NewGroup()
{
    return std::make_unique<CGroupInfo>(nullptr);
}

std::unique_ptr<CDATagInfo> CCsvLoader::NewDATag()
{
    return std::make_unique<CDATagInfo>(nullptr);
}

bool CCsvLoader::SetAddr(CDATagInfo& tag, std::wstring const& text)
{
    // By default, the address is set through the tag's data wrapper like the other fields.
    return CDATagData(&tag).Set_Addr(text);
}

void CCsvLoader::CheckName(CItem&, std::wstring const&)
{
}

void CCsvLoader::OnRowError(CImportException const&)
{
}

void CCsvLoader::OnDuplicate(enItemType kind)
{
    // The warning callback is optional; without one, a duplicate is only recorded as a failure.
    if (!Warning)
        return;
    if (kind == ITEM_CHANNEL)
        Warning("Внимание", "Обнаружено дублирование COM порта");
    else if (kind == ITEM_DEVICE)
        Warning("Внимание", "Обнаружено дублирование устройства");
}

void CCsvLoader::OnMisplacedKeyword()
{
}

void CCsvLoader::OnUnknownKeyword(std::wstring const&)
{
}
