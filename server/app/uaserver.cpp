/*
 * Builds the OPC UA server configuration from the options held in CUAServer and starts the
 * library's server with it. Create drives the sequence: it checks the port, makes the library's
 * minimal configuration, then chooses between secured endpoints (ConfigureSecurity, when a
 * certificate or key file is set) and one unsecured endpoint (ConfigureUnsecuredAccess). Both
 * paths end in ConfigureAccess, which replaces the library's access control; the session hooks are
 * then chained over it. The logins parsed from the users text exist only for this step and are
 * wiped afterwards. The configuration's context points back at the object so that static library
 * callbacks reach it through Of.
 */
#include "uaserver.h"

#include "serveridentity.h"
#include "configtext.h"
#include "logger.h"
#include "portprobe.h"
#include "sessions.h"
#include "trustlist.h"

#include <open62541/plugin/pki_default.h>
#include <open62541/server_config_default.h>

#include <cerrno>
#include <cstring>
#include <string_view>

// The single server object; the header declares it extern for the rest of the program.
CUAServer uaserver;

namespace {

constexpr UA_UInt32 kMaxSubscriptions = 260000;
constexpr UA_UInt32 kMaxMonitoredItems = 260000;
constexpr char kApplicationName[] = "Zelt OPC-UA server protocols Modbus";
constexpr char kProductUri[] = "urn:rovoderoz.server.modbus";

// Frees the old string before replacing it, so repeated calls do not leak.
void SetString(UA_String& target, const char* text)
{
    UA_String_clear(&target);
    target = UA_String_fromChars(text);
}

void SetIdentity(UA_ApplicationDescription& description)
{
    UA_LocalizedText_clear(&description.applicationName);
    description.applicationName = UA_LOCALIZEDTEXT_ALLOC("en-US", kApplicationName);
    // The application URI comes from kServerApplicationUri, not from kProductUri.
    SetString(description.applicationUri, kServerApplicationUri);
    SetString(description.productUri, kProductUri);
}

// Each endpoint carries its own copy of the server's application description, so the identity is
// set on the configuration and on every endpoint.
void SetIdentity(UA_ServerConfig& config)
{
    SetIdentity(config.applicationDescription);
    for (size_t i = 0; i < config.endpointsSize; ++i)
        SetIdentity(config.endpoints[i].server);
}

// A non-owning view: valid only while the string lives and is not changed, and it must never be
// cleared through the library.
UA_ByteString ByteStringView(const std::string& bytes)
{
    UA_ByteString view;
    view.length = bytes.size();
    view.data = reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.data()));
    return view;
}

// An owned copy for the library; when allocation fails the result stays UA_STRING_NULL, and no
// bytes are copied for empty text.
UA_String UaStringOf(std::string_view text)
{
    UA_String copy = UA_STRING_NULL;
    if (UA_ByteString_allocBuffer(&copy, text.size()) == UA_STATUSCODE_GOOD && !text.empty())
        std::memcpy(copy.data, text.data(), text.size());
    return copy;
}

// The bytes are overwritten before they are freed, so a password does not stay in freed memory.
void WipeUaString(UA_String& text)
{
    WipeBytes(text.data, text.length);
    UA_String_clear(&text);
}

// Replaces a certificate verification with one that accepts only the
// certificates of the trust list.
UA_StatusCode UseTrustList(UA_CertificateVerification& verification,
                           const std::vector<std::string>& certificates)
{
    // Views into the caller's strings, built before the old verification is cleared.
    std::vector<UA_ByteString> trusted;
    for (const auto& certificate : certificates)
        trusted.push_back(ByteStringView(certificate));
    // The memset below also zeroes the logger, so it is saved first and restored after.
    const UA_Logger* logging = verification.logging;
    // Frees whatever the previous verification held before its memory is zeroed and refilled.
    if (verification.clear)
        verification.clear(&verification);
    std::memset(&verification, 0, sizeof(verification));
    verification.logging = logging;
    return UA_CertificateVerification_Trustlist(&verification, trusted.data(), trusted.size(),
                                                nullptr, 0, nullptr, 0);
}

// Refuses every certificate whatever its content.
UA_StatusCode RefuseCertificate(const UA_CertificateVerification*, const UA_ByteString*)
{
    return UA_STATUSCODE_BADCERTIFICATEUNTRUSTED;
}

// Keeps the verification's other operations (expiry, subject) for the library.
void UseNoCertificates(UA_CertificateVerification& verification)
{
    verification.verifyCertificate = RefuseCertificate;
}

