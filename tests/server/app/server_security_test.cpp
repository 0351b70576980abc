// open62541's client against the server program with certificates: user
// names and passwords, anonymous sessions, client certificates and the
// trusted-certificates folder.
#include "server_fixture.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Milliseconds allowed for the server process to exit, and for the node-opcua script to finish.
constexpr int kExitMs = 20000;
constexpr int kScriptMs = 120000;

// Certificates of the server and of the clients "client", "stranger" and
// "third" in a folder of their own, with an empty folder "trust".
class Pki {
public:
    bool Make()
    {
        // All three clients share kTestClientUri, so whether "client", "stranger" or "third" is
        // accepted depends on the trust folder, not the application URI. Make returns false at the
        // first certificate that fails.
        for (const char* client : {"client", "stranger", "third"})
            if (!MakeCertificate(Dir(), client, kTestClientUri))
                return false;
        // The trust folder starts empty; each test copies in the certificates it wants trusted
        // before starting the server.
        fs::create_directories(Dir() + "/trust");
        return MakeCertificate(Dir(), "server", kServerUri);
    }
    const std::string& Dir() const { return Folder.Path(); }
    std::string Trust() const { return Dir() + "/trust"; }
    // Start options with the server's certificate and key and the given
    // trusted-certificates folder (none when empty).
    std::string Options(const std::string& trustFolder) const
    {
        // With Dir "/t" and folder "/t/trust" this gives "derFile = /t/server.der\npemFile =
        // /t/server.key.pem\ntrustFolder = /t/trust\n". An empty folder leaves out the trustFolder
        // line, which the refused-start test uses.
        return "derFile = " + Dir() + "/server.der\npemFile = " + Dir() + "/server.key.pem\n" +
            (trustFolder.empty() ? "" : "trustFolder = " + trustFolder + "\n");
    }
    // Certificate and private key of one client that Make created, read whole from its files.
    ClientIdentity Identity(const std::string& name) const
    {
        return {ReadWholeFile(Dir() + "/" + name + ".der"),
                ReadWholeFile(Dir() + "/" + name + ".key.pem")};
    }
    UA_StatusCode Connect(const ServerRun& server, const ClientIdentity* identity,
                          const char* user = nullptr, const char* password = nullptr) const
    {
        // The client checks the server against this Pki's server.der, so the server must have been
        // started with this Pki's Options. A null identity sends no client certificate, and a null
        // user asks for an anonymous session.
        return ConnectClient(server.Endpoint(), ReadWholeFile(Dir() + "/server.der"), identity,
                             user, password);
    }

private:
    TempDir Folder;
};

// Overlapping matches count too, because the search restarts one past the last hit: "aaa" holds
// "aa" twice.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The program ends with status 1 before it listens; the console and the log
// hold `expected` once.
void ExpectRefusedStart(ServerRun& server, const std::string& options, const std::string& expected)
{
    // The emulated table is fine, so the options alone decide the refusal.
    EXPECT_FALSE(server.Start(kEmulatedTable, options));
    EXPECT_EQ(server.Process().WaitExit(kExitMs), std::optional<int>(1)) << server.Output();
    // Exactly once, in both console and log: a message repeated or missing from either fails.
    EXPECT_EQ(CountOf(server.Output(), expected), 1u) << expected << "\n" << server.Output();
    EXPECT_EQ(CountOf(server.Log(), expected), 1u) << expected;
    EXPECT_NE(server.Output().find("Failed call Create, exit"), std::string::npos);
}

// Trusted is "client", whose certificate is copied into the trust folder; Stranger is "stranger",
// whose certificate is not.
enum class Identity { None, Trusted, Stranger };

// One connection attempt: the option value of the server it runs against, the client certificate,
// the user token (null user means anonymous) and whether the session must open.
struct Case {
    const char* anonymous; // the "allowanonimus" option
    Identity identity;
    const char* user;
    const char* password;
    bool accepted;
};

} // namespace

