#include "trustlist.h"

#include "logger.h"

#include <mbedtls/x509_crt.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

constexpr char kPemMarker[] = "-----BEGIN";
constexpr char kNoCertificate[] = "not a certificate";
constexpr char kUnreadable[] = "cannot be read";
constexpr char kFolder[] = "a folder";
// Far above any certificate chain.
constexpr size_t kMaxFileSize = 1 << 20;

// The DER form of every certificate in a file's content; false when the
// content is not made of certificates.
bool ParseCertificates(const std::string& content, std::vector<std::string>& certificates)
{
    mbedtls_x509_crt chain;
    mbedtls_x509_crt_init(&chain);
    const auto* data = reinterpret_cast<const unsigned char*>(content.c_str());
    // PEM is parsed with its terminating zero counted, DER as it stands.
    const bool pem = content.find(kPemMarker) != std::string::npos;
    const int rc = pem ? mbedtls_x509_crt_parse(&chain, data, content.size() + 1)
                       : mbedtls_x509_crt_parse_der(&chain, data, content.size());
    if (rc == 0)
        for (const mbedtls_x509_crt* crt = &chain; crt != nullptr && crt->raw.len > 0; crt = crt->next)
            certificates.emplace_back(reinterpret_cast<const char*>(crt->raw.p), crt->raw.len);
    mbedtls_x509_crt_free(&chain);
    return rc == 0;
}

// Up to kMaxFileSize + 1 bytes of an open file; false on a read error.
bool ReadCapped(int fd, std::string& content)
{
    content.resize(kMaxFileSize + 1);
    size_t length = 0;
    while (length < content.size()) {
        const ssize_t got = read(fd, &content[length], content.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        length += static_cast<size_t>(got);
    }
    content.resize(length);
    return true;
}

// Reads a regular file (links followed) of at most kMaxFileSize bytes: a
// FIFO would block start-up, a device could be endless. The reason it is
// skipped, or "".
std::string ReadCertificateFile(const std::string& path, std::string& content)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return kUnreadable;
    struct stat status;
    std::string reason;
    if (fstat(fd, &status) != 0)
        reason = kUnreadable;
    else if (!S_ISREG(status.st_mode) || static_cast<size_t>(status.st_size) > kMaxFileSize)
        reason = kNoCertificate;
    else if (!ReadCapped(fd, content))
        reason = kUnreadable;
    else if (content.size() > kMaxFileSize) // grown since fstat
        reason = kNoCertificate;
    close(fd);
    return reason;
}

// The reason an entry is skipped, or "" once its certificates are taken.
// A subfolder's certificates, or those of a folder a link leads to, are not
// trusted.
std::string AddEntry(const std::filesystem::directory_entry& entry,
                     std::vector<std::string>& certificates)
{
    std::error_code ec;
    const bool isDirectory = entry.is_directory(ec);
    if (ec)
        return ec.message();
    if (isDirectory)
        return kFolder;
    std::string content;
    const std::string unread = ReadCertificateFile(entry.path().string(), content);
    if (!unread.empty())
        return unread;
    return ParseCertificates(content, certificates) ? std::string() : kNoCertificate;
}

} // namespace

bool LoadTrustedCertificates(const std::string& folder, std::vector<std::string>& certificates)
{
    certificates.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string skipped = AddEntry(*it, certificates);
        if (!skipped.empty())
            UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_SERVER,
                           "Skipping %s in the trusted-certificates folder: %s",
                           it->path().c_str(), skipped.c_str());
    }
    if (ec) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "Loading trusted List failed: %s: %s",
                     folder.c_str(), ec.message().c_str());
        certificates.clear();
        return false;
    }
    return true;
}
