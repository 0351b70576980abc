/*
 * Tests the configuration file's sections around the exported table: the INIFILE start options and
 * the USERS login list that follow it, saving a whole configuration from a tree plus another
 * file's sections, the size limit on the stored file, and the text helpers that find markers,
 * split user pairs and check field values. File tests run in a fixture that gives each test its
 * own temporary directory. ReadPlain reads the file back through ReadConfigText, while RawBytes
 * looks at the bytes as kept on disk.
 */
#include "configsections.h"
#include "configtext.h"
#include "csvimporter.h"
#include "item.h"
#include "support/file_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

class SectionFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name make the directory unique, so parallel runs and separate
        // tests do not share files; TearDown removes it with everything inside.
        dir = std::filesystem::temp_directory_path() /
              ("sections_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "plant.cfg").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void WritePlain(std::wstring const& text) { ASSERT_EQ(WriteConfigText(path, text), SectionResult::Ok); }
    std::wstring ReadPlain()
    {
        // On a read failure the test is marked failed but the helper still returns whatever text
        // holds, so later comparisons fail too.
        std::wstring text;
        EXPECT_EQ(ReadConfigText(path, text), SectionResult::Ok);
        return text;
    }
    std::string RawBytes()
    {
        // The read result is not checked; callers compare the bytes directly.
        std::string bytes;
        ReadFileBytes(path, bytes);
        return bytes;
    }

    std::filesystem::path dir;
    std::string path;
};

// A minimal table, a header row and one channel row, ending in a newline so appended sections
// start on their own line.
const std::wstring kTable = L"CHANNEL;1;2\n;COM1;COM-порт\n";

StartOptions Options(std::string port)
{
    // Fields in order: port, log level, anonymous access flag, der file, pem file and trust
    // folder, matching the rows of kSection4840.
    return {std::move(port), "warning", "false", "/c/server.der", "/c/server.pem", "/c/trust"};
}

// The marker line, a blank line, then the [options] block, with every row ending in a newline.
const std::wstring kSection4840 = L"INIFILE\n\n[options]\nport = 4840\nlog = warning\nallowanonimus = false\n"
                                  L"derFile = /c/server.der\npemFile = /c/server.pem\ntrustFolder = /c/trust\n";

TEST_F(SectionFile, StartOptionsAreAppendedAfterTheTableAndReplacedByTheNextRewrite)
{
    WritePlain(kTable);
    ASSERT_EQ(SaveStartOptions(path, Options("4840")), SectionResult::Ok);
    EXPECT_EQ(ReadPlain(), kTable + kSection4840);

    ASSERT_EQ(SaveStartOptions(path, Options("4841")), SectionResult::Ok);
    std::wstring text = ReadPlain();
    // A second save replaces the first section in place rather than appending: the old port is
    // gone and one marker remains, right where the table ends.
    EXPECT_EQ(text.find(L"port = 4840"), std::wstring::npos);
    EXPECT_EQ(FindSectionMarker(text, L"INIFILE\n\n"), kTable.size());
    EXPECT_EQ(text.find(L"INIFILE", kTable.size() + 1), std::wstring::npos);
    EXPECT_NE(text.find(L"\nport = 4841\n"), std::wstring::npos);
}

TEST_F(SectionFile, EmptyPathsLeaveNothingAfterTheBlank)
{
    StartOptions options{"4840", "info", "true", "", "", ""};
    EXPECT_EQ(StartOptionsSectionText(options),
              L"INIFILE\n\n[options]\nport = 4840\nlog = info\nallowanonimus = true\n"
              L"derFile = \npemFile = \ntrustFolder = \n");
}

TEST_F(SectionFile, OptionsGoBeforeAnExistingUsersSection)
{
    WritePlain(kTable + L"USERS\n\n[users]\nusers = anna;секрет;bob;pw;");
    // Start options are placed before an existing users section, which is kept unchanged.
    ASSERT_EQ(SaveStartOptions(path, Options("4840")), SectionResult::Ok);
    EXPECT_EQ(ReadPlain(), kTable + kSection4840 + L"USERS\n\n[users]\nusers = anna;секрет;bob;pw;");
    ASSERT_EQ(SaveStartOptions(path, Options("4840")), SectionResult::Ok); // idempotent
    EXPECT_EQ(ReadPlain(), kTable + kSection4840 + L"USERS\n\n[users]\nusers = anna;секрет;bob;pw;");
}

TEST_F(SectionFile, UsersBeforeOptionsEditedByHandEndInTheRightOrder)
{
    WritePlain(kTable + L"USERS\n\n[users]\nusers = a;b;\nINIFILE\n\n[options]\nport = 1\n");
    // A hand-edited file with users first is rewritten options first; the users text loses the
    // newline that separated it from the old options marker.
    ASSERT_EQ(SaveStartOptions(path, Options("4840")), SectionResult::Ok);
    EXPECT_EQ(ReadPlain(), kTable + kSection4840 + L"USERS\n\n[users]\nusers = a;b;");
}