TEST(ServerProgramSecurity, UsersAnonymousSessionsAndClientCertificates)
{
    Pki pki;
    ASSERT_TRUE(pki.Make());
    // The trust folder is read when the server starts, so the copy has to precede Start.
    fs::copy_file(pki.Dir() + "/client.der", pki.Trust() + "/client.der");
    const ClientIdentity trusted = pki.Identity("client");
    const ClientIdentity stranger = pki.Identity("stranger");

    // "operator" needs exactly "Пароль1", and "blank" has an empty password, so only "" opens it.
    // With "false", neither an unknown user nor an anonymous token opens a session, even with a
    // trusted certificate.
    const Case cases[] = {
        {"false", Identity::Trusted, "operator", "Пароль1", true},
        {"false", Identity::Trusted, "operator", "wrong", false},
        {"false", Identity::Trusted, "blank", "", true},
        {"false", Identity::Trusted, "blank", "Пароль1", false},
        {"false", Identity::Trusted, "operator", "", false},
        {"false", Identity::Trusted, "intruder", "Пароль1", false},
        {"false", Identity::Trusted, nullptr, nullptr, false},
        {"false", Identity::None, nullptr, nullptr, false},
        {"false", Identity::None, "operator", "Пароль1", false}, // no clear-text passwords
        {"false", Identity::Stranger, "operator", "Пароль1", false},
        {"true", Identity::Trusted, nullptr, nullptr, true},
        {"true", Identity::None, nullptr, nullptr, true},
        {"true", Identity::Stranger, nullptr, nullptr, false},
        {"FALSE", Identity::Trusted, nullptr, nullptr, false}, // only "true" allows
    };
    // One server per option value; the inner loop runs only the cases written for that value.
    for (const char* anonymous : {"false", "true", "FALSE"}) {
        ServerRun server;
        const std::string options =
            "allowanonimus = " + std::string(anonymous) + "\n" + pki.Options(pki.Trust());
        // Users are name;password pairs: "operator" with "Пароль1", and "blank" with an empty
        // password.
        ASSERT_TRUE(server.Start(kEmulatedTable, options, "operator;Пароль1;blank;;")) << server.Output();
        for (const Case& c : cases) {
            if (std::string(c.anonymous) != anonymous)
                continue;
            const ClientIdentity* identity = c.identity == Identity::Trusted ? &trusted
                : c.identity == Identity::Stranger                           ? &stranger
                                                                             : nullptr;
            const UA_StatusCode rc = pki.Connect(server, identity, c.user, c.password);
            EXPECT_EQ(rc == UA_STATUSCODE_GOOD, c.accepted)
                << anonymous << " identity " << static_cast<int>(c.identity) << " user "
                << (c.user ? c.user : "(anonymous)") << ": " << UA_StatusCode_name(rc);
        }
        // The stop must end with status 0, so the log is complete before it is searched.
        server.Process().Signal(SIGTERM);
        EXPECT_EQ(server.Process().WaitExit(20000), std::optional<int>(0)) << server.Output();
        // The log says what is offered, and no password reaches it.
        const bool allowed = std::string(anonymous) == "true";
        EXPECT_NE(server.Log().find(allowed ? "User tokens offered: anonymous, certificate, user name\n"
                                            : "User tokens offered: certificate, user name; "
                                              "anonymous sessions are refused\n"),
                  std::string::npos) << server.Output();
        // The library's own notice of anonymous login appears exactly when the option is "true".
        EXPECT_EQ(server.Log().find("Anonymous login is enabled") != std::string::npos, allowed);
        // Every user token is encrypted: the library sees no cause to warn.
        EXPECT_EQ(server.Log().find("no encrypting SecurityPolicy"), std::string::npos) << server.Log();
        // Neither the log nor the console may hold the password, even after refused attempts with
        // it.
        EXPECT_EQ(server.Log().find("Пароль1"), std::string::npos);
        EXPECT_EQ(server.Output().find("Пароль1"), std::string::npos);
        // An empty report means the sanitizer build printed no complaint.
        EXPECT_EQ(SanitizerReport(server.Output()), "");
    }
}

