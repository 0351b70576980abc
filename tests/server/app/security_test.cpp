// CUAServer's endpoints and user access, driven by open62541's own client
// over loopback with certificates made by the openssl tool.
#include "test_pki.h"
#include "uaserver.h"
#include "support/files.h"
#include "support/loopback.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/plugin/log_stdout.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The client and stranger certificates share this URI, so only trust tells them apart.
constexpr const char* kClientUri = kTestClientUri;
constexpr char kBasic256Sha256[] = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
constexpr char kNoSecurity[] = "http://opcfoundation.org/UA/SecurityPolicy#None";

// ASSERT_TRUE works here because the helper returns void; a failure ends only this helper and
// records the failure.
void MakeCertificate(const fs::path& dir, const std::string& name, const std::string& uri)
{
    ASSERT_TRUE(::MakeCertificate(dir.string(), name, uri)) << name;
}

// Made once for the whole test program. It creates server, client and stranger certificates in a
// temporary folder, trust holding copies of the server and client certificates only, and an empty
// folder for servers that trust no one. TearDown drops the folder after all tests.
class Certificates : public testing::Environment {
public:
    void SetUp() override
    {
        folder = std::make_unique<TempDir>();
        ASSERT_FALSE(folder->Path().empty());
        dir = folder->Path();
        MakeCertificate(dir, "server", kServerUri);
        MakeCertificate(dir, "client", kClientUri);
        MakeCertificate(dir, "stranger", kClientUri);
        fs::create_directories(dir / "trust");
        fs::copy_file(dir / "server.der", dir / "trust" / "server.der");
        fs::copy_file(dir / "client.der", dir / "trust" / "client.der");
        fs::create_directories(dir / "empty");
    }
    void TearDown() override { folder.reset(); }
    // Static so the free helpers Connect and Identity can read files from it.
    static fs::path dir;

private:
    std::unique_ptr<TempDir> folder;
};

fs::path Certificates::dir;

// A CUAServer whose loop runs on a thread of its own.
class RunningServer {
public:
    explicit RunningServer(CUAServer& server) : server(server) {}
    ~RunningServer() { Stop(); }

    // Returns false if Create or the library's startup fails; only then is no thread started. The
    // thread iterates, waiting inside the library, until Stop clears running.
    bool Start()
    {
        if (server.Create() != 0 || UA_Server_run_startup(server.uaServer) != UA_STATUSCODE_GOOD)
            return false;
        loop = std::thread([this] {
            // running is atomic because this thread reads it while Stop sets it from the test's
            // thread.
            while (running)
                UA_Server_run_iterate(server.uaServer, true);
        });
        return true;
    }
    void Stop()
    {
        // Without a thread (Start failed or was never called, or Stop already ran) there is
        // nothing to shut down, so the destructor then does nothing, not even Delete.
        if (!loop.joinable())
            return;
        running = false;
        loop.join();
        // Shutdown and Delete follow the join, so the server is never touched by both threads at
        // once.
        UA_Server_run_shutdown(server.uaServer);
        server.Delete();
    }

private:
    CUAServer& server;
    std::thread loop;
    std::atomic<bool> running{true};
};

// Connects with Basic256Sha256 SignAndEncrypt (or without security when no
// identity is given); an empty user means an anonymous session.
UA_StatusCode Connect(uint16_t port, const ClientIdentity* identity, const char* user,
                      const char* password)
{
    // The server certificate read here is the one the client expects the server to present.
    return ConnectClient("opc.tcp://127.0.0.1:" + std::to_string(port),
                         ReadWholeFile(Certificates::dir / "server.der"), identity, user, password);
}

ClientIdentity Identity(const std::string& name)
{
    return {ReadWholeFile(Certificates::dir / (name + ".der")),
            ReadWholeFile(Certificates::dir / (name + ".key.pem"))};
}

// The returned vector is a shallow view. The caller gets the raw array through endpoints and count
// and must release it with UA_Array_delete. Both are reset first, so they are defined even if the
// request writes nothing.
std::vector<UA_EndpointDescription> Endpoints(uint16_t port, size_t& count,
                                              UA_EndpointDescription*& endpoints)
{
    UA_Client* client = UA_Client_new();
    UA_ClientConfig_setDefault(UA_Client_getConfig(client));
    const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(port);
    count = 0;
    endpoints = nullptr;
    UA_Client_getEndpoints(client, url.c_str(), &count, &endpoints);
    UA_Client_delete(client);
    return std::vector<UA_EndpointDescription>(endpoints, endpoints + count);
}

