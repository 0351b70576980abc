/*
 * Tests the text and file layer under configuration import: the reversible ScrambleText transform,
 * SplitFields and SplitTable cutting text into rows of fields, UTF-8 encoding and decoding,
 * WriteFileReplacing and ReadFileBytes on real files, and the messages of the import exceptions.
 * Each file test works in its own folder under the temporary directory, named with the process id,
 * and removes that folder at its end. The WriteFileReplacingFolder fixture clears and recreates
 * its folder in SetUp, so entries left by an earlier run cannot change the entry counts its tests
 * check.
 */
#include "configtext.h"
#include "importexception.h"
#include "support/file_limit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

TEST(ScrambleText, IsItsOwnInverseAndKeepsHighBits)
{
    // The text mixes ASCII, a separator, Cyrillic, a newline and a character above U+FFFF, so the
    // transform is checked on units of very different values.
    std::wstring text = L"CHANNEL;Канал\n\U0001F600";
    std::wstring scrambled = text;
    ScrambleText(scrambled);
    ASSERT_EQ(scrambled.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every unit must change, but the mask shows that only its low 8 bits may: for 'К'
        // (U+041A) the 0x0400 part is kept.
        EXPECT_NE(scrambled[i], text[i]);
        EXPECT_EQ(scrambled[i] & ~0xFF, text[i] & ~0xFF);
    }
    // A second pass restores the text, so one function both scrambles and unscrambles.
    ScrambleText(scrambled);
    EXPECT_EQ(scrambled, text);
}

TEST(SplitFields, FollowsTheSeparatorRules)
{
    struct Case {
        std::wstring line;
        CsvRow fields;
    };
    // A leading ';' gives an empty first field, a single trailing ';' is dropped, and a second
    // trailing ';' yields an empty last field. An empty line gives no fields, while ";" gives one
    // empty field.
    const Case cases[] = {
        {L"", {}},
        {L"a;b", {L"a", L"b"}},
        {L";a", {L"", L"a"}},
        {L"a;", {L"a"}},
        {L"a;;", {L"a", L""}},
        {L";", {L""}},
        {L";;", {L"", L""}},
        {L"CHANNEL", {L"CHANNEL"}},
    };
    // The narrow copy of the line only labels a failure; it keeps just the low byte of each unit,
    // which is enough because every case line is ASCII.
    for (Case const& c : cases)
        EXPECT_EQ(SplitFields(c.line), c.fields) << std::string(c.line.begin(), c.line.end());
}

TEST(SplitTable, RowsAreLinesAndCarriageReturnsDependOnTheForm)
{
    // The text holds a CRLF data line, an empty CRLF line and a last line with no newline.
    std::wstring text = L"A;1\r\n\r\n;x\n;y";
    CsvTable plain = SplitTable(text, SplitMode::Plain);
    // The plain form drops the '\r' before each '\n', so the empty CRLF line becomes an empty row.
    EXPECT_EQ(plain, (CsvTable{{L"A", L"1"}, {}, {L"", L"x"}, {L"", L"y"}}));
    CsvTable scrambled = SplitTable(text, SplitMode::Scrambled);
    // The scrambled form keeps '\r' as text: it ends the second field of the first row, and the
    // empty line becomes one field holding "\r".
    EXPECT_EQ(scrambled, (CsvTable{{L"A", L"1\r"}, {L"\r"}, {L"", L"x"}, {L"", L"y"}}));
    // Empty text gives no rows, and a final newline does not add an empty row after "a".
    EXPECT_TRUE(SplitTable(L"", SplitMode::Plain).empty());
    EXPECT_EQ(SplitTable(L"a\n", SplitMode::Plain).size(), 1u);
}

