/*
 * Edits the configuration file as text: the device table comes first, then sections that each open
 * with a marker line such as INIFILE or USERS followed by a blank line. Start options are
 * rewritten as one [options] block. Users are kept on a single 'users = ' line of login;password;
 * pairs. Reading decodes the file's UTF-8 bytes and runs ScrambleText on the result, and writing
 * runs ScrambleText again before encoding. Copies that hold passwords are wiped with WipeSecret,
 * and saving a whole configuration exports the table from the tree and attaches the sections read
 * from another file.
 */
#include "configsections.h"

#include "configtext.h"
#include "csvimporter.h"

#include <algorithm>
#include <sstream>

namespace {

// Each marker includes its blank line, so a match is a marker line followed directly by an empty
// line.
constexpr std::wstring_view kStartOptionsMarker = L"INIFILE\n\n";
constexpr std::wstring_view kUsersMarker = L"USERS\n\n";
// AppendUser writes this text when no users section exists. UsersTextStart skips exactly its
// length past a USERS marker, so the users line is expected right after the marker in this exact
// form.
constexpr std::wstring_view kUsersPrefix = L"USERS\n\n[users]\nusers = ";

std::wstring Wide(std::string_view utf8)
{
    std::wstring text;
    DecodeUtf8(utf8, text);
    return text;
}

// Appends `piece` so that it starts a line of its own.
void AppendOnNewLine(std::wstring& text, std::wstring_view piece)
{
    // For example, 'a' plus 'b' and 'a\n' plus 'b' both give 'a\nb', and an empty text gets no
    // leading line feed.
    if (!text.empty() && text.back() != L'\n')
        text += L'\n';
    text += piece;
}

std::size_t UsersTextStart(std::wstring_view text, std::size_t usersMarker)
{
    // The offset is clamped so that a shortened prefix gives an empty users text instead of an
    // offset past the end.
    return std::min(text.size(), usersMarker + kUsersPrefix.size());
}

// Start offsets of the ";"-separated fields of a users text; a trailing empty
// field (after the final ";") is not counted.
std::vector<std::size_t> FieldStarts(std::wstring_view users)
{
    // For example, 'ann;pw;bob;x;' gives starts 0, 4, 7 and 11. The break handles a last field
    // that has no ';' after it.
    std::vector<std::size_t> starts;
    std::size_t start = 0;
    while (start < users.size()) {
        starts.push_back(start);
        std::size_t sep = users.find(L';', start);
        if (sep == std::wstring_view::npos)
            break;
        start = sep + 1;
    }
    return starts;
}

std::wstring_view FieldAt(std::wstring_view users, std::size_t start)
{
    std::size_t sep = users.find(L';', start);
    // A field with no ';' after it runs to the end of the text.
    return users.substr(start, sep == std::wstring_view::npos ? std::wstring_view::npos : sep - start);
}

} // namespace

std::size_t FindSectionMarker(std::wstring_view text, std::wstring_view marker)
{
    // A match counts only at the start of the text or right after a line feed, so a marker inside
    // a value is skipped. After a rejected match the search resumes one character later.
    for (std::size_t pos = text.find(marker); pos != std::wstring_view::npos;
         pos = text.find(marker, pos + 1)) {
        if (pos == 0 || text[pos - 1] == L'\n')
            return pos;
    }
    return std::wstring_view::npos;
}

std::wstring StartOptionsSectionText(StartOptions const& options)
{
    std::wstring section(kStartOptionsMarker);
    section += L"[options]";
    // Writes one 'name = value' line per kStartOptionKeys entry, in the order of that array. The
    // member pointer picks each value out of options.
    for (StartOptionKey const& key : kStartOptionKeys)
        section += L"\n" + Wide(key.name) + L" = " + Wide(options.*key.field);
    section += L"\n";
    return section;
}

