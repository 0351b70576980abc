// open62541's client against the server program with certificates: user
// names and passwords, anonymous sessions and client certificates.
#include "server_fixture.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {


enum class Identity { None, Trusted, Stranger };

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
    TempDir pki;
    const std::string dir = pki.Path();
    ASSERT_TRUE(MakeCertificate(dir, "server", kServerUri));
    ASSERT_TRUE(MakeCertificate(dir, "client", kTestClientUri));
    ASSERT_TRUE(MakeCertificate(dir, "stranger", kTestClientUri));
    std::filesystem::create_directories(dir + "/trust");
    std::filesystem::copy_file(dir + "/client.der", dir + "/trust/client.der");
    const std::string serverCertificate = ReadWholeFile(dir + "/server.der");
    const ClientIdentity trusted{ReadWholeFile(dir + "/client.der"),
                                 ReadWholeFile(dir + "/client.key.pem")};
    const ClientIdentity stranger{ReadWholeFile(dir + "/stranger.der"),
                                  ReadWholeFile(dir + "/stranger.key.pem")};

    const Case cases[] = {
        {"false", Identity::Trusted, "operator", "Пароль1", true},
        {"false", Identity::Trusted, "operator", "wrong", false},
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
    for (const char* anonymous : {"false", "true", "FALSE"}) {
        ServerRun server;
        const std::string options = "allowanonimus = " + std::string(anonymous) + "\nderFile = " +
            dir + "/server.der\npemFile = " + dir + "/server.key.pem\ntrustFolder = " + dir +
            "/trust\n";
        ASSERT_TRUE(server.Start(kEmulatedTable, options, "operator;Пароль1;")) << server.Output();
        for (const Case& c : cases) {
            if (std::string(c.anonymous) != anonymous)
                continue;
            const ClientIdentity* identity = c.identity == Identity::Trusted ? &trusted
                : c.identity == Identity::Stranger                           ? &stranger
                                                                             : nullptr;
            const UA_StatusCode rc =
                ConnectClient(server.Endpoint(), serverCertificate, identity, c.user, c.password);
            EXPECT_EQ(rc == UA_STATUSCODE_GOOD, c.accepted)
                << anonymous << " identity " << static_cast<int>(c.identity) << " user "
                << (c.user ? c.user : "(anonymous)") << ": " << UA_StatusCode_name(rc);
        }
        // No password reaches the log.
        server.Process().Signal(SIGTERM);
        EXPECT_EQ(server.Process().WaitExit(20000), std::optional<int>(0)) << server.Output();
        EXPECT_EQ(server.Log().find("Пароль1"), std::string::npos);
        EXPECT_EQ(server.Output().find("Пароль1"), std::string::npos);
        EXPECT_EQ(SanitizerReport(server.Output()), "");
    }
}