TEST_F(SectionFile, MissingFileIsCreatedWithTheSectionAlone)
{
    ASSERT_EQ(SaveStartOptions(path, Options("4840")), SectionResult::Ok);
    EXPECT_EQ(ReadPlain(), kSection4840);
    // A missing parent directory is not created, so the write fails.
    EXPECT_EQ(SaveStartOptions((dir / "no" / "x.cfg").string(), Options("1")), SectionResult::WriteFailed);
}

TEST_F(SectionFile, UndecodableFileIsReportedAndLeftAlone)
{
    // These bytes are not valid UTF-8, so every editing call stops before writing.
    std::string damaged = "\x86\xff\xfe";
    ASSERT_TRUE(WriteFileReplacing(path, damaged));
    EXPECT_EQ(SaveStartOptions(path, Options("4840")), SectionResult::DecodeFailed);
    EXPECT_EQ(AddUser(path, "a", "b"), SectionResult::DecodeFailed);
    EXPECT_EQ(DeleteUser(path, "a"), SectionResult::DecodeFailed);
    EXPECT_EQ(RawBytes(), damaged);
}

TEST_F(SectionFile, UsersAreAddedReadAndDeleted)
{
    WritePlain(kTable + kSection4840);
    ASSERT_EQ(AddUser(path, "anna", "pw1"), SectionResult::Ok);
    // Users are stored as login;password; pairs on one users row after the options section.
    EXPECT_EQ(ReadPlain(), kTable + kSection4840 + L"USERS\n\n[users]\nusers = anna;pw1;");
    ASSERT_EQ(AddUser(path, "bob", "anna"), SectionResult::Ok);
    std::vector<UserEntry> users;
    ASSERT_EQ(ReadUsers(path, users), SectionResult::Ok);
    EXPECT_EQ(users, (std::vector<UserEntry>{{"anna", "pw1"}, {"bob", "anna"}}));

    // "anna" is bob's password too: only the pair whose login matches goes.
    ASSERT_EQ(DeleteUser(path, "anna"), SectionResult::Ok);
    ASSERT_EQ(ReadUsers(path, users), SectionResult::Ok);
    EXPECT_EQ(users, (std::vector<UserEntry>{{"bob", "anna"}}));

    // Deleting an absent login succeeds; deleting the last pair leaves the users row with an empty
    // list, which reads back as no users.
    ASSERT_EQ(DeleteUser(path, "nobody"), SectionResult::Ok);
    ASSERT_EQ(DeleteUser(path, "bob"), SectionResult::Ok);
    EXPECT_EQ(ReadPlain(), kTable + kSection4840 + L"USERS\n\n[users]\nusers = ");
    ASSERT_EQ(ReadUsers(path, users), SectionResult::Ok);
    EXPECT_TRUE(users.empty());
}

TEST_F(SectionFile, CharactersAboveTheBasicPlaneSurviveEveryOperation)
{
    WritePlain(kTable);
    // Code points above U+FFFF must pass through adding a user, saving options and reading back
    // unchanged.
    ASSERT_EQ(AddUser(path, "ёж\U0001F600", "\U00010348pw"), SectionResult::Ok);
    ASSERT_EQ(SaveStartOptions(path, Options("4840")), SectionResult::Ok);
    std::vector<UserEntry> users;
    ASSERT_EQ(ReadUsers(path, users), SectionResult::Ok);
    EXPECT_EQ(users, (std::vector<UserEntry>{{"ёж\U0001F600", "\U00010348pw"}}));
    // One code point is one scrambled code point: four bytes stay four bytes.
    std::string bytes = RawBytes();
    std::wstring decoded;
    // npos from DecodeUtf8 means every stored byte decoded; equal code point counts show the
    // stored form maps each character to exactly one.
    EXPECT_EQ(DecodeUtf8(bytes, decoded), std::wstring::npos);
    EXPECT_EQ(decoded.size(), ReadPlain().size());
}

TEST_F(SectionFile, UserOperationsNeedAReadableFile)
{
    // User operations do not create the file: without a readable file they fail and nothing
    // appears on disk.
    EXPECT_EQ(AddUser(path, "a", "b"), SectionResult::ReadFailed);
    EXPECT_EQ(DeleteUser(path, "a"), SectionResult::ReadFailed);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::vector<UserEntry> users;
    EXPECT_EQ(ReadUsers(path, users), SectionResult::ReadFailed);
}

std::string Fixture(char const* name)
{
    // MODEL_FIXTURES_DIR names the directory holding the fixture files.
    return std::string(MODEL_FIXTURES_DIR) + "/" + name;
}