TEST(SplitTable, ScrambledFormStopsAtAMarkerLineOnly)
{
    // Each marker, including "INIFILE;" with a trailing separator, ends the scrambled table, so
    // the rows after it are never read and only the CHANNEL row is left.
    for (std::wstring marker : {L"INIFILE", L"USERS", L"[users]", L"[options]", L"INIFILE;"}) {
        CsvTable table = SplitTable(L"CHANNEL\n" + marker + L"\n;x\n", SplitMode::Scrambled);
        EXPECT_EQ(table, (CsvTable{{L"CHANNEL"}})) << std::string(marker.begin(), marker.end());
    }
    // A node named like a marker is a data field, not a marker line.
    CsvTable named = SplitTable(L";USERS;1\n;INIFILE\n", SplitMode::Scrambled);
    // Both rows start with ';', so the marker words are field values and neither row ends the
    // table.
    EXPECT_EQ(named.size(), 2u);
    // The plain form never looks for markers.
    EXPECT_EQ(SplitTable(L"INIFILE\n\n[options]\n", SplitMode::Plain).size(), 3u);
}

TEST(Utf8, RoundTripsEveryPlane)
{
    // One character for each UTF-8 length, one to four bytes, plus the highest code point
    // U+10FFFF.
    std::wstring text = L"a\u00e9\u0416\u20ac\U0001F600\U0010FFFF";
    std::string bytes = EncodeUtf8(text);
    EXPECT_EQ(bytes, "a\xc3\xa9\xd0\x96\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
    std::wstring back;
    // npos from DecodeUtf8 means it met no invalid sequence.
    EXPECT_EQ(DecodeUtf8(bytes, back), std::wstring::npos);
    EXPECT_EQ(back, text);
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters)
{
    struct Case {
        std::string bytes;
        std::size_t firstBad;
        std::wstring text;
    };
    // firstBad is the byte offset of the first invalid sequence. Each byte of an overlong,
    // surrogate or too-high sequence becomes its own U+FFFD, while a sequence cut short at the end
    // of the text becomes a single one.
    const Case cases[] = {
        {"ab\xff", 2, L"ab\ufffd"},
        {"\xc0\x80", 0, L"\ufffd\ufffd"},          // overlong
        {"\xed\xa0\x80x", 0, L"\ufffd\ufffd\ufffdx"}, // surrogate
        {"x\xe2\x82", 1, L"x\ufffd"},                 // truncated
        {"\xf4\x90\x80\x80", 0, L"\ufffd\ufffd\ufffd\ufffd"}, // above U+10FFFF
        {"ok", std::wstring::npos, L"ok"},
    };
    for (Case const& c : cases) {
        std::wstring text;
        EXPECT_EQ(DecodeUtf8(c.bytes, text), c.firstBad);
        EXPECT_EQ(text, c.text);
    }
}

TEST(WriteFileReplacing, ReplacesWholeFileWithOwnerOnlyMode)
{
    // The process id in the folder name keeps test processes running side by side out of each
    // other's folders.
    auto dir = std::filesystem::temp_directory_path() / ("csvtext_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "a.cfg").string();
    ASSERT_TRUE(WriteFileReplacing(path, "a much longer first content"));
    // The second text is shorter, so a tail of the first in the result would show the file was
    // overwritten in place instead of replaced whole.
    ASSERT_TRUE(WriteFileReplacing(path, "short"));
    std::string bytes;
    ASSERT_EQ(ReadFileBytes(path, bytes), ReadResult::Ok);
    EXPECT_EQ(bytes, "short");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // A file the call creates gets mode 0600, read and write for its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A single entry shows that the temporary written next to the target was renamed or removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1); // no temporary left

    // A missing parent folder makes the write fail; the folder is not created.
    EXPECT_FALSE(WriteFileReplacing((dir / "missing" / "b.cfg").string(), "x"));
    // ReadFileBytes tells a missing path (NotFound) apart from one that exists but cannot be read
    // as a file (Failed).
    EXPECT_EQ(ReadFileBytes((dir / "none.cfg").string(), bytes), ReadResult::NotFound);
    EXPECT_EQ(ReadFileBytes(dir.string(), bytes), ReadResult::Failed); // a directory
    std::filesystem::remove_all(dir);
}

// A file of the limit's size is read whole; a larger one is refused unread.
TEST(ReadFileBytes, TakesFilesUpToTheSizeLimit)
{
    auto dir = std::filesystem::temp_directory_path() / ("csvtext_limit_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string atLimit = (dir / "at.cfg").string();
    const std::string over = (dir / "over.cfg").string();
    // One file is exactly kMaxConfigFileBytes long and the other one byte longer.
    for (auto const& [file, size] :
         {std::pair{atLimit, kMaxConfigFileBytes}, std::pair{over, kMaxConfigFileBytes + 1}}) {
        ASSERT_TRUE(WriteFileReplacing(file, ""));
        std::filesystem::resize_file(file, size); // sparse: no disk space taken
    }
    std::string bytes;
    std::string reason;
    EXPECT_EQ(ReadFileBytes(atLimit, bytes, reason), ReadResult::Ok);
    EXPECT_EQ(bytes.size(), kMaxConfigFileBytes);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(ReadFileBytes(over, bytes, reason), ReadResult::TooLarge);
    // bytes still held the whole file from the read before; a refused read leaves it empty.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(reason, "larger than 64 MiB");
    // The overload with an int out-parameter gives the same result, and ReadFailureInRussian
    // builds the user-facing text from that result and number.
    int error = 0;
    EXPECT_EQ(ReadFileBytes(over, bytes, error), ReadResult::TooLarge);
    EXPECT_EQ(ReadFailureInRussian(ReadResult::TooLarge, error), "файл больше 64 МиБ");
    std::filesystem::remove_all(dir);
}

// A folder of its own per test, removed afterwards.
class WriteFileReplacingFolder : public testing::Test {
protected:
    // The path is fixed for the process, so each test of the fixture reuses the same folder and
    // relies on SetUp to empty it.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("csvtext_links_" + std::to_string(::getpid()));

    void SetUp() override
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "real");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(char const* name) const { return (dir / name).string(); }

    static mode_t ModeOf(std::string const& path)
    {
        struct stat info {};
        // Only the permission bits are returned; 0 stands for a path that stat cannot reach.
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    }

    static std::string Content(std::string const& path)
    {
        std::string bytes;
        // "unreadable" never matches an expected content, so a failed read fails the comparison.
        return ReadFileBytes(path, bytes) == ReadResult::Ok ? bytes : "unreadable";
    }

    std::size_t Entries(char const* folder) const
    {
        // Counts the entries directly inside the folder, links included, without going into
        // subfolders.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir / folder), {}));
    }
};

// Relative and absolute links, one pointing at another: the links stay, the
// file at the end of the chain takes the text, no temporary is left.
TEST_F(WriteFileReplacingFolder, WritesThroughSymbolicLinks)
{
    ASSERT_TRUE(WriteFileReplacing(Path("real/plant.cfg"), "old"));
    // A relative link target is resolved against the link's own folder, dir.
    std::filesystem::create_symlink("real/plant.cfg", dir / "relative.cfg");
    // absolute.cfg points to another link, so a write through it has to follow two links to reach
    // the file.
    std::filesystem::create_symlink(dir / "relative.cfg", dir / "absolute.cfg");
    for (char const* link : {"relative.cfg", "absolute.cfg"}) {
        // Each write stores the link's own name, so the check below shows which write landed.
        ASSERT_TRUE(WriteFileReplacing(Path(link), link));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / link));
        EXPECT_EQ(Content(Path("real/plant.cfg")), link);
    }
    // dir holds real, relative.cfg and absolute.cfg and real holds only plant.cfg: no temporary
    // was left next to either link or next to the file.
    EXPECT_EQ(Entries("."), 3u);
    EXPECT_EQ(Entries("real"), 1u);

    // A link to a file not there yet creates that file.
    std::filesystem::create_symlink("real/new.cfg", dir / "dangling.cfg");
    ASSERT_TRUE(WriteFileReplacing(Path("dangling.cfg"), "new"));
    EXPECT_EQ(Content(Path("real/new.cfg")), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.cfg"));

    // Two links pointing at each other lead to no file; the write fails, and loop-a is still a
    // link rather than a new regular file.
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    EXPECT_FALSE(WriteFileReplacing(Path("loop-a"), "x"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop-a"));
}

// A rewrite keeps the mode the file had; a new file and a private key get 0600.
TEST_F(WriteFileReplacingFolder, KeepsTheModeOfTheFileItReplaces)
{
    const std::string shared = Path("real/shared.cfg");
    ASSERT_TRUE(WriteFileReplacing(shared, "first"));
    // A new file starts at 0600; chmod then widens it to 0644 to check that rewrites keep it.
    EXPECT_EQ(ModeOf(shared), 0600u);
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
    std::filesystem::create_symlink("real/shared.cfg", dir / "link.cfg");
    ASSERT_TRUE(WriteFileReplacing(shared, "second"));
    // Writing through the link also keeps the mode of the file at the end of it.
    ASSERT_TRUE(WriteFileReplacing(Path("link.cfg"), "third"));
    EXPECT_EQ(ModeOf(shared), 0644u);
    // FilePermissions::OwnerOnly sets 0600 even when the file already had another mode.
    ASSERT_TRUE(WriteFileReplacing(shared, "key", FilePermissions::OwnerOnly));
    EXPECT_EQ(ModeOf(shared), 0600u);
}

TEST(WriteFileReplacing, WriteErrorKeepsTheOldFile)
{
    auto dir = std::filesystem::temp_directory_path() / ("csvtext_full_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "a.cfg").string();
    ASSERT_TRUE(WriteFileReplacing(path, "old"));
    bool written = true;
    {
        // A file size limit makes the write fail part way, as a full disk does.
        FileSizeLimit limit(16);
        // The test stops if the limit could not be set, because without it the write would
        // succeed.
        ASSERT_TRUE(limit.Lowered());
        // 4096 bytes exceed the 16-byte limit; the limit object's scope ends before the checks
        // below.
        written = WriteFileReplacing(path, std::string(4096, 'x'));
    }
    EXPECT_FALSE(written);
    std::string bytes;
    ASSERT_EQ(ReadFileBytes(path, bytes), ReadResult::Ok);
    // After the failed write the target still reads "old" and no partial file is left in the
    // folder.
    EXPECT_EQ(bytes, "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1); // no temporary left
    std::filesystem::remove_all(dir);
}

TEST(RowErrors, MessagesAreExact)
{
    EXPECT_STREQ(CFileldException(12, 3).what(), "Строка 12: ошибка поля <3>.");
    EXPECT_STREQ(CFileldException(0, 15, "Дублирование номера COM порта").what(),
                 "Строка 0: ошибка поля <15> - Дублирование номера COM порта.");
    EXPECT_STREQ(CFileldCountException(7, 6, 7).what(),
                 "Строка 7: несоответствие количества полей: реальное <6> ожидаемое <7>.");
    // The largest 32-bit row number is printed in full.
    EXPECT_STREQ(CFileldException(4294967295u, 0).what(), "Строка 4294967295: ошибка поля <0>.");
    // The name is put in as given, so "%d" in it is not expanded.
    EXPECT_STREQ(CNameDubleException(5, 1, "Tag%d").what(),
                 "Строка 5: ошибка поля <1> -  ошибка дублирования имени Tag%d.");
}

TEST(RowErrors, BaseCopyKeepsMessageAndStandardHandlersDoNotCatch)
{
    CFileldCountException error(9, 1, 16);
    // Copying into the base class keeps both the message and the row number.
    CImportException copy(error);
    EXPECT_STREQ(copy.what(), error.what());
    EXPECT_EQ(copy.Row(), 9u);

    // The lambda returns false only when std::exception catches the throw; EXPECT_THROW then
    // passes only if the exception escapes that handler and is caught as CImportException.
    auto throwsThrough = [] {
        try {
            throw CFileldException(1, 2);
        } catch (std::exception const&) {
            return false;
        }
    };
    EXPECT_THROW(throwsThrough(), CImportException);
}

} // namespace