std::wstring ReplaceStartOptions(std::wstring_view text, StartOptions const& options)
{
    constexpr auto npos = std::wstring_view::npos;
    std::size_t options_at = FindSectionMarker(text, kStartOptionsMarker);
    std::size_t users_at = FindSectionMarker(text, kUsersMarker);
    std::wstring_view head = text;
    std::wstring_view usersTail;
    // For example, 'T\nUSERS…\nINIFILE…' becomes T, then the new options, then the users section
    // with its trailing line feeds removed.
    if (users_at != npos && options_at != npos && users_at < options_at) {
        // Sections in the wrong order (edited by hand): the old options go,
        // the users section moves behind the new ones.
        head = text.substr(0, users_at);
        usersTail = text.substr(users_at, options_at - users_at);
        // Without this trim, the blank lines that came before the old options would end up at the
        // end of the file.
        while (!usersTail.empty() && usersTail.back() == L'\n')
            usersTail.remove_suffix(1);
    } else {
        // In the usual order, the text from the old options marker up to the users marker, or to
        // the end if there is no users marker, is replaced.
        if (users_at != npos)
            usersTail = text.substr(users_at);
        // With no options section, std::min turns a users npos into text.size(), so the head is
        // then the whole text.
        head = text.substr(0, options_at != npos ? options_at : std::min(users_at, text.size()));
    }
    std::wstring result(head);
    // AppendOnNewLine keeps the marker at the start of a line, which FindSectionMarker needs on
    // the next read.
    AppendOnNewLine(result, StartOptionsSectionText(options));
    result += usersTail;
    return result;
}

std::wstring_view SectionsTail(std::wstring_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a line feed ends at the end of the text, and end + 1 then stops the
        // loop.
        std::size_t end = std::min(text.find(L'\n', start), text.size());
        // The tail begins at the first row that IsSectionMarkerRow accepts, so the table rows are
        // left out. With no such row the tail is empty.
        if (IsSectionMarkerRow(SplitFields(text.substr(start, end - start))))
            return text.substr(start);
        start = end + 1;
    }
    return {};
}

std::wstring UsersTextOf(std::wstring_view text)
{
    std::size_t users_at = FindSectionMarker(text, kUsersMarker);
    if (users_at == std::wstring_view::npos)
        return {};
    return std::wstring(text.substr(UsersTextStart(text, users_at)));
}

std::vector<UserEntry> SplitUsersText(std::string_view usersText)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < usersText.size()) {
        std::size_t sep = usersText.find(';', start);
        if (sep == std::string_view::npos) {
            fields.emplace_back(usersText.substr(start));
            break;
        }
        fields.emplace_back(usersText.substr(start, sep - start));
        start = sep + 1;
    }
    std::vector<UserEntry> users;
    // Fields are taken in pairs of login and password, and an odd last field is dropped. For
    // example, 'ann;pw;bob' gives only ann/pw, and empty fields are kept as empty strings.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        users.push_back({fields[i], fields[i + 1]});
    return users;
}

std::vector<UserEntry> UsersIn(std::wstring_view text)
{
    // The text is converted to UTF-8 because SplitUsersText works on UTF-8 strings.
    return SplitUsersText(EncodeUtf8(UsersTextOf(text)));
}

std::wstring AppendUser(std::wstring_view text, std::string const& login, std::string const& password)
{
    std::wstring result(text);
    if (FindSectionMarker(text, kUsersMarker) == std::wstring_view::npos)
        AppendOnNewLine(result, kUsersPrefix);
    // Each user adds 'login;password;', so no separator is needed before the next one. The pair
    // goes at the very end of the whole text, so it lands on the users line only while that
    // section is the last in the file.
    result += Wide(login) + L";" + Wide(password) + L";";
    return result;
}

