#include "trustlist.h"

#include "configtext.h"
#include "logger.h"

#include <mbedtls/x509_crt.h>

#include <filesystem>
#include <system_error>

namespace {

constexpr char kPemMarker[] = "-----BEGIN";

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

// The reason an entry is skipped, or "" once its certificates are taken.
// Subfolders are passed over without a reason.
std::string AddEntry(const std::filesystem::directory_entry& entry,
                     std::vector<std::string>& certificates)
{
    std::error_code ec;
    const bool isDirectory = entry.is_directory(ec);
    if (ec)
        return ec.message();
    if (isDirectory)
        return std::string();
    std::string content;
    if (ReadFileBytes(entry.path().string(), content) != ReadResult::Ok)
        return "cannot be read";
    return ParseCertificates(content, certificates) ? std::string() : "not a certificate";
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