// Compacts the array in place, keeping order; dropped entries are freed, kept ones are moved
// shallowly. Example: [anonymous, user name, certificate] without certificates keeps 2 entries.
void DropTokenPolicies(UA_AccessControl& accessControl, UA_UserTokenType type)
{
    size_t kept = 0;
    for (size_t i = 0; i < accessControl.userTokenPoliciesSize; ++i) {
        UA_UserTokenPolicy& policy = accessControl.userTokenPolicies[i];
        if (policy.tokenType == type)
            UA_UserTokenPolicy_clear(&policy);
        else
            accessControl.userTokenPolicies[kept++] = policy;
    }
    accessControl.userTokenPoliciesSize = kept;
}

// The first security policy that encrypts; null when there is none.
const UA_String* EncryptingPolicyUri(const UA_ServerConfig& config)
{
    // The pointer refers into config.securityPolicies and stays valid only while that array is
    // unchanged.
    for (size_t i = 0; i < config.securityPoliciesSize; ++i) {
        const UA_String& uri = config.securityPolicies[i].policyUri;
        if (!UA_String_equal(&uri, &UA_SECURITY_POLICY_NONE_URI))
            return &uri;
    }
    return nullptr;
}

// Equal bytes, whether an empty side is null or not: a stored empty password
// is null, one a client sent is not.
bool SameBytes(const UA_String& left, const UA_String& right)
{
    return left.length == right.length &&
        (left.length == 0 || UA_constantTimeEqual(left.data, right.data, left.length));
}

// The library's own comparison tells a null password from an empty one: a
// user whose password is empty could never log in.
UA_StatusCode CheckLogin(const UA_String* userName, const UA_ByteString* password,
                         size_t loginCount, const UA_UsernamePasswordLogin* logins, void**, void*)
{
    // Both name and password must match the same entry. Example: users "a;;b;c" give logins (a,
    // empty) and (b, c); user a with an empty password matches the first entry.
    for (size_t i = 0; i < loginCount; ++i)
        if (SameBytes(*userName, logins[i].username) && SameBytes(*password, logins[i].password))
            return UA_STATUSCODE_GOOD;
    return UA_STATUSCODE_BADUSERACCESSDENIED;
}

const char* TokenName(UA_UserTokenType type)
{
    switch (type) {
    case UA_USERTOKENTYPE_ANONYMOUS: return "anonymous";
    case UA_USERTOKENTYPE_USERNAME: return "user name";
    case UA_USERTOKENTYPE_CERTIFICATE: return "certificate";
    // Issued tokens and any unknown type share this name.
    default: return "issued token";
    }
}

// One line naming the kinds of user token clients may open a session with.
void LogUserTokens(const UA_AccessControl& accessControl)
{
    std::string names;
    bool anonymous = false;
    for (size_t i = 0; i < accessControl.userTokenPoliciesSize; ++i) {
        const UA_UserTokenType type = accessControl.userTokenPolicies[i].tokenType;
        anonymous |= type == UA_USERTOKENTYPE_ANONYMOUS;
        names += (names.empty() ? "" : ", ") + std::string(TokenName(type));
    }
    // Example: "User tokens offered: user name, certificate; anonymous sessions are refused".
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "User tokens offered: %s%s", names.c_str(),
                anonymous ? "" : "; anonymous sessions are refused");
}

// The event loop, each security policy and both PKIs keep their own logger pointers, so changing
// config.logging alone would not redirect them.
void UseLogger(UA_ServerConfig& config, UA_Logger* logger)
{
    config.logging = logger;
    if (config.eventLoop != nullptr)
        config.eventLoop->logger = logger;
    for (size_t i = 0; i < config.securityPoliciesSize; ++i)
        config.securityPolicies[i].logger = logger;
    config.secureChannelPKI.logging = logger;
    config.sessionPKI.logging = logger;
}

UA_Logger* SilentLogger()
{
    // Has no log function; it is static so it outlives every configuration that points at it.
    static UA_Logger silent = {nullptr, nullptr, nullptr};
    return &silent;
}

// The library's minimal configuration, made without its log lines: they
// describe the access control it installs ("Anonymous login is enabled"),
// which Create replaces.
UA_StatusCode MakeMinimalConfig(UA_ServerConfig& config, UA_UInt16 port)
{
    // The library fills a zeroed configuration; the silent logger is set first so that set-up uses
    // it.
    std::memset(&config, 0, sizeof(config));
    config.logging = SilentLogger();
    const UA_StatusCode rc = UA_ServerConfig_setMinimalCustomBuffer(&config, port, nullptr, 0, 0);
    // Switched to the program's logger before the error below, so even a failure is logged.
    UseLogger(config, &PlogLogger);
    if (rc != UA_STATUSCODE_GOOD) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "Cannot make the server configuration: %s",
                     UA_StatusCode_name(rc));
        // On failure nothing remains allocated, so Create may just return.
        UA_ServerConfig_clean(&config);
    }
    return rc;
}

// Only unencrypted keys are used: without this answer the library would ask
// for the key's password on the terminal and start-up would wait for it.
UA_StatusCode RefusePrivateKeyPassword(UA_ServerConfig*, UA_ByteString*)
{
    return UA_STATUSCODE_BADSECURITYCHECKSFAILED;
}

} // namespace