std::wstring TableOf(CTreeItemRoot& root)
{
    // Exports the tree through the CSV loader, giving the table text a save writes before its
    // sections.
    std::wostringstream table;
    EXPECT_TRUE(CCsvLoader(&root).Export(table));
    return table.str();
}

// The tree of sections.cfg, whose file also holds start options and users.
class SavedConfiguration : public SectionFile {
protected:
    // The source must hold users, otherwise the carry-over checks below could pass with empty
    // lists.
    void SetUp() override
    {
        SectionFile::SetUp();
        ASSERT_TRUE(CCsvLoader(&root).Load(source, false));
        ASSERT_EQ(ReadConfigText(source, sourceText), SectionResult::Ok);
        ASSERT_EQ(ReadUsers(source, sourceUsers), SectionResult::Ok);
        ASSERT_FALSE(sourceUsers.empty());
    }

    std::string const source = Fixture("sections.cfg");
    CTreeItemRoot root;
    std::wstring sourceText;
    std::vector<UserEntry> sourceUsers;
};

TEST_F(SavedConfiguration, SaveUnderANewNameCarriesTheOpenFilesSections)
{
    // Saving under a new name writes the tree's table and copies the source's sections; with the
    // unchanged tree the result equals the source text.
    ASSERT_EQ(SaveConfiguration(path, root, source), SectionResult::Ok);
    EXPECT_EQ(ReadPlain(), sourceText);
    std::vector<UserEntry> users;
    ASSERT_EQ(ReadUsers(path, users), SectionResult::Ok);
    EXPECT_EQ(users, sourceUsers);
}

TEST_F(SavedConfiguration, SaveOverTheFileKeepsItsSectionsWithTheNewTable)
{
    ASSERT_EQ(SaveConfiguration(path, root, source), SectionResult::Ok);
    // Deleting the first top-level item changes the table, so the check shows the table is
    // regenerated while the sections tail taken from the file itself is kept.
    ASSERT_TRUE(root.begin()->second->Delete());
    ASSERT_EQ(SaveConfiguration(path, root, path), SectionResult::Ok);
    EXPECT_EQ(ReadPlain(), TableOf(root) + std::wstring(SectionsTail(sourceText)));
    CTreeItemRoot reloaded;
    ASSERT_TRUE(CCsvLoader(&reloaded).Load(path, false));
    EXPECT_EQ(TableOf(reloaded), TableOf(root));
}

TEST_F(SavedConfiguration, WithoutASourceOnlyTheTableIsWritten)
{
    // An empty source path and a missing source file both mean no sections to carry.
    for (std::string const& none : {std::string(), (dir / "missing.cfg").string()}) {
        ASSERT_EQ(SaveConfiguration(path, root, none), SectionResult::Ok);
        EXPECT_EQ(ReadPlain(), TableOf(root));
    }
}

TEST_F(SavedConfiguration, FailuresLeaveTheOldFileAsItWas)
{
    ASSERT_EQ(SaveConfiguration(path, root, source), SectionResult::Ok);
    std::string const before = RawBytes();
    std::string const damaged = (dir / "damaged.cfg").string();
    ASSERT_TRUE(WriteFileReplacing(damaged, "\x86\xff\xfe"));
    // A damaged source, a directory as source and a target below a regular file each fail with a
    // different result, and none touches the saved file.
    EXPECT_EQ(SaveConfiguration(path, root, damaged), SectionResult::DecodeFailed);
    EXPECT_EQ(SaveConfiguration(path, root, dir.string()), SectionResult::ReadFailed);
    EXPECT_EQ(SaveConfiguration(path + "/below", root, path), SectionResult::WriteFailed);
    EXPECT_EQ(RawBytes(), before);
}

// The plain table (the configurator's export) against the size limit: the
// limit is written and read back; one byte more is refused, with its size,
// and leaves the file as it was. The stored form is tested through each of
// its writers.
TEST_F(SectionFile, PlainTableUpToTheSizeLimit)
{
    std::size_t tableBytes = 0;
    // The first write measures how many stored bytes the table alone takes; the filler then tops
    // it up. If the table stores as 40 bytes, a filler of limit minus 40 makes the file exactly
    // the limit, as the size check below confirms.
    ASSERT_EQ(WriteTableText(path, kTable, &tableBytes), SectionResult::Ok);
    std::size_t fileBytes = 0;
    ASSERT_EQ(WriteTableText(path, kTable + FillerText(kMaxConfigFileBytes - tableBytes), &fileBytes),
              SectionResult::Ok);
    EXPECT_EQ(fileBytes, kMaxConfigFileBytes);
    std::string written;
    ASSERT_EQ(ReadFileBytes(path, written), ReadResult::Ok);
    EXPECT_EQ(written.size(), kMaxConfigFileBytes);

    // One byte over is refused with TooLarge, yet the would-be size is still reported and the file
    // keeps its previous bytes.
    EXPECT_EQ(WriteTableText(path, kTable + FillerText(kMaxConfigFileBytes + 1 - tableBytes), &fileBytes),
              SectionResult::TooLarge);
    EXPECT_EQ(fileBytes, kMaxConfigFileBytes + 1);
    EXPECT_TRUE(RawBytes() == written);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1); // no temporary left
}

