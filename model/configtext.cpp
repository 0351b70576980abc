/*
 * Implements the stored text form of the configuration. It covers the XOR scramble, splitting text
 * into rows and fields, and UTF-8 encoding and decoding that swaps bad input for U+FFFD. It also
 * reads regular files up to a size bound, explains read failures in English and Russian, wipes
 * buffers that held secrets, and replaces files atomically. Reading goes stat, a non-blocking
 * open, fstat, then a bounded read. Writing goes through following links, mkostemp beside the
 * target, fchmod, write and fsync, then rename over the target. On any failure, partial data and
 * temporary files are removed.
 */
#include "configtext.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

void ScrambleText(std::wstring& text)
{
    for (wchar_t& c : text)
        c ^= g_ScrambleMask;
}

// Example: "a;;b" gives "a", "", "b"; "a;" gives only "a"; ";" gives one empty field, since only a
// non-empty tail after the last ";" is kept.
CsvRow SplitFields(std::wstring_view line)
{
    CsvRow fields;
    std::size_t start = 0;
    for (std::size_t sep = line.find(L';'); sep != std::wstring_view::npos;
         sep = line.find(L';', start)) {
        fields.emplace_back(line.substr(start, sep - start));
        start = sep + 1;
    }
    if (start < line.size())
        fields.emplace_back(line.substr(start));
    return fields;
}

bool IsSectionMarker(std::wstring_view field)
{
    // A field matches only when it equals a marker exactly: "users" or " USERS" is not a marker.
    static constexpr std::array<std::wstring_view, 4> markers{L"USERS", L"INIFILE", L"[users]",
                                                              L"[options]"};
    for (std::wstring_view marker : markers)
        if (field == marker)
            return true;
    return false;
}

bool IsSectionMarkerRow(CsvRow const& row)
{
    return row.size() == 1 && IsSectionMarker(row.front());
}

// Setting start to end + 1 past the last "\n" ends the loop, so a trailing "\n" adds no empty row.
// Blank lines inside the text still give empty rows, which keeps row i equal to line i.
CsvTable SplitTable(std::wstring_view text, SplitMode mode)
{
    CsvTable table;
    std::wstring line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring_view::npos)
            end = text.size();
        line.assign(text.substr(start, end - start));
        // CRLF files then split exactly like LF files. Scrambled text keeps "\r", because there it
        // is only a byte of the stored format.
        if (mode == SplitMode::Plain)
            line.erase(std::remove(line.begin(), line.end(), L'\r'), line.end());
        CsvRow row = SplitFields(line);
        // Stopping at the marker row keeps the users and options sections, which hold passwords,
        // out of the table.
        if (mode == SplitMode::Scrambled && IsSectionMarkerRow(row))
            break;
        table.push_back(std::move(row));
        start = end + 1;
    }
    return table;
}