class SecurityTest : public testing::Test {
protected:
    // Without certificates only the port is set, leaving derFile, pemFile and trustFolder as
    // CUAServer has them by default. Tests call this before running.Start.
    void Configure(bool withCertificates, const char* trustFolder = "trust")
    {
        server.port = port;
        if (withCertificates) {
            server.derFile = (Certificates::dir / "server.der").string();
            server.pemFile = (Certificates::dir / "server.key.pem").string();
            server.trustFolder = (Certificates::dir / trustFolder).string();
        }
    }
    // UA_String has no terminating NUL, so its length bounds the copy.
    std::string UriOf(const UA_String& text) { return std::string(reinterpret_cast<char*>(text.data), text.length); }

    // Members are built in this order: running refers to server and is declared after it, so it is
    // destroyed first and stops the loop before server goes.
    uint16_t port = FreeTcpPort();
    CUAServer server;
    RunningServer running{server};
};

// Without a server certificate nothing secret can cross the wire: the one
// endpoint offers anonymous sessions only, and refusing them fails Create.
TEST_F(SecurityTest, WithoutCertificatesOneEndpointForAnonymousSessionsOnly)
{
    Configure(false);
    // The user list is given, yet without a certificate only the anonymous token is offered, as
    // the checks below expect.
    server.users = "alice;secret;";
    ASSERT_TRUE(running.Start());
    size_t count;
    UA_EndpointDescription* endpoints;
    Endpoints(port, count, endpoints);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(endpoints[0].securityMode, UA_MESSAGESECURITYMODE_NONE);
    EXPECT_EQ(UriOf(endpoints[0].server.applicationUri), kServerUri);
    ASSERT_EQ(endpoints[0].userIdentityTokensSize, 1u);
    EXPECT_EQ(endpoints[0].userIdentityTokens[0].tokenType, UA_USERTOKENTYPE_ANONYMOUS);
    // The raw array from Endpoints is released here; the vector it returned is not used.
    UA_Array_delete(endpoints, count, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
    EXPECT_EQ(Connect(port, nullptr, nullptr, nullptr), UA_STATUSCODE_GOOD);

    CUAServer refusing;
    refusing.port = FreeTcpPort();
    refusing.allowAnonymous = false;
    refusing.users = "alice;secret;";
    // Anonymous refused and no certificate leaves no session a client could open, so Create fails,
    // leaves uaServer null and still clears users.
    EXPECT_NE(refusing.Create(), 0);
    EXPECT_EQ(refusing.uaServer, nullptr);
    EXPECT_TRUE(refusing.users.empty());
}

// The server's own decision on a token, whether or not a client would send
// one that the endpoints do not offer.
UA_StatusCode Activate(CUAServer& server, const UA_ExtensionObject& token)
{
    UA_ServerConfig* config = UA_Server_getConfig(server.uaServer);
    // Calls the access-control hook directly with a random session id and the first endpoint, so
    // the server's own decision is tested even for tokens no endpoint offers.
    const UA_NodeId sessionId = UA_NODEID_GUID(0, UA_Guid_random());
    void* sessionContext = nullptr;
    return config->accessControl.activateSession(server.uaServer, &config->accessControl,
                                                 &config->endpoints[0], nullptr, &sessionId,
                                                 &token, &sessionContext);
}

TEST_F(SecurityTest, TokensThatAreNotOfferedAreRefused)
{
    UA_AnonymousIdentityToken anonymous;
    UA_AnonymousIdentityToken_init(&anonymous);
    anonymous.policyId = UA_STRING(const_cast<char*>("open62541-anonymous-policy"));
    UA_ExtensionObject anonymousToken;
    UA_ExtensionObject_setValue(&anonymousToken, &anonymous,
                                &UA_TYPES[UA_TYPES_ANONYMOUSIDENTITYTOKEN]);
    UA_ExtensionObject emptyToken;
    UA_ExtensionObject_init(&emptyToken);

    std::string certificate = ReadWholeFile(Certificates::dir / "client.der");
    UA_X509IdentityToken x509;
    UA_X509IdentityToken_init(&x509);
    x509.policyId = UA_STRING(const_cast<char*>("open62541-certificate-policy"));
    // The token points into certificate and x509 without copying them, so both must stay alive
    // while certificateToken is used.
    x509.certificateData = {certificate.size(), reinterpret_cast<UA_Byte*>(certificate.data())};
    UA_ExtensionObject certificateToken;
    UA_ExtensionObject_setValue(&certificateToken, &x509, &UA_TYPES[UA_TYPES_X509IDENTITYTOKEN]);

    // Without security a certificate cannot be checked.
    Configure(false);
    ASSERT_TRUE(running.Start());
    // With no security configured, a certificate token is refused.
    EXPECT_NE(Activate(server, certificateToken), UA_STATUSCODE_GOOD);

    CUAServer refusing;
    // Declared after refusing, so it is destroyed first and stops that loop before refusing is
    // destroyed.
    RunningServer refusingRunning(refusing);
    refusing.port = FreeTcpPort();
    refusing.derFile = (Certificates::dir / "server.der").string();
    refusing.pemFile = (Certificates::dir / "server.key.pem").string();
    refusing.trustFolder = (Certificates::dir / "trust").string();
    refusing.allowAnonymous = false;
    ASSERT_TRUE(refusingRunning.Start());
    // With anonymous access off, both an explicit anonymous token and an empty one are refused.
    EXPECT_NE(Activate(refusing, anonymousToken), UA_STATUSCODE_GOOD);
    EXPECT_NE(Activate(refusing, emptyToken), UA_STATUSCODE_GOOD);
}

TEST_F(SecurityTest, EmptyTrustFolderTrustsNoClientCertificate)
{
    Configure(true, "empty");
    server.allowAnonymous = true;
    ASSERT_TRUE(running.Start());
    size_t count;
    UA_EndpointDescription* endpoints;
    Endpoints(port, count, endpoints);
    // More than two endpoints means secure policies are offered beside the one without security.
    EXPECT_GT(count, 2u);
    UA_Array_delete(endpoints, count, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
    const ClientIdentity client = Identity("client");
    // The empty trust folder rejects the client certificate, while an anonymous connection without
    // security is still accepted.
    EXPECT_NE(Connect(port, &client, nullptr, nullptr), UA_STATUSCODE_GOOD);
    EXPECT_EQ(Connect(port, nullptr, nullptr, nullptr), UA_STATUSCODE_GOOD);
}

// The server never drops to less security than its certificate and key ask for.
TEST_F(SecurityTest, TrustFolderThatCannotBeListedFailsCreate)
{
    // Three cases: a path that does not exist, a file in place of a folder, and an empty path.
    // Each must make Create fail and leave uaServer null.
    for (const char* folder : {"missing", "server.der", ""}) {
        CUAServer other;
        other.port = FreeTcpPort();
        other.derFile = (Certificates::dir / "server.der").string();
        other.pemFile = (Certificates::dir / "server.key.pem").string();
        // An empty name stays an empty string rather than becoming the certificate folder itself.
        other.trustFolder = *folder ? (Certificates::dir / folder).string() : std::string();
        EXPECT_NE(other.Create(), 0) << folder;
        EXPECT_EQ(other.uaServer, nullptr) << folder;
    }
}

// Also without trusted certificates, where the server would otherwise offer
// only the endpoint without security: nothing falls back silently.
TEST_F(SecurityTest, UnreadableOrMissingCertificateOrKeyFailsCreate)
{
    const struct {
        const char* derFile;
        const char* pemFile;
    } broken[] = {
        {"server.der.missing", "server.key.pem"},
        {"server.der", "server.key.pem.missing"},
        {"server.der", ""},
        {"", "server.key.pem"},
    };
    // Each broken pair is tried with trusted certificates present and with none.
    for (const char* folder : {"trust", "empty"}) {
        for (const auto& files : broken) {
            CUAServer other;
            other.port = FreeTcpPort();
            auto path = [](const char* name) {
                return *name ? (Certificates::dir / name).string() : std::string();
            };
            other.derFile = path(files.derFile);
            other.pemFile = path(files.pemFile);
            other.trustFolder = (Certificates::dir / folder).string();
            const std::string which = std::string(files.derFile) + " " + files.pemFile + " " + folder;
            EXPECT_NE(other.Create(), 0) << which;
            EXPECT_EQ(other.uaServer, nullptr) << which;
        }
    }
}

TEST_F(SecurityTest, GarbageKeyFailsCreate)
{
    CUAServer other;
    other.port = FreeTcpPort();
    other.derFile = (Certificates::dir / "server.der").string();
    // A file other than the private key is passed as the key, so loading it must fail Create.
    other.pemFile = (Certificates::dir / "server.crt.pem").string();
    other.trustFolder = (Certificates::dir / "trust").string();
    EXPECT_NE(other.Create(), 0);
}

TEST_F(SecurityTest, SecureEndpointsCarryTheIdentity)
{
    Configure(true);
    ASSERT_TRUE(running.Start());
    size_t count;
    UA_EndpointDescription* endpoints;
    Endpoints(port, count, endpoints);
    EXPECT_GT(count, 2u);
    bool signAndEncrypt = false;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(UriOf(endpoints[i].server.applicationUri), kServerUri);
        EXPECT_EQ(UriOf(endpoints[i].server.applicationName.text),
                  "Zelt OPC-UA server protocols Modbus");
        // At least one endpoint must offer Basic256Sha256 with SignAndEncrypt.
        signAndEncrypt |= endpoints[i].securityMode == UA_MESSAGESECURITYMODE_SIGNANDENCRYPT &&
                          UriOf(endpoints[i].securityPolicyUri) == kBasic256Sha256;
    }
    EXPECT_TRUE(signAndEncrypt);
    UA_Array_delete(endpoints, count, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
}

// The token's own policy, or the endpoint's when it names none.
std::string TokenPolicyUri(const UA_EndpointDescription& endpoint, const UA_UserTokenPolicy& token)
{
    // A token policy with an empty URI inherits the endpoint's, so an empty one under the None
    // endpoint still means no security.
    const UA_String& uri = token.securityPolicyUri.length > 0 ? token.securityPolicyUri
                                                              : endpoint.securityPolicyUri;
    return std::string(reinterpret_cast<const char*>(uri.data), uri.length);
}

// Every endpoint, the one without security included, offers each token type
// once, and user names and certificates only under an encrypting policy.
TEST_F(SecurityTest, EachEndpointOffersEachTokenTypeOnceEncrypted)
{
    Configure(true);
    server.allowAnonymous = true;
    server.users = "alice;secret;";
    ASSERT_TRUE(running.Start());
    size_t count;
    UA_EndpointDescription* endpoints;
    Endpoints(port, count, endpoints);
    EXPECT_GT(count, 2u);
    for (size_t i = 0; i < count; ++i) {
        const UA_EndpointDescription& endpoint = endpoints[i];
        const std::string name = UriOf(endpoint.securityPolicyUri) + " mode " +
            std::to_string(endpoint.securityMode);
        std::multiset<UA_UserTokenType> types;
        for (size_t j = 0; j < endpoint.userIdentityTokensSize; ++j) {
            const UA_UserTokenPolicy& token = endpoint.userIdentityTokens[j];
            types.insert(token.tokenType);
            if (token.tokenType != UA_USERTOKENTYPE_ANONYMOUS) {
                // Only anonymous tokens may travel without security; user names and certificates
                // must name an encrypting policy.
                EXPECT_NE(TokenPolicyUri(endpoint, token), kNoSecurity) << name;
            }
        }
        // A multiset, so a token type offered twice on one endpoint fails the comparison.
        EXPECT_EQ(types, (std::multiset<UA_UserTokenType>{UA_USERTOKENTYPE_ANONYMOUS,
                                                          UA_USERTOKENTYPE_USERNAME,
                                                          UA_USERTOKENTYPE_CERTIFICATE}))
            << name;
    }
    UA_Array_delete(endpoints, count, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
}

TEST_F(SecurityTest, UserNamesArePasswordChecked)
{
    Configure(true);
    server.allowAnonymous = false;
    // Read as name;password pairs: alice/secret, bob/hunter2, dora with an empty password, and
    // carol with no password field. The cases below expect dora with "" to be accepted and carol
    // with "" to be refused.
    server.users = "alice;secret;bob;hunter2;dora;;carol";
    ASSERT_TRUE(running.Start());
    // Start must have consumed both users and logins, leaving them empty.
    EXPECT_TRUE(server.users.empty());
    EXPECT_TRUE(server.logins.empty());
    const ClientIdentity client = Identity("client");
    const struct {
        const char* user;
        const char* password;
        bool accepted;
    } cases[] = {{"alice", "secret", true},  {"bob", "hunter2", true}, {"alice", "wrong", false},
                 {"alice", "hunter2", false}, {"mallory", "secret", false},
                 {"dora", "", true},          {"dora", "secret", false}, {"alice", "", false},
                 {"carol", "", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Connect(port, &client, c.user, c.password) == UA_STATUSCODE_GOOD, c.accepted)
            << c.user << "/" << c.password;
    // With anonymous access off, a secure connection without a user name is refused.
    EXPECT_NE(Connect(port, &client, nullptr, nullptr), UA_STATUSCODE_GOOD);
}

TEST_F(SecurityTest, AnonymousAllowedWhenConfigured)
{
    Configure(true);
    server.allowAnonymous = true;
    ASSERT_TRUE(running.Start());
    const ClientIdentity client = Identity("client");
    // Anonymous is accepted over a secure channel when allowAnonymous is set.
    EXPECT_EQ(Connect(port, &client, nullptr, nullptr), UA_STATUSCODE_GOOD);
}

TEST_F(SecurityTest, UntrustedClientCertificateIsRefused)
{
    Configure(true);
    server.allowAnonymous = true;
    server.users = "alice;secret;";
    ASSERT_TRUE(running.Start());
    const ClientIdentity stranger = Identity("stranger");
    // The stranger certificate is untrusted, so even valid user credentials cannot open a session
    // with it.
    EXPECT_NE(Connect(port, &stranger, nullptr, nullptr), UA_STATUSCODE_GOOD);
    EXPECT_NE(Connect(port, &stranger, "alice", "secret"), UA_STATUSCODE_GOOD);
}

} // namespace

// Registered during static initialisation so gtest runs SetUp before any test; gtest owns and
// deletes the environment.
testing::Environment* const certificates = testing::AddGlobalTestEnvironment(new Certificates);
