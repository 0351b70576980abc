#include "uaserver.h"

#include "configtext.h"
#include "logger.h"
#include "sessions.h"
#include "startoptions.h"

#include <open62541/plugin/pki_default.h>
#include <open62541/server_config_default.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

CUAServer uaserver;

namespace {

constexpr UA_UInt32 kMaxSubscriptions = 260000;
constexpr UA_UInt32 kMaxMonitoredItems = 260000;
constexpr char kApplicationName[] = "Zelt OPC-UA server protocols Modbus";
constexpr char kApplicationUri[] = "urn:rovoderoz.server.application";
constexpr char kProductUri[] = "urn:rovoderoz.server.modbus";
constexpr char kNamespace[] = "ZeltModbusServerNS";

void SetString(UA_String& target, const char* text)
{
    UA_String_clear(&target);
    target = UA_String_fromChars(text);
}

void SetIdentity(UA_ApplicationDescription& description)
{
    UA_LocalizedText_clear(&description.applicationName);
    description.applicationName = UA_LOCALIZEDTEXT_ALLOC("en-US", kApplicationName);
    SetString(description.applicationUri, kApplicationUri);
    SetString(description.productUri, kProductUri);
}

void SetIdentity(UA_ServerConfig& config)
{
    SetIdentity(config.applicationDescription);
    for (size_t i = 0; i < config.endpointsSize; ++i)
        SetIdentity(config.endpoints[i].server);
}

UA_ByteString ByteStringView(const std::string& bytes)
{
    UA_ByteString view;
    view.length = bytes.size();
    view.data = reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.data()));
    return view;
}

void WipeUaString(UA_String& text)
{
    volatile UA_Byte* data = text.data;
    for (size_t i = 0; i < text.length; ++i)
        data[i] = 0;
    UA_String_clear(&text);
}

// Replaces a certificate verification with one that accepts only the
// certificates of the trust list.
UA_StatusCode UseTrustList(UA_CertificateVerification& verification,
                           const std::vector<UA_ByteString>& trusted)
{
    const UA_Logger* logging = verification.logging;
    if (verification.clear)
        verification.clear(&verification);
    std::memset(&verification, 0, sizeof(verification));
    verification.logging = logging;
    return UA_CertificateVerification_Trustlist(&verification, trusted.data(), trusted.size(),
                                                nullptr, 0, nullptr, 0);
}

// Only unencrypted keys are used: without this answer the library would ask
// for the key's password on the terminal and start-up would wait for it.
UA_StatusCode RefusePrivateKeyPassword(UA_ServerConfig*, UA_ByteString*)
{
    return UA_STATUSCODE_BADSECURITYCHECKSFAILED;
}

} // namespace

CUAServer::~CUAServer()
{
    ClearLogins();
    WipeSecret(users);
    UA_NodeId_clear(&folderId);
    Delete();
}

CUAServer& CUAServer::Of(UA_Server* server)
{
    return *static_cast<CUAServer*>(UA_Server_getConfig(server)->context);
}

void CUAServer::Delete()
{
    if (uaServer != nullptr) {
        UA_Server_delete(uaServer);
        uaServer = nullptr;
    }
}

std::string CUAServer::loadFile(const std::string& path)
{
    std::string content;
    if (ReadFileBytes(path, content) != ReadResult::Ok)
        errno = 0;
    return content;
}

void CUAServer::LoadLogins()
{
    if (users.empty())
        return;
    std::istringstream stream(users);
    std::string name;
    std::string password;
    while (std::getline(stream, name, ';') && std::getline(stream, password, ';')) {
        UA_UsernamePasswordLogin login;
        login.username = UA_String_fromChars(name.c_str());
        login.password = UA_String_fromChars(password.c_str());
        logins.push_back(login);
        WipeSecret(password);
    }
    WipeSecret(name);
}

void CUAServer::ClearLogins()
{
    for (auto& login : logins) {
        WipeUaString(login.username);
        WipeUaString(login.password);
    }
    logins.clear();
}

std::vector<std::string> CUAServer::LoadTrustList() const
{
    std::vector<std::string> files;
    if (trustFolder.empty())
        return files;
    std::error_code ec;
    std::filesystem::directory_iterator it(trustFolder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const bool isDirectory = it->is_directory(ec);
        if (ec)
            break;
        if (!isDirectory)
            files.push_back(it->path().string());
    }
    if (ec) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "Loading trusted List failed: %s",
                     ec.message().c_str());
        files.clear();
    }
    return files;
}

