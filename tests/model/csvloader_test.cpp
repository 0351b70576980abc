/*
 * Checks CCsvLoader, which reads semicolon-separated rows into a tree of channels, devices, groups
 * and tags and writes such a tree back out. RecordingLoader feeds rows one at a time through
 * Analyse and logs every report, so a test can compare the per-row verdicts, the resulting full
 * names and the reports in order. Other tests call Load on whole tables and on files, in the plain
 * form and in the ScrambleText form, and check the boolean result, FailureReason and
 * FailedBeforeChannelRow. The remaining tests cover the writer: FormatReal, the single-node Export
 * methods, and whole-file export with its round trip through Load.
 */
#include "channeldata.h"
#include "configtext.h"
#include "csvimporter.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"
#include "importexception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records every report of the reader.
class RecordingLoader : public CCsvLoader
{
public:
    // The reporter lambda and the overridden hooks both append to the same events list, so the
    // test sees every kind of report in the order it was raised, e.g. "Внимание: ..." warnings
    // next to row errors.
    explicit RecordingLoader(CTreeItemRoot* root)
        : CCsvLoader(root, [this](std::string const& title, std::string const& text) {
              events.push_back(title + ": " + text);
          })
    {
    }

    // One character per row: '+' accepted, '-' refused.
    std::string Results(std::vector<std::wstring> const& lines)
    {
        // Bypasses Load: each row goes straight to Analyse, so whole-table results and
        // FailureReason play no part; an empty list gives "".
        std::string results;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // RowIndex must be set before Analyse because the hooks and the row error texts read
            // it. Rows count from zero, so the second row's error starts "Строка 1".
            RowIndex = i;
            results += Analyse(SplitFields(lines[i])) ? '+' : '-';
        }
        return results;
    }

    std::vector<std::string> events;

protected:
    void OnRowError(CImportException const& error) override { events.push_back(error.what()); }
    // For example a DEVICE keyword as the very first row gives "misplaced 0".
    void OnMisplacedKeyword() override { events.push_back("misplaced " + std::to_string(RowIndex)); }
    void OnUnknownKeyword(std::wstring const& keyword) override
    {
        // Encoded to UTF-8 so it compares with the narrow expected strings.
        events.push_back("unknown " + EncodeUtf8(keyword));
    }
};