// node-opcua, a client independent of the server's library, over the
// encrypted endpoints (opcua-client/users.js).
TEST(ServerProgramSecurity, IndependentClientLogsInOverEncryptedEndpoints)
{
    const std::string clientDir = AppTestsDir() + "/opcua-client";
    // node-opcua is installed under the test folder beforehand; without it the test stops here.
    ASSERT_TRUE(fs::is_directory(clientDir + "/node_modules"))
        << "node-opcua is missing: run scripts/setup-deps.sh";
    Pki pki;
    ASSERT_TRUE(pki.Make());
    fs::copy_file(pki.Dir() + "/client.der", pki.Trust() + "/client.der");
    ServerRun server;
    // Anonymous sessions are refused, and only client.der is trusted, so the script logs in as
    // "client" with the users given to the server.
    ASSERT_TRUE(server.Start(kEmulatedTable, "allowanonimus = false\n" + pki.Options(pki.Trust()),
                             "operator;Пароль1;blank;;"))
        << server.Output();

    ChildProcess client;
    // The script's output goes to client.txt, and HOME points into the temporary folder rather
    // than the user's home.
    ASSERT_TRUE(client.Start({"node", clientDir + "/users.js"}, pki.Dir() + "/client.txt",
                             {{"HOME", pki.Dir()},
                              {"ENDPOINT", server.Endpoint()},
                              {"CLIENT_CERTIFICATE", pki.Dir() + "/client.crt.pem"},
                              {"CLIENT_KEY", pki.Dir() + "/client.key.pem"},
                              {"CLIENT_URI", kTestClientUri}}));
    // The script's exit status 0 is the only check of its logins; its output shows on failure.
    EXPECT_EQ(client.WaitExit(kScriptMs), std::optional<int>(0)) << client.Output();
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().WaitExit(kExitMs), std::optional<int>(0)) << server.Output();
}

// Without a certificate the one endpoint has no security: anonymous sessions
// only, and refusing them leaves nothing a client could open a session with.
TEST(ServerProgramSecurity, WithoutCertificatesOnlyAnonymousSessions)
{
    {
        ServerRun server;
        // Without derFile and pemFile there is no secure endpoint, so refusing anonymous sessions
        // leaves no way in and the start fails.
        ExpectRefusedStart(server, "allowanonimus = false\n",
                           "Anonymous sessions are refused, and user names need the server "
                           "certificate and key");
    }
    ServerRun server;
    // Anonymous sessions allowed and a user configured, but no certificate, so user names are not
    // offered.
    ASSERT_TRUE(server.Start(kEmulatedTable, "allowanonimus = true\n", "operator;Пароль1;"))
        << server.Output();
    // An empty server certificate means the client expects an endpoint without security.
    EXPECT_EQ(ConnectClient(server.Endpoint(), "", nullptr, nullptr, nullptr), UA_STATUSCODE_GOOD);
    // The right password still fails, because no user-name token is offered.
    EXPECT_NE(ConnectClient(server.Endpoint(), "", nullptr, "operator", "Пароль1"),
              UA_STATUSCODE_GOOD);
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().WaitExit(kExitMs), std::optional<int>(0)) << server.Output();
    EXPECT_NE(server.Log().find("User tokens offered: anonymous\n"), std::string::npos)
        << server.Output();
    EXPECT_NE(server.Log().find("The users are not offered"), std::string::npos);
}

// With a certificate and key the server never drops to less security.
TEST(ServerProgramSecurity, TrustFolderThatCannotBeListedEndsStartUp)
{
    Pki pki;
    ASSERT_TRUE(pki.Make());
    struct FolderCase {
        std::string folder;
        std::string expected;
    };
    // A path that does not exist, a path to a file, and no folder at all each end start-up.
    std::vector<FolderCase> cases = {
        {pki.Dir() + "/missing", "Loading trusted List failed: " + pki.Dir() +
                                     "/missing: No such file or directory"},
        {pki.Dir() + "/client.der", "Loading trusted List failed: " + pki.Dir() +
                                        "/client.der: Not a directory"},
        {"", "The server certificate and key need a trusted-certificates folder"},
    };
    // Permissions do not hold the superuser back.
    if (geteuid() != 0) {
        // A folder nobody may list; root could list it anyway, so this case is only added for
        // other users.
        fs::create_directories(pki.Dir() + "/locked");
        fs::permissions(pki.Dir() + "/locked", fs::perms::none);
        cases.push_back({pki.Dir() + "/locked", "Loading trusted List failed: " + pki.Dir() +
                                                    "/locked: Permission denied"});
    }
    for (const FolderCase& c : cases) {
        ServerRun server;
        ExpectRefusedStart(server, pki.Options(c.folder), c.expected);
        // Exactly two ERROR lines: the folder message is the only error before start-up ends.
        EXPECT_EQ(CountOf(server.Output(), "ERROR"), 2u) << server.Output(); // and Failed call Create
    }
}