namespace {

char32_t EncodableCodePoint(wchar_t wc)
{
    const auto c = static_cast<char32_t>(wc);
    // A wchar_t can hold values no UTF-8 can encode, such as surrogates or values past U+10FFFF;
    // both map to U+FFFD. EncodeUtf8 and Utf8Length use the same mapping, so the reserved size is
    // exact.
    return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
}

std::size_t Utf8Length(std::wstring_view text)
{
    std::size_t length = 0;
    for (wchar_t wc : text) {
        const char32_t c = EncodableCodePoint(wc);
        // Example: "aé€" gives 1 + 2 + 3 = 6 bytes.
        length += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return length;
}

} // namespace

std::string EncodeUtf8(std::wstring_view text)
{
    std::string out;
    // Sized once: a grown buffer would leave copies of the text (the users'
    // passwords among it) in freed memory.
    out.reserve(Utf8Length(text));
    for (wchar_t wc : text) {
        const char32_t c = EncodableCodePoint(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Example: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Length of the valid UTF-8 sequence at the start of `bytes` and its code point;
// 0 when the sequence is invalid, with `consumed` set to the bytes to skip.
std::size_t DecodeOne(std::string_view bytes, char32_t& code, std::size_t& consumed)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    consumed = 1;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length;
    // Only the second byte gets narrowed bounds. 0xE0 needs at least 0xA0, which rejects overlong
    // forms. 0xED allows at most 0x9F, which rejects surrogates. 0xF0 needs at least 0x90, and
    // 0xF4 allows at most 0x8F, which keeps the result at or below U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return 0;
        unsigned char next = byte(i);
        if (next < low || next > high)
            return 0;
        low = 0x80;
        high = 0xBF;
        code = (code << 6) | (next & 0x3F);
        // consumed covers the valid prefix, so a cut sequence is skipped as one unit. Example: E2
        // 82 41 gives consumed 2, one U+FFFD, then "A" is decoded on its own.
        consumed = i + 1;
    }
    return length;
}

} // namespace

std::size_t DecodeUtf8(std::string_view bytes, std::wstring& text)
{
    text.clear();
    // Every code point uses at least one byte, so the text never outgrows this reservation.
    text.reserve(bytes.size());
    std::size_t firstInvalid = std::wstring::npos;
    while (!bytes.empty()) {
        char32_t code = 0;
        std::size_t consumed = 0;
        if (DecodeOne(bytes, code, consumed) == 0) {
            // The index counts characters of `text`, not bytes, so callers can count the lines
            // before it.
            if (firstInvalid == std::wstring::npos)
                firstInvalid = text.size();
            code = 0xFFFD;
        }
        text += static_cast<wchar_t>(code);
        bytes.remove_prefix(consumed);
    }
    return firstInvalid;
}

namespace {

// Whether a file of this kind and size is read: a directory fails as its read
// would, anything else but a regular file is never opened (a FIFO's open
// waits for a writer, a device's open acts on the device).
ReadResult Readability(struct stat const& status, int& error)
{
    if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
        return ReadResult::Failed;
    }
    if (!S_ISREG(status.st_mode))
        return ReadResult::NotRegularFile;
    // The size is refused from stat alone, before any byte is read.
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxConfigFileBytes)
        return ReadResult::TooLarge;
    return ReadResult::Ok;
}

ReadResult OpenFailure(int error)
{
    return error == ENOENT ? ReadResult::NotFound : ReadResult::Failed;
}

std::string FailureText(ReadResult result, int error)
{
    switch (result) {
    case ReadResult::Ok:
        return {};
    case ReadResult::NotRegularFile:
        return "not a regular file";
    case ReadResult::TooLarge:
        // 64 MiB with the current limit.
        return "larger than " + std::to_string(kMaxConfigFileBytes >> 20) + " MiB";
    default:
        return std::generic_category().message(error);
    }
}

std::string SystemErrorInRussian(int error)
{
    switch (error) {
    case ENOENT:
        return "файл не найден";
    case EISDIR:
        return "это каталог";
    case EACCES:
    case EPERM:
        return "нет прав на чтение";
    case ENOTDIR:
        return "часть пути не является каталогом";
    case ELOOP:
        return "символические ссылки образуют петлю";
    case ENAMETOOLONG:
        return "слишком длинный путь";
    case EIO:
        return "ошибка ввода-вывода";
    default:
        return "системная ошибка " + std::to_string(error) + " (" + std::generic_category().message(error) + ")";
    }
}

// Appends the file's bytes up to one more than the limit.
ReadResult ReadBounded(int fd, std::string& bytes, int& error)
{
    // The chunk buffer is wiped: the file may hold passwords.
    std::array<char, 65536> buffer;
    ReadResult result = ReadResult::Ok;
    for (;;) {
        // The read never goes past limit + 1 bytes in total. Reaching that proves the file too
        // large even if it grew after stat. Example: with exactly 64 MiB already held, only 1 more
        // byte is asked for.
        const std::size_t wanted = std::min(buffer.size(), kMaxConfigFileBytes + 1 - bytes.size());
        const ssize_t got = ::read(fd, buffer.data(), wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            result = ReadResult::Failed;
            break;
        }
        // A read of 0 bytes is end of file.
        if (got == 0)
            break;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
        if (bytes.size() > kMaxConfigFileBytes) {
            result = ReadResult::TooLarge;
            break;
        }
    }
    // The chunk is wiped on every path, whether the read succeeded or failed.
    WipeBytes(buffer.data(), buffer.size());
    return result;
}