UA_StatusCode CUAServer::ReadCertificateAndKey(std::string& certificate,
                                               std::string& privateKey) const
{
    certificate = derFile.empty() ? std::string() : loadFile(derFile);
    privateKey = pemFile.empty() ? std::string() : loadFile(pemFile);
    if (certificate.empty() || privateKey.empty()) {
        const bool noCertificate = certificate.empty();
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "Cannot read the %s %s",
                     noCertificate ? "server certificate" : "private key",
                     noCertificate ? derFile.c_str() : pemFile.c_str());
        WipeSecret(privateKey);
        return UA_STATUSCODE_BADCERTIFICATEINVALID;
    }
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode CUAServer::ConfigureSecurity(UA_ServerConfig& config,
                                           const std::vector<std::string>& trustList)
{
    std::string certificate;
    std::string privateKey;
    UA_StatusCode rc = ReadCertificateAndKey(certificate, privateKey);
    if (rc != UA_STATUSCODE_GOOD)
        return rc;
    const UA_ByteString certificateView = ByteStringView(certificate);
    const UA_ByteString keyView = ByteStringView(privateKey);
    config.privateKeyPasswordCallback = RefusePrivateKeyPassword;
    rc = UA_ServerConfig_addAllSecurityPolicies(&config, &certificateView, &keyView);
    WipeSecret(privateKey);
    if (rc != UA_STATUSCODE_GOOD) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER,
                     "The private key %s cannot be used (encrypted or invalid): %s",
                     pemFile.c_str(), UA_StatusCode_name(rc));
        return rc;
    }
    // The None policy is always there; any other needs the certificate and key.
    if (config.securityPoliciesSize < 2) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER,
                     "The server certificate %s or the private key %s cannot be used",
                     derFile.c_str(), pemFile.c_str());
        return UA_STATUSCODE_BADCERTIFICATEINVALID;
    }

    std::vector<std::string> trustedContents;
    for (const auto& file : trustList) {
        std::string content = loadFile(file);
        if (content.empty())
            UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_SERVER, "Cannot read trusted certificate %s",
                           file.c_str());
        else
            trustedContents.push_back(std::move(content));
    }
    std::vector<UA_ByteString> trusted;
    for (const auto& content : trustedContents)
        trusted.push_back(ByteStringView(content));
    rc = UseTrustList(config.secureChannelPKI, trusted);
    if (rc == UA_STATUSCODE_GOOD)
        rc = UseTrustList(config.sessionPKI, trusted);
    if (rc != UA_STATUSCODE_GOOD)
        return rc;

    config.accessControl.clear(&config.accessControl);
    rc = UA_AccessControl_default(&config, allowAnonymous, nullptr, logins.size(),
                                  logins.empty() ? nullptr : logins.data());
    if (rc != UA_STATUSCODE_GOOD)
        return rc;
    return UA_ServerConfig_addAllEndpoints(&config);
}

UA_StatusCode CUAServer::CheckCertificateAndKey() const
{
    std::string certificate;
    std::string privateKey;
    const UA_StatusCode rc = ReadCertificateAndKey(certificate, privateKey);
    WipeSecret(privateKey);
    return rc;
}

void CUAServer::InstallSessionHooks(UA_ServerConfig& config)
{
    defaultActivateSession = config.accessControl.activateSession;
    defaultCloseSession = config.accessControl.closeSession;
    config.accessControl.activateSession = activateSessionCallback;
    config.accessControl.closeSession = closeSessionCallback;
}

UA_StatusCode CUAServer::ActivateWithDefault(UA_Server* server, UA_AccessControl* ac,
                                             const UA_EndpointDescription* endpoint,
                                             const UA_ByteString* remoteCertificate,
                                             const UA_NodeId* sessionId,
                                             const UA_ExtensionObject* token,
                                             void** sessionContext) const
{
    return defaultActivateSession(server, ac, endpoint, remoteCertificate, sessionId, token,
                                  sessionContext);
}

void CUAServer::CloseWithDefault(UA_Server* server, UA_AccessControl* ac,
                                 const UA_NodeId* sessionId, void* sessionContext) const
{
    defaultCloseSession(server, ac, sessionId, sessionContext);
}

int CUAServer::Create()
{
    UA_ServerConfig config;
    std::memset(&config, 0, sizeof(config));
    config.logging = &PlogLogger;
    UA_StatusCode rc = UA_ServerConfig_setMinimalCustomBuffer(
        &config, static_cast<UA_UInt16>(port), nullptr, 0, 0);
    if (rc != UA_STATUSCODE_GOOD) {
        UA_ServerConfig_clean(&config);
        return static_cast<int>(rc);
    }
    config.context = this;
    if (config.eventLoop != nullptr)
        config.eventLoop->logger = &PlogLogger;
    if (config.securityPoliciesSize > 0)
        config.securityPolicies[0].logger = &PlogLogger;
    config.maxSubscriptions = kMaxSubscriptions;
    config.maxMonitoredItems = kMaxMonitoredItems;
    config.monitoredItemRegisterCallback = mIRegisterCallback;

    LoadLogins();
    const std::vector<std::string> trustList = LoadTrustList();
    if (!derFile.empty() || !pemFile.empty()) {
        // A configured certificate or key must be usable; only a trusted
        // folder without certificates leaves the endpoint without security.
        rc = trustList.empty() ? CheckCertificateAndKey() : ConfigureSecurity(config, trustList);
        if (rc != UA_STATUSCODE_GOOD) {
            ClearLogins();
            UA_ServerConfig_clean(&config);
            return static_cast<int>(rc);
        }
        if (trustList.empty())
            UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_SERVER,
                           "No trusted certificates: only the endpoint without security is offered");
    }
    // The access control keeps its own copy of the logins.
    ClearLogins();
    WipeSecret(users);
    SetIdentity(config);
    InstallSessionHooks(config);

    uaServer = UA_Server_newWithConfig(&config);
    if (uaServer == nullptr)
        return static_cast<int>(UA_STATUSCODE_BADINTERNALERROR);
    nsIndex = UA_Server_addNamespace(uaServer, kNamespace);
    return 0;
}