TEST(UsersText, SectionsTailStartsAtTheFirstMarkerRow)
{
    // The tail starts at the first line beginning with INIFILE or USERS, even when a semicolon
    // follows the marker; markers after a leading semicolon sit in a table cell and do not count,
    // and no marker gives an empty tail.
    const struct {
        const wchar_t* text;
        const wchar_t* tail;
    } cases[] = {
        {L"CHANNEL;1\n;COM1\nINIFILE\n\n[options]\nport = 1\nUSERS\n\n[users]\nusers = a;b;",
         L"INIFILE\n\n[options]\nport = 1\nUSERS\n\n[users]\nusers = a;b;"},
        {L"CHANNEL;1\nUSERS;\n\n[users]\nusers = a;b;", L"USERS;\n\n[users]\nusers = a;b;"},
        {L"CHANNEL;1\n;INIFILE\n;USERS;x\n", L""},
        {L"CHANNEL;1\n", L""},
        {L"", L""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(SectionsTail(c.text), c.tail) << testing::PrintToString(std::wstring(c.text));
}

TEST(SectionValues, FieldsThatWouldChangeOnTheWayToTheServerAreRefused)
{
    // Logins must be non-empty and free of semicolons, tabs, control bytes and invalid UTF-8;
    // passwords follow the same rules but may be empty; option values allow all of these except
    // line breaks. All three refuse blanks at either end.
    const struct {
        const char* text;
        bool login;
        bool password;
        bool option;
    } cases[] = {
        {"anna", true, true, true},
        {"ёжик \U0001F600", true, true, true},
        {"/home/a b/trust", true, true, true},
        {"", false, true, true},
        {"a;b", false, false, true},
        {"tab\there", false, false, true},
        {"line\nbreak", false, false, false},
        {"carriage\rreturn", false, false, false},
        {"del\x7f", false, false, true},
        {"\xff\xfe", false, false, true},
        // The server's reader trims blanks at the ends of a value.
        {" first", false, false, false},
        {"/c/tr2 ", false, false, false},
        {" ", false, false, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(IsValidLogin(c.text), c.login) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(IsValidPassword(c.text), c.password) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(IsValidStartOptionValue(c.text), c.option) << testing::PrintToString(std::string(c.text));
    }
    StartOptions options = Options("4840");
    EXPECT_TRUE(IsValidStartOptions(options));
    // A line break in one field would start a new row, here a second port line, so the whole set
    // is refused.
    options.trustFolder = "/c/trust\nport = 1";
    EXPECT_FALSE(IsValidStartOptions(options));
    // A tab inside a value passes the single-value check, but at the end of the trust folder the
    // set is refused, like a trailing blank.
    options.trustFolder = "/c/trust\t";
    EXPECT_FALSE(IsValidStartOptions(options));
}

TEST(UsersText, SplitsIntoPairs)
{
    // Text is read two fields at a time; an empty password still makes a pair, while a lone
    // trailing login is left out of the split.
    EXPECT_TRUE(SplitUsersText("").empty());
    EXPECT_EQ(SplitUsersText("a;b;c;d;"), (std::vector<UserEntry>{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(SplitUsersText("a;;"), (std::vector<UserEntry>{{"a", ""}}));
    EXPECT_EQ(SplitUsersText("a;b;lonely;"), (std::vector<UserEntry>{{"a", "b"}}));
    // A lone login at the end survives deleting another pair.
    EXPECT_EQ(RemoveUser(L"USERS\n\n[users]\nusers = a;b;lonely;", "a"), L"USERS\n\n[users]\nusers = lonely;");
}

TEST(UsersText, MarkersCountOnlyAtTheStartOfALine)
{
    // A marker after a semicolon is inside a table cell, so neither the search nor UsersTextOf
    // finds a users section.
    std::wstring text = L"CHANNEL;1\n;xUSERS\n\n;y\n";
    EXPECT_EQ(FindSectionMarker(text, L"USERS\n\n"), std::wstring::npos);
    EXPECT_EQ(UsersTextOf(text), L"");
    // AppendUser adds a newline first when the text does not end with one, so the marker starts
    // its own line.
    EXPECT_EQ(AppendUser(L"T\n;row", "u", "p"), L"T\n;row\nUSERS\n\n[users]\nusers = u;p;");
}

} // namespace