// Logins and the users text are wiped in case Create never ran or returned early.
CUAServer::~CUAServer()
{
    ClearLogins();
    WipeSecret(users);
    UA_NodeId_clear(&folderId);
    Delete();
}

CUAServer& CUAServer::Of(UA_Server* server)
{
    // Valid only for a server built by Create, which stores this object as the configuration's
    // context.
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
    // Any read failure gives empty content; errno is reset so no error number is left behind.
    if (ReadFileBytes(path, content) != ReadResult::Ok)
        errno = 0;
    return content;
}

void CUAServer::LoadLogins()
{
    // Cut in place: no password is copied anywhere but into its login.
    std::vector<std::string_view> fields;
    // Splits on ';' without copying. Example: "ann;pw1;bob;" gives fields ann, pw1, bob; the
    // trailing ';' leaves nothing and ends the loop.
    for (std::string_view rest(users); !rest.empty();) {
        const size_t end = rest.find(';');
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // Only whole pairs are taken: with the three fields above only (ann, pw1) becomes a login, and
    // bob is dropped.
    for (size_t i = 0; i + 1 < fields.size(); i += 2)
        logins.push_back({UaStringOf(fields[i]), UaStringOf(fields[i + 1])});
}

void CUAServer::ClearLogins()
{
    for (auto& login : logins) {
        WipeUaString(login.username);
        WipeUaString(login.password);
    }
    logins.clear();
}

UA_StatusCode CUAServer::ReadCertificateAndKey(std::string& certificate,
                                               std::string& privateKey) const
{
    // An unset file name reads as empty, so it fails the same way as an unreadable file.
    certificate = derFile.empty() ? std::string() : loadFile(derFile);
    privateKey = pemFile.empty() ? std::string() : loadFile(pemFile);
    if (certificate.empty() || privateKey.empty()) {
        const bool noCertificate = certificate.empty();
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "Cannot read the %s %s",
                     noCertificate ? "server certificate" : "private key",
                     noCertificate ? derFile.c_str() : pemFile.c_str());
        // The key may have been read even when the certificate was not; it is wiped before
        // returning.
        WipeSecret(privateKey);
        return UA_STATUSCODE_BADCERTIFICATEINVALID;
    }
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode CUAServer::ConfigureSecurity(UA_ServerConfig& config) const
{
    // Secured endpoints without a trust folder are refused rather than left trusting nothing
    // silently.
    if (trustFolder.empty()) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER,
                     "The server certificate and key need a trusted-certificates folder");
        return UA_STATUSCODE_BADCONFIGURATIONERROR;
    }
    std::vector<std::string> trusted;
    if (!LoadTrustedCertificates(trustFolder, trusted))
        return UA_STATUSCODE_BADCONFIGURATIONERROR;
    // An empty folder is allowed: secured endpoints still work, but every client certificate is
    // refused.
    if (trusted.empty())
        UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_SERVER,
                       "No certificate in the trusted-certificates folder %s: no client "
                       "certificate is trusted", trustFolder.c_str());

    // The order matters: the trust lists replace the verification of both PKIs, ConfigureAccess
    // needs the encrypting policy added here, and the endpoints come last, once policies and
    // access control are in place.
    UA_StatusCode rc = AddSecurityPolicies(config);
    if (rc == UA_STATUSCODE_GOOD)
        rc = UseTrustList(config.secureChannelPKI, trusted);
    if (rc == UA_STATUSCODE_GOOD)
        rc = UseTrustList(config.sessionPKI, trusted);
    if (rc == UA_STATUSCODE_GOOD)
        rc = ConfigureAccess(config, EncryptingPolicyUri(config), logins);
    return rc == UA_STATUSCODE_GOOD ? UA_ServerConfig_addAllEndpoints(&config) : rc;
}