std::wstring RemoveUser(std::wstring_view text, std::string const& login)
{
    std::wstring result(text);
    std::size_t users_at = FindSectionMarker(text, kUsersMarker);
    if (users_at == std::wstring_view::npos)
        return result;
    std::size_t usersStart = UsersTextStart(text, users_at);
    std::wstring_view users = text.substr(usersStart);
    std::wstring wideLogin = Wide(login);
    std::vector<std::size_t> starts = FieldStarts(users);
    // Stepping over whole pairs means a password equal to the login is never taken for a login.
    // Only the first match is erased, including its trailing ';'. For example, removing bob from
    // 'ann;pw;bob;x;' erases offsets 7 to 13 and leaves 'ann;pw;'.
    for (std::size_t i = 0; i + 1 < starts.size(); i += 2) {
        if (FieldAt(users, starts[i]) != wideLogin)
            continue;
        std::size_t end = i + 2 < starts.size() ? starts[i + 2] : users.size();
        result.erase(usersStart + starts[i], end - starts[i]);
        break;
    }
    return result;
}

namespace {

SectionResult ReadText(std::string const& path, std::wstring& text, ReadResult& fileResult)
{
    text.clear();
    std::string bytes;
    fileResult = ReadFileBytes(path, bytes);
    if (fileResult != ReadResult::Ok)
        return SectionResult::ReadFailed;
    // The file's bytes hold the users' passwords, scrambled only.
    const bool decoded = DecodeUtf8(bytes, text) == std::wstring::npos;
    // The raw bytes are wiped as soon as they are decoded, and on failure the partly decoded text
    // is wiped too.
    WipeSecret(bytes);
    if (!decoded) {
        WipeSecret(text);
        return SectionResult::DecodeFailed;
    }
    // Callers get the text after ScrambleText, and WriteConfigText applies ScrambleText again
    // before encoding.
    ScrambleText(text);
    return SectionResult::Ok;
}

} // namespace

SectionResult ReadConfigText(std::string const& path, std::wstring& text)
{
    ReadResult fileResult;
    // fileResult is dropped here, so a missing file is reported as ReadFailed like any other read
    // error.
    return ReadText(path, text, fileResult);
}

namespace {

SectionResult WriteWithinLimit(std::string const& path, std::string const& bytes, std::size_t* fileBytes)
{
    // The size is reported even when it is over kMaxConfigFileBytes and nothing gets written.
    if (fileBytes)
        *fileBytes = bytes.size();
    if (bytes.size() > kMaxConfigFileBytes)
        return SectionResult::TooLarge;
    return WriteFileReplacing(path, bytes) ? SectionResult::Ok : SectionResult::WriteFailed;
}

} // namespace

// The copies hold the users' passwords.
SectionResult WriteConfigText(std::string const& path, std::wstring const& text, std::size_t* fileBytes)
{
    std::wstring scrambled = text;
    ScrambleText(scrambled);
    std::string bytes = EncodeUtf8(scrambled);
    WipeSecret(scrambled);
    const SectionResult written = WriteWithinLimit(path, bytes, fileBytes);
    WipeSecret(bytes);
    return written;
}

SectionResult WriteTableText(std::string const& path, std::wstring const& text, std::size_t* fileBytes)
{
    // Table files are written as plain UTF-8, with no scrambling or wiping.
    return WriteWithinLimit(path, EncodeUtf8(text), fileBytes);
}

SectionResult SaveStartOptions(std::string const& path, StartOptions const& options, std::size_t* fileBytes)
{
    std::wstring text;
    ReadResult fileResult;
    SectionResult read = ReadText(path, text, fileResult);
    // A missing file is not an error here. The text is already empty, so the new file holds only
    // the options section.
    if (read != SectionResult::Ok && fileResult != ReadResult::NotFound)
        return read;
    std::wstring replaced = ReplaceStartOptions(text, options);
    WipeSecret(text);
    const SectionResult written = WriteConfigText(path, replaced, fileBytes);
    WipeSecret(replaced);
    return written;
}

SectionResult ReadUsers(std::string const& path, std::vector<UserEntry>& users)
{
    // The list is cleared first, so a failed read leaves it empty.
    users.clear();
    std::wstring text;
    SectionResult read = ReadConfigText(path, text);
    if (read == SectionResult::Ok)
        users = UsersIn(text);
    return read;
}