ReadResult ReadRegularFile(std::string const& path, std::string& bytes, int& error)
{
    struct stat status;
    // Checking with stat first means a FIFO or device is never opened at all.
    if (::stat(path.c_str(), &status) != 0) {
        error = errno;
        return OpenFailure(error);
    }
    ReadResult result = Readability(status, error);
    if (result != ReadResult::Ok)
        return result;
    // Non-blocking and checked again: the path may name another file by now.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return OpenFailure(error);
    }
    if (::fstat(fd, &status) != 0) {
        error = errno;
        result = ReadResult::Failed;
    } else {
        // fstat checks the file actually opened, which is the one that will be read.
        result = Readability(status, error);
    }
    if (result == ReadResult::Ok) {
        // Sized once: a grown buffer would leave copies of passwords behind.
        bytes.reserve(static_cast<std::size_t>(status.st_size));
        result = ReadBounded(fd, bytes, error);
    }
    ::close(fd);
    return result;
}

} // namespace

ReadResult ReadFileBytes(std::string const& path, std::string& bytes, int& error)
{
    bytes.clear();
    error = 0;
    const ReadResult result = ReadRegularFile(path, bytes, error);
    // On failure, a partly read file is wiped, so a caller never holds a fragment of it.
    if (result != ReadResult::Ok)
        WipeSecret(bytes);
    return result;
}

ReadResult ReadFileBytes(std::string const& path, std::string& bytes, std::string& reason)
{
    int error = 0;
    const ReadResult result = ReadFileBytes(path, bytes, error);
    reason = FailureText(result, error);
    return result;
}

ReadResult ReadFileBytes(std::string const& path, std::string& bytes)
{
    int error = 0;
    return ReadFileBytes(path, bytes, error);
}

std::string ReadFailureInRussian(ReadResult result, int error)
{
    switch (result) {
    case ReadResult::Ok:
        return {};
    case ReadResult::NotRegularFile:
        return "это не обычный файл";
    case ReadResult::TooLarge:
        return "файл больше " + std::to_string(kMaxConfigFileBytes >> 20) + " МиБ";
    default:
        return SystemErrorInRussian(error);
    }
}

void WipeBytes(void* data, std::size_t size)
{
    // Writes through volatile cannot be dropped as stores to memory that is about to be freed.
    volatile auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

void WipeSecret(std::string& secret)
{
    WipeBytes(secret.data(), secret.size());
    secret.clear();
    // shrink_to_fit runs only after the wipe, so any buffer it releases holds zeros.
    secret.shrink_to_fit();
}

void WipeSecret(std::wstring& secret)
{
    WipeBytes(secret.data(), secret.size() * sizeof(wchar_t));
    secret.clear();
    secret.shrink_to_fit();
}

namespace {

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, so a stalled write cannot loop forever.
        if (done <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

} // namespace

namespace {

// The kernel's own limit on links followed in one path lookup.
constexpr int kMaxLinksFollowed = 40;

// The file that a write to `path` reaches: `path` itself, or the end of its
// chain of symbolic links (which need not exist yet). Empty for a chain
// that does not end.
std::string FollowLinks(std::string const& path)
{
    std::filesystem::path file(path);
    std::error_code error;
    // The loop makes up to 41 checks. A chain longer than 40 links gives an empty result, as a
    // loop does.
    for (int followed = 0; followed <= kMaxLinksFollowed; ++followed) {
        // A missing file is not a link, so a dangling link resolves to its target, and the write
        // then creates that target.
        if (!std::filesystem::is_symlink(file, error))
            return file.string();
        const std::filesystem::path target = std::filesystem::read_symlink(file, error);
        if (error)
            return {};
        // A relative target resolves against the link's own directory. Example: /etc/a.conf
        // pointing to "b.conf" gives /etc/b.conf.
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return {};
}

mode_t ModeFor(std::string const& target, FilePermissions permissions)
{
    constexpr mode_t kOwnerOnly = 0600;
    struct stat info {};
    // Only an existing regular target passes on its permission bits; a new file, and any OwnerOnly
    // write, get 0600.
    if (permissions == FilePermissions::KeepExisting && ::stat(target.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode))
        return info.st_mode & 0777;
    return kOwnerOnly;
}

} // namespace

bool WriteFileReplacing(std::string const& path, std::string_view bytes, FilePermissions permissions)
{
    const std::string target = path.empty() ? std::string() : FollowLinks(path);
    if (target.empty())
        return false;
    // The temporary file sits in the target's directory, so rename replaces the target on the same
    // file system in one step.
    std::string temp = target + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC); // created with mode 0600
    if (fd < 0)
        return false;
    // The data reaches the disk before the rename, so the target never names a file that is only
    // partly flushed.
    bool ok = ::fchmod(fd, ModeFor(target, permissions)) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close always runs, and its failure also fails the write.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

void FailWritesPastFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
