#pragma once

// Text form of the configuration file: the scramble, UTF-8, rows and fields,
// section markers and whole-file reading and writing.

#include <string>
#include <string_view>
#include <vector>

// One 8-bit mask shared by every reader and writer of both programs. The
// scramble hides nothing; it only keeps the stored format.
constexpr wchar_t g_ScrambleMask = 0xA5;

// XORs the low 8 bits of every code point with the mask; its own inverse.
void ScrambleText(std::wstring& text);

using CsvRow = std::vector<std::wstring>;
using CsvTable = std::vector<CsvRow>;

// Fields of one line: the texts before each ";" plus the text after the last
// one when it is not empty. An empty line gives no fields.
CsvRow SplitFields(std::wstring_view line);

// "USERS", "INIFILE", "[users]" or "[options]", whole and exact.
bool IsSectionMarker(std::wstring_view field);

// A row made of one marker field alone: the line where a section starts.
bool IsSectionMarkerRow(CsvRow const& row);

enum class SplitMode {
    Plain,     // every "\r" removed, no marker check
    Scrambled, // "\r" kept, the table ends before the first marker row
};

// Cuts the text into lines at "\n" (a last line without "\n" counts) and each
// line into fields; row i is line i of the text.
CsvTable SplitTable(std::wstring_view text, SplitMode mode);

std::string EncodeUtf8(std::wstring_view text);

// Decodes UTF-8 into code points; each invalid sequence becomes U+FFFD.
// Returns the index in `text` of the first replacement made for an invalid
// sequence, or std::wstring::npos when all bytes were valid.
std::size_t DecodeUtf8(std::string_view bytes, std::wstring& text);

// The largest file the readers take, and so the largest configuration file
// or table that a writer may put in place of one: far above the largest real
// configuration (50 000 tags make 9 to 11 MB), and a bound on what a wrong
// path can make a reader hold.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{64} << 20;

enum class ReadResult {
    Ok,
    NotFound,
    NotRegularFile, // a FIFO, a device or a socket: never read nor waited on
    TooLarge,       // more than kMaxConfigFileBytes
    Failed,         // a directory, a link loop, a read error
};

// Reads a whole regular file (symbolic links followed) of at most
// kMaxConfigFileBytes; `reason` says why it was not read, for a person: the
// system's error text, "not a regular file" or "larger than 64 MiB".
ReadResult ReadFileBytes(std::string const& path, std::string& bytes, std::string& reason);
ReadResult ReadFileBytes(std::string const& path, std::string& bytes);
// The same read; `error` is the system's error number behind NotFound and
// Failed, 0 otherwise.
ReadResult ReadFileBytes(std::string const& path, std::string& bytes, int& error);

// Why a file was not read, in Russian for the configurator's user (UTF-8):
// "файл не найден", "это каталог", "это не обычный файл", "файл больше 64 МиБ"
// and the like; empty for Ok.
std::string ReadFailureInRussian(ReadResult result, int error);

// Overwrites memory that held a secret (a password, a private key).
void WipeBytes(void* data, std::size_t size);
// Overwrites the characters of a string that held a secret, then empties it.
void WipeSecret(std::string& secret);
void WipeSecret(std::wstring& secret);

// Permissions of a rewritten file: those the replaced file had (a new file
// gets 0600), or 0600 whatever it had (a private key).
enum class FilePermissions { KeepExisting, OwnerOnly };

// Writes a temporary file beside the file that `path` names (symbolic links
// followed, so that a link stays a link), flushes it to disk and renames it
// over that file. On any failure, a write cut short by a full disk or by the
// file-size limit too, the temporary file goes, the file keeps its old content
// and the result is false.
bool WriteFileReplacing(std::string const& path, std::string_view bytes,
                        FilePermissions permissions = FilePermissions::KeepExisting);

// Makes a write past the process's file-size limit (RLIMIT_FSIZE) fail with
// EFBIG, as one on a full disk fails, instead of ending the process with
// SIGXFSZ: the writer can then report it and remove its temporary file. Once,
// at the start of a program that writes configuration files.
void FailWritesPastFileSizeLimit();