TEST(ServerProgramSecurity, TrustFolderEntriesThatAreNotCertificatesAreSkipped)
{
    Pki pki;
    ASSERT_TRUE(pki.Make());
    const std::string trust = pki.Trust();
    // Trusted: a DER certificate and a PEM certificate. Skipped: a private key, a text file and a
    // link to a file that was never made.
    fs::copy_file(pki.Dir() + "/client.der", trust + "/client.der");
    fs::copy_file(pki.Dir() + "/stranger.crt.pem", trust + "/stranger.crt.pem");
    fs::copy_file(pki.Dir() + "/client.key.pem", trust + "/client.key.pem");
    std::ofstream(trust + "/README") << "Put the clients' certificates here.\n";
    fs::create_symlink(pki.Dir() + "/gone.der", trust + "/gone.der");
    // A subfolder holding "third", and a link to that subfolder; neither may add trust.
    fs::create_directories(trust + "/old");
    fs::copy_file(pki.Dir() + "/third.der", trust + "/old/third.der");
    fs::create_directory_symlink(trust + "/old", trust + "/linked");
    // Entries that are no regular files or too large to be certificates:
    // reading them would block start-up or fill the memory.
    ASSERT_EQ(mkfifo((trust + "/pipe.der").c_str(), 0600), 0);
    // A named pipe, a link to an endless device and a file of 1,048,577 bytes, none of which may
    // be read as a certificate.
    fs::create_symlink("/dev/zero", trust + "/zero.der");
    std::ofstream(trust + "/huge.der") << std::string((1 << 20) + 1, '0');

    ServerRun server;
    ASSERT_TRUE(server.Start(kEmulatedTable, pki.Options(trust))) << server.Output();
    // The expected text ends at "folder", so any reason after it also matches.
    for (const char* skipped : {"client.key.pem", "README", "gone.der"})
        EXPECT_EQ(CountOf(server.Output(), "Skipping " + trust + "/" + skipped +
                                               " in the trusted-certificates folder"), 1u)
            << skipped << "\n" << server.Output();
    for (const char* skipped : {"pipe.der", "zero.der", "huge.der"})
        EXPECT_EQ(CountOf(server.Output(), "Skipping " + trust + "/" + skipped +
                                               " in the trusted-certificates folder: not a certificate"),
                  1u)
            << skipped << "\n" << server.Output();
    for (const char* skipped : {"old", "linked"})
        EXPECT_EQ(CountOf(server.Output(), "Skipping " + trust + "/" + skipped +
                                               " in the trusted-certificates folder: a folder"),
                  1u)
            << skipped << "\n" << server.Output();
    // 8 = 3 + 3 + 2; client.der and stranger.crt.pem are the only entries not skipped.
    EXPECT_EQ(CountOf(server.Output(), "Skipping"), 8u) << server.Output();

    // DER and PEM certificates are trusted, a subfolder's are not, nor those
    // of a folder a link leads to.
    const ClientIdentity client = pki.Identity("client");
    // Only "third" is refused: its certificate lies in the subfolder that both "old" and "linked"
    // reach.
    const ClientIdentity stranger = pki.Identity("stranger");
    const ClientIdentity third = pki.Identity("third");
    EXPECT_EQ(pki.Connect(server, &client), UA_STATUSCODE_GOOD);
    EXPECT_EQ(pki.Connect(server, &stranger), UA_STATUSCODE_GOOD);
    EXPECT_NE(pki.Connect(server, &third), UA_STATUSCODE_GOOD);
}

TEST(ServerProgramSecurity, EmptyTrustFolderStartsTrustingNoClientCertificate)
{
    Pki pki;
    ASSERT_TRUE(pki.Make());
    ServerRun server;
    // The options set no allowanonimus, and absent means anonymous sessions are allowed.
    ASSERT_TRUE(server.Start(kEmulatedTable, pki.Options(pki.Trust()))) << server.Output();
    EXPECT_NE(server.Output().find("No certificate in the trusted-certificates folder " +
                                   pki.Trust() + ": no client certificate is trusted"),
              std::string::npos) << server.Output();
    const ClientIdentity client = pki.Identity("client");
    // An empty trust folder refuses every client certificate, while the anonymous session without
    // one below still opens.
    EXPECT_NE(pki.Connect(server, &client), UA_STATUSCODE_GOOD);
    EXPECT_EQ(pki.Connect(server, nullptr), UA_STATUSCODE_GOOD);
}