SectionResult AddUser(std::string const& path, std::string const& login, std::string const& password)
{
    std::wstring text;
    SectionResult read = ReadConfigText(path, text);
    if (read != SectionResult::Ok)
        return read;
    // The file is read, changed and then written back whole.
    return WriteConfigText(path, AppendUser(text, login, password));
}

SectionResult DeleteUser(std::string const& path, std::string const& login)
{
    std::wstring text;
    SectionResult read = ReadConfigText(path, text);
    if (read != SectionResult::Ok)
        return read;
    return WriteConfigText(path, RemoveUser(text, login));
}

namespace {

SectionResult ReadSectionsTail(std::string const& source, std::wstring& tail)
{
    tail.clear();
    // An empty source path means there are no sections to carry over, so the saved file holds only
    // the table. A missing source file is treated the same way.
    if (source.empty())
        return SectionResult::Ok;
    std::wstring text;
    ReadResult fileResult;
    SectionResult read = ReadText(source, text, fileResult);
    if (read != SectionResult::Ok)
        return fileResult == ReadResult::NotFound ? SectionResult::Ok : read;
    tail = SectionsTail(text);
    return SectionResult::Ok;
}

bool HasControlCharacter(std::string_view text)
{
    // The cast stops bytes of multi-byte UTF-8 characters, which are negative as signed char, from
    // counting as controls. Bytes below 0x20 and DEL do count.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The blanks that the server's reader trims from the ends of a value.
bool HasBlankAtAnEnd(std::string_view text)
{
    constexpr std::string_view blanks = " \t";
    return !text.empty() && (blanks.find(text.front()) != std::string_view::npos ||
                             blanks.find(text.back()) != std::string_view::npos);
}

bool IsValidUtf8(std::string_view text)
{
    std::wstring decoded;
    return DecodeUtf8(text, decoded) == std::wstring::npos;
}

} // namespace

SectionResult SaveConfiguration(std::string const& path, CTreeItemRoot& root, std::string const& sectionsSource,
                                std::size_t* fileBytes)
{
    std::wstring tail;
    // The sections are read first, so a bad source stops the save before anything is written.
    SectionResult read = ReadSectionsTail(sectionsSource, tail);
    if (read != SectionResult::Ok)
        return read;
    std::wostringstream table;
    // The tree is exported into a wide text stream, and a failed export writes nothing.
    if (!CCsvLoader(&root).Export(table))
        return SectionResult::WriteFailed;
    // The table comes first, then the sections tail. WriteConfigText scrambles the result, checks
    // the size limit and writes it.
    return WriteConfigText(path, table.str() + tail, fileBytes);
}

bool IsValidLogin(std::string_view text)
{
    // A login follows the password rules and must also be non-empty, while an empty password is
    // accepted.
    return !text.empty() && IsValidPassword(text);
}

bool IsValidPassword(std::string_view text)
{
    // A ';' would split the pair on the users line and control characters would break the line.
    // Blanks at either end would be trimmed on reading, so the stored value would differ.
    return text.find(';') == std::string_view::npos && !HasControlCharacter(text) && !HasBlankAtAnEnd(text) &&
           IsValidUtf8(text);
}

bool IsValidStartOptionValue(std::string_view text)
{
    // Only line breaks and blanks at the ends are refused; ';' and other control characters are
    // allowed in option values.
    return text.find_first_of("\r\n") == std::string_view::npos && !HasBlankAtAnEnd(text);
}

bool IsValidStartOptions(StartOptions const& options)
{
    // Returns true only when every key's value passes, which includes the case of an empty
    // kStartOptionKeys.
    return std::all_of(std::begin(kStartOptionKeys), std::end(kStartOptionKeys),
                       [&](StartOptionKey const& key) { return IsValidStartOptionValue(options.*key.field); });
}