// AllChildren visits nested items too, so names such as "A.D.G" appear; sorting makes the text
// independent of insertion order, and an empty tree gives "".
std::string FullNames(CItem const& root)
{
    std::vector<std::string> names;
    root.AllChildren([&](CItem* item) {
        std::string name;
        item->GetFullName(name);
        names.push_back(name);
    });
    std::sort(names.begin(), names.end());
    std::string joined;
    for (std::string const& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

// A bare {L"CHANNEL"} row is accepted in WholeTableResult, so the numbered columns are not needed
// for the keyword to be recognised.
const std::wstring CH = L"CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14";
const std::wstring DV = L"DEVICE;1;2;3;4;5;6;7";
const std::wstring GR = L"GROUP;1;2;3";
const std::wstring TG = L"TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17";

// The leading ';' leaves an empty first field, marking a data row. Field counts exclude that
// field: this row has 14, Tcp 9, Dev 7 and Grp 3. Tag has 16 with a one-word emulation, and 17
// when the emulation carries a value such as "Синусоида;5".
std::wstring Com(std::wstring const& name, std::wstring const& port)
{
    return L";" + name + L";COM-порт;MODBUS RTU;500;3;0;" + port + L";9600;8;1;Нет;Нет;Нет;Нет";
}
std::wstring Tcp(std::wstring const& name, std::wstring const& ip)
{
    return L";" + name + L";TCP-соединение;MODBUS TCP;500;3;0;" + ip + L";502;5000";
}
std::wstring Dev(std::wstring const& name, std::wstring const& addr)
{
    return L";" + name + L";" + addr + L";Нет;125;2000;0;Да";
}
std::wstring Grp(std::wstring const& name)
{
    return L";" + name + L";50;мс";
}
std::wstring Tag(std::wstring const& name, std::wstring const& addr,
                 std::wstring const& emulation = L"Случайное число")
{
    return L";" + name + L";Входной регистр;" + addr + L";0;0;Да;;;Цел16;AB;Нет;;;;;" + emulation;
}

// The expected results string has one '+' or '-' per line, names is the FullNames text, and events
// is the full report list in order.
struct StateCase {
    char const* what;
    std::vector<std::wstring> lines;
    std::string results;
    std::string names;
    std::vector<std::string> events;
};

TEST(CsvReader, RowSequences)
{
    // Worked case "tag rows": T1 uses "Константа" with 16 fields where 17 are expected, so row 7
    // is refused. T2 has address 0 and fails on field 3. T3 and T4 load, giving "+++++++--++". A
    // refused channel, device or group also refuses its following keyword and data rows until the
    // next CHANNEL row.
    const StateCase cases[] = {
        {"keyword row alone", {CH}, "+", "", {}},
        {"data row before any keyword", {Dev(L"D", L"1")}, "-", "", {}},
        {"DEVICE first refuses everything up to CHANNEL",
         {DV, Dev(L"D", L"1"), GR, CH, Com(L"A", L"1")}, "---++", "A", {"misplaced 0"}},
        {"TAG right after CHANNEL", {CH, Com(L"A", L"1"), TG, Tag(L"T", L"1"), CH, Com(L"B", L"2")},
         "++--++", "A B", {"misplaced 2"}},
        {"empty lines are accepted", {CH, L"", Com(L"A", L"1")}, "+++", "A", {}},
        {"unknown keywords cost their own row only",
         {CH, L"INIFILE", L"[options]", L"Channel;1", Com(L"A", L"1")}, "+---+", "A",
         {"unknown INIFILE", "unknown [options]", "unknown Channel"}},
        {"short channel rows",
         {CH, L";A;COM-порт;MODBUS RTU", CH, L";B;COM-порт;MODBUS RTU;500;3;0;1;9600", CH,
          L";C;TCP-соединение;MODBUS TCP;500;3;0;1.2.3.4;502"},
         "+-+-+-", "",
         {"Строка 1: несоответствие количества полей: реальное <3> ожидаемое <6>.",
          "Строка 3: несоответствие количества полей: реальное <8> ожидаемое <14>.",
          "Строка 5: несоответствие количества полей: реальное <8> ожидаемое <9>."}},
        {"short device row takes its branch",
         {CH, Com(L"A", L"1"), DV, L";D;1;Нет;125;2000;0", GR, Grp(L"G")}, "+++---", "A",
         {"Строка 3: несоответствие количества полей: реальное <6> ожидаемое <7>."}},
        {"group row with three fields fails silently",
         {CH, Com(L"A", L"1"), DV, Dev(L"D", L"1"), GR, L";G;50", TG}, "+++++--", "A A.D", {}},
        {"tag rows: count by emulation, a failed tag costs one row",
         {CH, Com(L"A", L"1"), DV, Dev(L"D", L"1"), GR, Grp(L"G"), TG, Tag(L"T1", L"1", L"Константа"),
          Tag(L"T2", L"0"), Tag(L"T3", L"3"), Tag(L"T4", L"4", L"Синусоида;5")},
         "+++++++--++", "A A.D A.D.G A.D.G.T3 A.D.G.T4",
         {"Строка 7: несоответствие количества полей: реальное <16> ожидаемое <17>.",
          "Строка 8: ошибка поля <3>."}},
        {"duplicate serial port refuses the channel and its branch, TCP twins load",
         {CH, Com(L"A", L"1"), CH, Com(L"B", L"1"), DV, Dev(L"D", L"1"), CH, Tcp(L"T1", L"10.0.0.1"), CH,
          Tcp(L"T2", L"10.0.0.1")},
         "+++---++++", "A T1 T2",
         {"Внимание: Обнаружено дублирование COM порта",
          "Строка 3: ошибка поля <15> - Дублирование номера COM порта."}},
        {"duplicate device address refuses the device and its branch",
         {CH, Com(L"A", L"1"), DV, Dev(L"D1", L"7"), DV, Dev(L"D2", L"7"), GR, Grp(L"G"), CH, Com(L"B", L"2")},
         "+++++---++", "A A.D1 B", {"Внимание: Обнаружено дублирование устройства"}},
        {"a name taken by a sibling refuses the group and its branch",
         {CH, Com(L"A", L"1"), DV, Dev(L"D", L"1"), GR, Grp(L"G"), GR, Grp(L"G"), TG, Tag(L"T", L"1")},
         "+++++++---", "A A.D A.D.G", {"Строка 7: ошибка поля <1>."}},
        {"a group after a new channel row never joins an earlier device",
         {CH, Com(L"A", L"1"), DV, Dev(L"D", L"1"), GR, Grp(L"G"), CH, Com(L"B", L"2"), GR, Grp(L"H")},
         "+++++++++-", "A A.D A.D.G B", {}},
        {"a tag after a new device row never joins an earlier group",
         {CH, Com(L"A", L"1"), DV, Dev(L"D", L"1"), GR, Grp(L"G"), TG, Tag(L"T1", L"1"), DV, Dev(L"D2", L"2"), TG,
          Tag(L"T2", L"2")},
         "+++++++++++-", "A A.D A.D.G A.D.G.T1 A.D2", {}},
        {"a device after a CHANNEL row whose channel failed never joins the earlier channel",
         {CH, Com(L"A", L"1"), CH, Com(L"A", L"2"), CH, DV, Dev(L"D", L"1")}, "+++-++-", "A",
         {"Строка 3: ошибка поля <1>."}},
    };
    // A fresh root and loader per case keep the current channel, the ports in use and sibling
    // names from carrying across cases.
    for (StateCase const& c : cases) {
        CTreeItemRoot root;
        RecordingLoader loader(&root);
        EXPECT_EQ(loader.Results(c.lines), c.results) << c.what;
        EXPECT_EQ(FullNames(root), c.names) << c.what;
        EXPECT_EQ(loader.events, c.events) << c.what;
    }
}

// Names whose nodes the published tree already has: the tree's folder for a
// channel, a device's service values for a group. Elsewhere they are names
// like any other.
TEST(CsvReader, NamesThePublishedTreeKeepsRefuseTheirRow)
{
    // Appended after the zero-based row prefix, e.g. "Строка 5" for the group row below.
    const std::string reserved = ": ошибка поля <1> - имя занято служебным узлом сервера.";
    std::vector<StateCase> cases = {
        {"channel named as the folder", {CH, Com(L"Каналы", L"1"), DV, Dev(L"D", L"1")}, "+---", "",
         {"Строка 1" + reserved}},
        {"the names at other levels",
         {CH, Com(L"_Emulation", L"1"), DV, Dev(L"_Exchange", L"1"), GR, Grp(L"Каналы"), TG,
          Tag(L"_ScanTime", L"1")},
         "++++++++", "_Emulation _Emulation._Exchange _Emulation._Exchange.Каналы _Emulation._Exchange.Каналы._ScanTime",
         {}},
    };
    // Each service name is tried as a group name; the group row at index 5 and the TAG rows after
    // it are refused, giving "+++++---".
    for (wchar_t const* service : {L"_Emulation", L"_Exchange", L"_Connection", L"_ResponseTime", L"_ScanTime"})
        cases.push_back({"group named as a service value", {CH, Com(L"A", L"1"), DV, Dev(L"D", L"1"), GR,
                                                              Grp(service), TG, Tag(L"T", L"1")},
                         "+++++---", "A A.D", {"Строка 5" + reserved}});
    for (StateCase const& c : cases) {
        CTreeItemRoot root;
        RecordingLoader loader(&root);
        EXPECT_EQ(loader.Results(c.lines), c.results) << c.what << " " << c.names;
        EXPECT_EQ(FullNames(root), c.names) << c.what;
        EXPECT_EQ(loader.events, c.events) << c.what;
    }
}

// Whether a failed table had a channel row before its first refused row.
TEST(CsvReader, FailureBeforeAnyChannelRowIsTold)
{
    const struct {
        char const* what;
        std::vector<std::wstring> lines;
        bool before;
    } cases[] = {
        {"no rows", {}, true},
        {"a data row first", {Dev(L"D", L"1"), CH, Com(L"A", L"1")}, true},
        {"a device header first", {DV, Dev(L"D", L"1"), CH, Com(L"A", L"1")}, true},
        {"an unknown keyword first", {L"BOGUS", CH, Com(L"A", L"1")}, true},
        {"a refused channel row", {CH, Com(L"A", L"5000")}, false},
        {"a refused row after a channel", {CH, Com(L"A", L"1"), Dev(L"D", L"1")}, false},
    };
    // Every case fails Load; only where the first refused row sits differs. An empty table counts
    // as failing before any channel row.
    for (auto const& c : cases) {
        CsvTable table;
        for (std::wstring const& line : c.lines)
            table.push_back(SplitFields(line));
        CTreeItemRoot root;
        CCsvLoader loader(&root);
        EXPECT_FALSE(loader.Load(table)) << c.what;
        EXPECT_EQ(loader.FailedBeforeChannelRow(), c.before) << c.what;
    }
    // One loader reused: the empty table sets the flag, then a successful load clears it.
    CTreeItemRoot root;
    CCsvLoader loader(&root);
    EXPECT_FALSE(loader.Load(CsvTable{}));
    EXPECT_TRUE(loader.Load(CsvTable{SplitFields(CH), SplitFields(Com(L"A", L"1"))}));
    EXPECT_FALSE(loader.FailedBeforeChannelRow()) << "a load that succeeds forgets the last failure";
}

TEST(CsvReader, WholeTableResult)
{
    CTreeItemRoot root;
    // An empty table is a failure, while a table holding only a CHANNEL keyword row succeeds.
    EXPECT_FALSE(CCsvLoader(&root).Load(CsvTable{}));
    EXPECT_TRUE(CCsvLoader(&root).Load(CsvTable{{L"CHANNEL"}}));
    CCsvLoader loader(&root);
    // The data row {"", "bad"} is refused, so Load returns false, but the rows after it are still
    // read and channel A is built.
    EXPECT_FALSE(loader.Load(CsvTable{{L"CHANNEL"}, {L"", L"bad"}, {L"CHANNEL"}, SplitFields(Com(L"A", L"1"))}));
    EXPECT_EQ(FullNames(root), "A"); // the walk goes on after a failed row
    // After the walk the loader's current channel is the last channel it created.
    EXPECT_EQ(loader.Import_GetCurChannel(), root.FindChildByName("A"));
}

TEST(CsvReader, AcceptedSourceLimitsWriteBackAndReloadAlike)
{
    // 32-bit integer limits near the top of their range round to a float
    // above it; they are taken, and stay readable once written.
    struct Case {
        wchar_t const* valType;
        wchar_t const* srcMax;
    } const cases[] = {
        {L"Цел32", L"4294967295"}, {L"Цел32", L"4294967200"}, {L"Цел32", L"4000000000"},
        {L"Цел32(знак)", L"2147483647"}, {L"Цел32(знак)", L"2147483000"},
    };
    for (Case const& c : cases) {
        // An output register with linear scaling; srcMax sits in the scale's source-maximum field.
        std::wstring tag = std::wstring(L";T;Выходной регистр;1;0;0;Да;Да;Групповая;") + c.valType +
                           L";AB CD;Линейная шкала;0;" + c.srcMax + L";0;100;Случайное число";
        std::wstring text;
        for (std::wstring const& line : {CH, Com(L"A", L"1"), DV, Dev(L"D", L"1"), GR, Grp(L"G"), TG, tag})
            text += line + L"\n";
        CTreeItemRoot root;
        ASSERT_TRUE(CCsvLoader(&root).Load(SplitTable(text, SplitMode::Plain))) << c.srcMax;
        std::wostringstream first;
        // The first export is compared with the second, not with the input text, so it checks that
        // formatting settles after one pass rather than that it echoes the input.
        ASSERT_TRUE(CCsvLoader(&root).Export(first));
        CTreeItemRoot again;
        EXPECT_TRUE(CCsvLoader(&again).Load(SplitTable(first.str(), SplitMode::Plain))) << c.srcMax;
        std::wostringstream second;
        ASSERT_TRUE(CCsvLoader(&again).Export(second));
        EXPECT_EQ(second.str(), first.str()) << c.srcMax;
    }
}

// Each test gets its own directory, named by process id and test name, so parallel runs do not
// share files; TearDown removes it. The root is shared across Loads within a test, so nodes
// accumulate unless cleared.
class CsvFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("csvloader_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "plant.cfg").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void WriteBytes(std::string const& bytes) { ASSERT_TRUE(WriteFileReplacing(path, bytes)); }
    // csvMode false selects the stored form, which is scrambled before encoding; text is taken by
    // value, so the caller's string stays as it was.
    void WriteText(std::wstring text, bool csvMode)
    {
        if (!csvMode)
            ScrambleText(text);
        WriteBytes(EncodeUtf8(text));
    }
    // The result of ReadFileBytes is not checked; the string starts empty.
    std::string ReadBytes()
    {
        std::string bytes;
        ReadFileBytes(path, bytes);
        return bytes;
    }
    // Keeps the loader's reason.
    bool Load(bool csvMode)
    {
        // A new loader per call means reason reflects only this Load, while nodes still go into
        // the shared root.
        CCsvLoader loader(&root);
        bool const loaded = loader.Load(path, csvMode);
        reason = loader.FailureReason();
        return loaded;
    }

    std::filesystem::path dir;
    std::string path;
    CTreeItemRoot root;
    std::string reason;
};

// Every line, the last included, gets the terminator; an empty list gives "".
std::wstring Lines(std::vector<std::wstring> const& lines, wchar_t const* end = L"\n")
{
    std::wstring text;
    for (std::wstring const& line : lines)
        text += line + end;
    return text;
}

TEST_F(CsvFile, EmptyOrMissingFilesFail)
{
    EXPECT_FALSE(Load(true));
    EXPECT_FALSE(Load(false));
    // reason comes from the last call, the stored-form Load.
    EXPECT_EQ(reason, "Не удалось прочитать файл: файл не найден.");
    WriteBytes("");
    EXPECT_FALSE(Load(true));
    EXPECT_FALSE(Load(false));
    EXPECT_EQ(reason, "Файл пуст.");
}

// Only regular files are read, whatever a link leads to; anything else is
// refused unread, in both forms, and the reason says what the path is.
TEST_F(CsvFile, OnlyRegularFilesAreReadAndARefusalSaysWhy)
{
    // A link to a regular file is followed and read normally.
    WriteText(Lines({CH, Com(L"A", L"1")}), false);
    std::filesystem::create_symlink(path, dir / "link.cfg");
    EXPECT_TRUE(CCsvLoader(&root).Load((dir / "link.cfg").string(), false));
    EXPECT_EQ(FullNames(root), "A");

    std::filesystem::create_directory(dir / "folder");
    // Two links that point at each other form a loop that cannot resolve.
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    const std::string fifo = (dir / "fifo").string();
    // A reader that opens this FIFO blocks until a writer appears, so a loader that opened it
    // would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, dir / "fifo-link");
    // A read that waits on the FIFO fails the test and is released.
    const auto loadReason = [&fifo](std::string const& target, bool csvMode) {
        CTreeItemRoot tree;
        CCsvLoader loader(&tree);
        auto load = std::async(std::launch::async, [&] { return loader.Load(target, csvMode); });
        if (load.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            ADD_FAILURE() << target << ": the read waits for a writer";
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        }
        return load.get() ? std::string("loaded") : loader.FailureReason();
    };

    const std::string cannotRead = "Не удалось прочитать файл: ";
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {(dir / "missing.cfg").string(), cannotRead + "файл не найден."},
        {(dir / "folder").string(), cannotRead + "это каталог."},
        {(dir / "loop-a").string(), cannotRead + "символические ссылки образуют петлю."},
        {fifo, cannotRead + "это не обычный файл."},
        {(dir / "fifo-link").string(), cannotRead + "это не обычный файл."},
        {"/dev/null", cannotRead + "это не обычный файл."},
    };
    // Each path is tried in both forms; the message labels csvMode true as "plain".
    for (bool csvMode : {false, true})
        for (auto const& c : cases)
            EXPECT_EQ(loadReason(c.path, csvMode), c.reason) << c.path << (csvMode ? " plain" : " stored");
}

TEST_F(CsvFile, ScrambledTableEndsAtTheFirstSectionLine)
{
    // With the section line at the top, no channel row comes before the table ends, so no node is
    // made and Load fails.
    WriteText(L"INIFILE\n\n[options]\nport = 4840\n" + Lines({CH, Com(L"A", L"1")}), false);
    EXPECT_FALSE(Load(false));
    EXPECT_EQ(FullNames(root), "");

    // Here the section comes after the rows, and Load succeeds with channel A.
    WriteText(Lines({CH, Com(L"A", L"1"), L"USERS", L"", L"[users]", L"users = a;b;"}), false);
    EXPECT_TRUE(Load(false));
    EXPECT_EQ(FullNames(root), "A");
}

TEST_F(CsvFile, NodesNamedLikeMarkersStayInTheTable)
{
    CTreeItemRoot built;
    // Names the nodes with the marker words; in a data row they follow the leading ';', so the row
    // never reads as a bare marker line and the reload keeps both nodes.
    auto* channel = new CChannelInfo(nullptr);
    channel->SetParent(&built);
    CChannelData(channel).Set_Name(L"USERS");
    channel->Init();
    built.AppendChild(channel);
    auto* device = new CDeviceInfo(nullptr);
    device->SetParent(channel);
    CDeviceData(device).Set_Name(L"INIFILE");
    channel->AppendChild(device);
    ASSERT_TRUE(CCsvLoader(&built).Export(path, false));
    EXPECT_TRUE(Load(false));
    EXPECT_EQ(FullNames(root), "USERS USERS.INIFILE");
}

TEST_F(CsvFile, CarriageReturnsAreDroppedOnlyInThePlainForm)
{
    WriteText(Lines({CH, Com(L"A", L"1")}, L"\r\n"), true);
    EXPECT_TRUE(Load(true));
    EXPECT_EQ(FullNames(root), "A");

    // Clears the fixture's shared root so the second check starts from an empty tree.
    root.DeleteAllChildren();
    WriteText(Lines({CH, Com(L"A", L"1")}, L"\r\n"), false);
    EXPECT_FALSE(Load(false)); // "Нет\r" is no control setting
    EXPECT_EQ(FullNames(root), "");
}

TEST_F(CsvFile, ByteOrderMarkHidesTheFirstKeyword)
{
    // The UTF-8 byte order mark joins the first field, so "CHANNEL" is not recognised and the
    // channel row has no keyword before it.
    WriteBytes("\xef\xbb\xbf" + EncodeUtf8(Lines({CH, Com(L"A", L"1")})));
    EXPECT_FALSE(Load(true));
    EXPECT_EQ(FullNames(root), "");
}

TEST_F(CsvFile, PlainFileThatStopsDecodingFailsAndKeepsTheRowsBefore)
{
    // 0xFF can never appear in UTF-8, so decoding stops in row 3. Rows 0 to 2 have already built
    // A, and row C after it is never read.
    WriteBytes(EncodeUtf8(Lines({CH, Com(L"A", L"1"), CH})) + ";B\xff;COM-порт\n" + EncodeUtf8(Com(L"C", L"3")));
    EXPECT_FALSE(Load(true));
    EXPECT_EQ(FullNames(root), "A");
    EXPECT_EQ(reason, "Строка 3: недопустимая последовательность байтов UTF-8.");
}

TEST_F(CsvFile, ScrambledFileWithADamagedByteLoadsTheOtherRows)
{
    std::wstring text = Lines({CH, Com(L"A", L"1"), CH, Com(L"B", L"2")});
    ScrambleText(text);
    std::string bytes = EncodeUtf8(text);
    // Ten bytes before the end falls inside the last row, B. That row is refused and reported,
    // while A, before it, still loads.
    bytes.insert(bytes.size() - 10, "\xff");
    WriteBytes(bytes);
    EXPECT_FALSE(Load(false));
    EXPECT_EQ(FullNames(root), "A");
    EXPECT_EQ(reason, "Строка 3: недопустимая последовательность байтов UTF-8.");
}

TEST_F(CsvFile, ScrambledFileWithADamagedLineEndFailsInsteadOfMergingRows)
{
    // The scrambled line feed is U+00AF (C2 AF); without its lead byte the two
    // tag rows become one, whose first tag still reads.
    std::wstring head = Lines({CH, Com(L"A", L"1"), DV, Dev(L"D", L"1"), GR, Grp(L"G"),
                               TG, Tag(L"T1", L"1", L"Константа;2.5")});
    std::wstring text = head + Lines({Tag(L"T2", L"2", L"Константа;2.5")});
    ScrambleText(head);
    // Both strings are scrambled separately. The shared prefix is expected to scramble the same
    // way, and the ASSERT below checks this before the offset is used.
    ScrambleText(text);
    std::string bytes = EncodeUtf8(text);
    // The last two bytes of the encoded head are the scrambled line feed that ends the T1 row.
    std::size_t lineEnd = EncodeUtf8(head).size() - 2;
    ASSERT_EQ(bytes.substr(lineEnd, 2), "\xc2\xaf");
    bytes.erase(lineEnd, 1);
    WriteBytes(bytes);
    EXPECT_FALSE(Load(false));
    EXPECT_EQ(FullNames(root), "A A.D A.D.G A.D.G.T1");
}

// The expected texts follow %g with the fewest significant digits that read back to the same
// value. 1e6 needs one digit and prints as "1e+06", while 1234567 needs seven and stays plain.
// With single set, float precision applies, so 0.1f gives "0.1".
TEST(CsvWriter, RealNumbersReadBackExactly)
{
    struct Case {
        double value;
        bool single;
        wchar_t const* text;
    };
    const Case cases[] = {
        {1000, false, L"1000"},         {0.25, false, L"0.25"},     {0.0001, false, L"0.0001"},
        {123456, false, L"123456"},     {1e6, false, L"1e+06"},      {0.00001, false, L"1e-05"},
        {-2.5, false, L"-2.5"},         {0, false, L"0"},            {1234567.8, false, L"1234567.8"},
        {1234567, false, L"1234567"},   {0.1f, true, L"0.1"},        {1234567.8f, true, L"1234567.8"},
        {-1e-7f, true, L"-1e-07"},      {2.0 / 3, false, L"0.6666666666666666"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(CCsvLoader::FormatReal(c.value, c.single), c.text) << c.value;
}

TEST(CsvWriter, RowsOfSingleNodes)
{
    CTreeItemRoot root;
    CCsvLoader loader(&root);
    std::wostringstream out;
    // Null nodes are refused and nothing is written.
    EXPECT_FALSE(loader.ExportChannel(out, nullptr));
    EXPECT_FALSE(loader.ExportDevice(out, nullptr));
    EXPECT_FALSE(loader.ExportGroup(out, nullptr));
    EXPECT_FALSE(loader.ExportDATag(out, nullptr));
    EXPECT_EQ(out.str(), L"");

    // A default tag gets the name Tag_0 and a constant emulation of 0; the row carries 17 fields,
    // with the byte-order field left empty.
    CDATagInfo tag(nullptr);
    tag.ValType = MB_UINT16;
    tag.ByteOrder = 3; // outside the two-entry list of a one-register type
    ASSERT_TRUE(loader.ExportDATag(out, &tag));
    EXPECT_EQ(out.str(), L";Tag_0;Входной регистр;0;0;0;Да;;;Цел16;;Нет;;;;;Константа;0\n");

    // Indexes past either end give an empty string.
    EXPECT_EQ(CCsvLoader::GetArrStr({L"a", L"b"}, 1), L"b");
    EXPECT_EQ(CCsvLoader::GetArrStr({L"a", L"b"}, 2), L"");
    EXPECT_EQ(CCsvLoader::GetArrStr({L"a", L"b"}, -1), L"");
}

TEST_F(CsvFile, ExportReplacesTheWholeFileOrNothing)
{
    // Exporting an empty tree writes an empty file rather than failing.
    ASSERT_TRUE(CCsvLoader(&root).Export(path));
    EXPECT_EQ(ReadBytes(), ""); // an empty tree gives an empty file

    auto* channel = new CChannelInfo(nullptr);
    channel->Init();
    ASSERT_TRUE(root.AppendChild(channel));
    // With both channels present, the export fails partway, and the file must keep the old bytes
    // exactly.
    auto* noPort = new CChannelInfo(nullptr); // no port settings: its row cannot be written
    noPort->SetParent(&root);
    ASSERT_TRUE(CChannelData(noPort).Set_Name(L"NoPort"));
    ASSERT_TRUE(root.AppendChild(noPort));
    WriteText(L"old table\nINIFILE\n\n[options]\n", false);
    std::string before = ReadBytes();
    EXPECT_FALSE(CCsvLoader(&root).Export(path, false));
    EXPECT_EQ(ReadBytes(), before);

    root.DeleteAllChildren();
    // A TCP channel with defaults exports as the CHANNEL keyword row followed by its nine-field
    // row named Channel_0.
    auto* tcp = new CChannelInfo(nullptr);
    tcp->TypeChannel = CChannelInfo::CHANNEL_TCP;
    tcp->Init();
    ASSERT_TRUE(root.AppendChild(tcp));
    ASSERT_TRUE(CCsvLoader(&root).Export(path, true));
    EXPECT_EQ(ReadBytes(), EncodeUtf8(Lines({CH, L";Channel_0;TCP-соединение;MODBUS RTU;500;3;0;0.0.0.0;502;5000"})));
    // A path in a directory that does not exist makes the export fail.
    EXPECT_FALSE(CCsvLoader(&root).Export((dir / "missing" / "x.csv").string()));
}

} // namespace
