#pragma once

// The start-options and users sections that follow the table in the stored
// (scrambled) configuration file. Texts in and out are UTF-8.

#include <string>
#include <string_view>
#include <vector>

class CTreeItemRoot;

struct StartOptions {
    std::string port;           // 1..65535
    std::string log;            // "none" ... "verbose"
    std::string allowAnonymous; // "true" or "false"
    std::string derFile;
    std::string pemFile;
    std::string trustFolder;
};

// Keys of the start-options section in their stored order, each with the field it holds.
struct StartOptionKey {
    char const* name;
    std::string StartOptions::*field;
};
inline constexpr StartOptionKey kStartOptionKeys[] = {
    {"port", &StartOptions::port},
    {"log", &StartOptions::log},
    {"allowanonimus", &StartOptions::allowAnonymous},
    {"derFile", &StartOptions::derFile},
    {"pemFile", &StartOptions::pemFile},
    {"trustFolder", &StartOptions::trustFolder},
};

struct UserEntry {
    std::string login;
    std::string password;
    bool operator==(UserEntry const& other) const
    {
        return login == other.login && password == other.password;
    }
};

enum class SectionResult {
    Ok = 0,
    ReadFailed = 1,   // the file cannot be read; nothing was written
    WriteFailed = 2,  // the new file cannot be written; the old one is kept
    DecodeFailed = 3, // the file is not valid UTF-8; nothing was written
    TooLarge = 4,     // the new file would exceed kMaxConfigFileBytes; nothing was written
};

// Operations on the plain (unscrambled) text of the whole file.

// Position of the first `marker` that starts a line, or npos.
std::size_t FindSectionMarker(std::wstring_view text, std::wstring_view marker);

std::wstring StartOptionsSectionText(StartOptions const& options);

// Replaces the start-options section (or appends one) and keeps the users
// section as the last part of the text.
std::wstring ReplaceStartOptions(std::wstring_view text, StartOptions const& options);

// The sections that follow the table: the text from the first line that the
// table reader takes for a section marker to the end; empty without one.
std::wstring_view SectionsTail(std::wstring_view text);

// Value of the users section ("login;password;" pairs), empty without one.
std::wstring UsersTextOf(std::wstring_view text);

// Pairs of a users text; a lone login at the end forms no pair.
std::vector<UserEntry> SplitUsersText(std::string_view usersText);

// Pairs of the users section of a whole plain text.
std::vector<UserEntry> UsersIn(std::wstring_view text);

std::wstring AppendUser(std::wstring_view text, std::string const& login, std::string const& password);

// Removes the first pair whose login equals `login`.
std::wstring RemoveUser(std::wstring_view text, std::string const& login);

// File operations: read, change and write back the whole scrambled file.
//
// Every writer composes the whole new file before it writes anything, and
// refuses one larger than kMaxConfigFileBytes (TooLarge), which no reader
// would take: the old file stays as it was. `fileBytes`, when given, receives
// the size of the file composed, the size refused for TooLarge.

// Decoded and unscrambled text of the file.
SectionResult ReadConfigText(std::string const& path, std::wstring& text);
// Scrambles the text and replaces the file with it.
SectionResult WriteConfigText(std::string const& path, std::wstring const& text, std::size_t* fileBytes = nullptr);
// Replaces the file with the plain text, as an imported table is read.
SectionResult WriteTableText(std::string const& path, std::wstring const& text, std::size_t* fileBytes = nullptr);

// A missing file is created holding the start-options section alone.
SectionResult SaveStartOptions(std::string const& path, StartOptions const& options,
                               std::size_t* fileBytes = nullptr);
SectionResult ReadUsers(std::string const& path, std::vector<UserEntry>& users);
SectionResult AddUser(std::string const& path, std::string const& login, std::string const& password);
SectionResult DeleteUser(std::string const& path, std::string const& login);

// Writes the tree's table followed by the sections of the file at
// `sectionsSource` (usually the file being replaced; empty or missing: no
// sections). A source that exists but cannot be read or decoded is reported
// and nothing is written, so that its users are never dropped unnoticed.
SectionResult SaveConfiguration(std::string const& path, CTreeItemRoot& root,
                                std::string const& sectionsSource, std::size_t* fileBytes = nullptr);

// Values that keep the sections' structure and reach the server as typed:
// a login or password holds no ";" and no control character, a start-option
// value no line break, and none of them starts or ends with a blank (the
// server trims those when it reads the file). A login is never empty; a
// password may be.
bool IsValidLogin(std::string_view text);
bool IsValidPassword(std::string_view text);
bool IsValidStartOptionValue(std::string_view text);
bool IsValidStartOptions(StartOptions const& options);