UA_StatusCode CUAServer::AddSecurityPolicies(UA_ServerConfig& config) const
{
    std::string certificate;
    std::string privateKey;
    UA_StatusCode rc = ReadCertificateAndKey(certificate, privateKey);
    if (rc != UA_STATUSCODE_GOOD)
        return rc;
    const UA_ByteString certificateView = ByteStringView(certificate);
    const UA_ByteString keyView = ByteStringView(privateKey);
    // Set before the policies are added, so an encrypted key fails at once instead of waiting on
    // the terminal.
    config.privateKeyPasswordCallback = RefusePrivateKeyPassword;
    rc = UA_ServerConfig_addAllSecurityPolicies(&config, &certificateView, &keyView);
    // Wiped whether or not the policies were added.
    WipeSecret(privateKey);
    if (rc != UA_STATUSCODE_GOOD) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER,
                     "The private key %s cannot be used (encrypted or invalid): %s",
                     pemFile.c_str(), UA_StatusCode_name(rc));
        return rc;
    }
    // The None policy is always there; any other needs the certificate and key.
    if (EncryptingPolicyUri(config) == nullptr) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER,
                     "The server certificate %s or the private key %s cannot be used",
                     derFile.c_str(), pemFile.c_str());
        return UA_STATUSCODE_BADCERTIFICATEINVALID;
    }
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode CUAServer::ConfigureAccess(UA_ServerConfig& config, const UA_String* tokenPolicyUri,
                                         const std::vector<UA_UsernamePasswordLogin>& offered) const
{
    // The access control the minimal configuration installed is freed before the library's default
    // one is written over it.
    config.accessControl.clear(&config.accessControl);
    // An empty login list is passed as null with size 0.
    return UA_AccessControl_defaultWithLoginCallback(&config, allowAnonymous, tokenPolicyUri,
                                                     offered.size(),
                                                     offered.empty() ? nullptr : offered.data(),
                                                     CheckLogin, nullptr);
}

// Without a server certificate nothing can be kept secret on the wire: no
// passwords, and no certificate tokens, which could not be verified. With
// anonymous sessions refused as well no client could open a session.
UA_StatusCode CUAServer::ConfigureUnsecuredAccess(UA_ServerConfig& config) const
{
    if (!allowAnonymous) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER,
                     "Anonymous sessions are refused, and user names need the server certificate "
                     "and key: no client could open a session");
        return UA_STATUSCODE_BADCONFIGURATIONERROR;
    }
    if (!logins.empty())
        UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_SERVER,
                       "The users are not offered: user names need the server certificate and key");
    // Certificates a client presents for a session are refused here, since none could be verified
    // without security.
    UseNoCertificates(config.sessionPKI);
    // Unlogged: the library would announce the certificate tokens dropped here.
    UseLogger(config, SilentLogger());
    // No logins are offered on this endpoint, so no password crosses the wire unencrypted.
    const UA_StatusCode rc = ConfigureAccess(config, nullptr, {});
    UseLogger(config, &PlogLogger);
    if (rc == UA_STATUSCODE_GOOD)
        DropTokenPolicies(config.accessControl, UA_USERTOKENTYPE_CERTIFICATE);
    return rc;
}

// Must run after the final ConfigureAccess: the saved pointers would otherwise belong to an access
// control that was replaced.
void CUAServer::InstallSessionHooks(UA_ServerConfig& config)
{
    // The library's own operations are kept so that the installed callbacks can chain to them
    // through ActivateWithDefault and CloseWithDefault.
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
    // Checked before any configuration is made, so a port held by another program gives a clear
    // error and nothing to free.
    const std::string portInUse = PortInUseReason(static_cast<uint16_t>(port));
    if (!portInUse.empty()) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "Port %d is in use by another program: %s",
                     port, portInUse.c_str());
        return static_cast<int>(UA_STATUSCODE_BADCOMMUNICATIONERROR);
    }
    UA_ServerConfig config;
    UA_StatusCode rc = MakeMinimalConfig(config, static_cast<UA_UInt16>(port));
    if (rc != UA_STATUSCODE_GOOD)
        return static_cast<int>(rc);
    // Lets Of find this object from any library callback.
    config.context = this;
    config.maxSubscriptions = kMaxSubscriptions;
    config.maxMonitoredItems = kMaxMonitoredItems;
    // Requested sampling intervals are limited from below to kMinimumSamplingInterval.
    config.samplingIntervalLimits.min = kMinimumSamplingInterval;
    config.monitoredItemRegisterCallback = mIRegisterCallback;

    LoadLogins();
    // Either file alone selects the secured path, which then fails if the other is missing, rather
    // than falling back to no security.
    const bool secured = !derFile.empty() || !pemFile.empty();
    rc = secured ? ConfigureSecurity(config) : ConfigureUnsecuredAccess(config);
    // The access control keeps its own copy of the logins.
    ClearLogins();
    // Done on both outcomes, so no password text stays in this object.
    WipeSecret(users);
    if (rc != UA_STATUSCODE_GOOD) {
        UA_ServerConfig_clean(&config);
        return static_cast<int>(rc);
    }
    LogUserTokens(config.accessControl);
    // Set after the endpoints exist, so every endpoint description carries the identity too.
    SetIdentity(config);
    InstallSessionHooks(config);

    uaServer = UA_Server_newWithConfig(&config);
    if (uaServer == nullptr)
        return static_cast<int>(UA_STATUSCODE_BADINTERNALERROR);
    // The namespace index is used for the node identifiers of published items.
    nsIndex = UA_Server_addNamespace(uaServer, kServerNamespace);
    // 0 is also the value of UA_STATUSCODE_GOOD, so callers can treat the result as a status code.
    return 0;
}
