/*
 * Tests the certificate generator program end to end. Generate runs it as a child with one
 * -name=value argument per option and collects its exit status and combined output.
 * ReadCertificate parses the DER file it writes into the few facts that are checked. The tests
 * compare those facts with the options asked for and check refusals. The last test starts the
 * server with the generated pair and connects a client to it.
 */
#include "server_fixture.h"
#include "test_pki.h"

#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace {

using Arguments = std::map<std::string, std::string>;

// The options as the configurator's certificate dialog sends them by default.
Arguments DefaultArguments(const std::string& certificateFolder, const std::string& keyFolder)
{
    return {{"CN", "server@plant"}, {"O", "Plant"},     {"OU", ""},       {"ST", ""},
            {"L", ""},              {"C", "RU"},        {"DNS", "localhost"}, {"IP", "127.0.0.1"},
            {"size", "2048"},       {"alg", "Sha256"},  {"val", "1825"},  {"der", certificateFolder},
            {"pem", keyFolder}};
}

// Runs the generator with one argument per option; its exit status and output.
std::pair<std::optional<int>, std::string> Generate(const Arguments& arguments,
                                                    const std::vector<std::string>& extra = {})
{
    // The output file lives in a scratch folder that disappears when Generate returns, after
    // Output has read it.
    TempDir scratch;
    std::vector<std::string> argv{GENERATOR_PROGRAM};
    for (const auto& [name, value] : arguments)
        argv.push_back("-" + name + "=" + value);
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildProcess generator;
    if (!generator.Start(argv, scratch.Path() + "/output"))
        return {std::nullopt, "not started"};
    // A generator still running after a minute gives nullopt, and the ChildProcess destructor then
    // kills it.
    const std::optional<int> status = generator.WaitExit(60000);
    return {status, generator.Output()};
}

// The parts of a certificate the tests look at.
struct CertificateFacts {
    size_t keyBits = 0;
    mbedtls_md_type_t hash = MBEDTLS_MD_NONE;
    // Whole days between the start and end of validity.
    int validityDays = 0;
    std::vector<std::string> alternativeNames; // "URI:…", "DNS:…", "IP:<bytes>"
    std::string subject;
};

std::time_t SecondsOf(const mbedtls_x509_time& time)
{
    std::tm utc{};
    // std::tm counts years from 1900 and months from 0; timegm reads the fields as UTC, so the
    // local time zone cannot shift the difference.
    utc.tm_year = time.year - 1900;
    utc.tm_mon = time.mon - 1;
    utc.tm_mday = time.day;
    utc.tm_hour = time.hour;
    utc.tm_min = time.min;
    utc.tm_sec = time.sec;
    return timegm(&utc);
}

std::optional<CertificateFacts> ReadCertificate(const std::string& path)
{
    const std::string der = ReadWholeFile(path);
    mbedtls_x509_crt certificate;
    mbedtls_x509_crt_init(&certificate);
    // A nonzero result is a parse error; the certificate is freed on this path too.
    if (mbedtls_x509_crt_parse_der(&certificate, reinterpret_cast<const unsigned char*>(der.data()), der.size())) {
        mbedtls_x509_crt_free(&certificate);
        return std::nullopt;
    }
    CertificateFacts facts;
    facts.keyBits = mbedtls_pk_get_bitlen(&certificate.pk);
    mbedtls_pk_type_t keyType;
    // Writes the hash part of the signature algorithm into facts.hash.
    mbedtls_oid_get_sig_alg(&certificate.sig_oid, &facts.hash, &keyType);
    // Whole days by integer division: a val of 30 spans 2592000 seconds and gives 30.
    facts.validityDays = static_cast<int>((SecondsOf(certificate.valid_to) - SecondsOf(certificate.valid_from)) / 86400);
    char subject[512];
    mbedtls_x509_dn_gets(subject, sizeof subject, &certificate.subject);
    facts.subject = subject;
    // The loop ends at a null next pointer or at an entry with no buffer.
    for (const mbedtls_x509_sequence* entry = &certificate.subject_alt_names; entry && entry->buf.p;
         entry = entry->next) {
        mbedtls_x509_subject_alternative_name name;
        if (mbedtls_x509_parse_subject_alt_name(&entry->buf, &name) != 0)
            continue;
        // The name's bytes are taken as stored: for an IP entry that is the raw address, not
        // dotted text.
        const std::string value(reinterpret_cast<const char*>(name.san.unstructured_name.p),
                                name.san.unstructured_name.len);
        // Any type other than DNS or IP is labelled URI.
        const char* kind = name.type == MBEDTLS_X509_SAN_DNS_NAME ? "DNS:"
            : name.type == MBEDTLS_X509_SAN_IP_ADDRESS            ? "IP:"
                                                                  : "URI:";
        facts.alternativeNames.push_back(kind + value);
        mbedtls_x509_free_subject_alt_name(&name);
    }
    mbedtls_x509_crt_free(&certificate);
    return facts;
}

bool Contains(const std::vector<std::string>& list, const std::string& entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

} // namespace

TEST(GenerateCertificate, WritesTheAskedKeyHashValidityAndNames)
{
    struct Case {
        const char* size;
        const char* alg;
        const char* val;
        size_t bits;
        mbedtls_md_type_t hash;
    };
    // Each case varies key size, hash and validity together, from one day to twenty years.
    const Case cases[] = {
        {"1024", "Sha1", "1", 1024, MBEDTLS_MD_SHA1},
        {"2048", "Sha224", "30", 2048, MBEDTLS_MD_SHA224},
        {"3072", "Sha384", "7300", 3072, MBEDTLS_MD_SHA384},
        {"2048", "Sha512", "365", 2048, MBEDTLS_MD_SHA512},
    };
    for (const Case& c : cases) {
        TempDir certificates, keys;
        Arguments arguments = DefaultArguments(certificates.Path(), keys.Path());
        arguments["size"] = c.size;
        arguments["alg"] = c.alg;
        arguments["val"] = c.val;
        // Blanks, commas and quotes stay inside their one argument.
        arguments["O"] = "Plant \"North\", Inc";
        arguments["DNS"] = "localhost,plant.local\nscada";
        // Only the IPv4 entry is checked below, but the list with a blank after the comma must
        // still be accepted.
        arguments["IP"] = "127.0.0.1, ::1";
        const auto [status, output] = Generate(arguments);
        ASSERT_EQ(status, std::optional<int>(0)) << output;
        const std::optional<CertificateFacts> facts = ReadCertificate(certificates.Path() + "/server_cert.der");
        ASSERT_TRUE(facts) << c.size;
        EXPECT_EQ(facts->keyBits, c.bits);
        EXPECT_EQ(facts->hash, c.hash);
        EXPECT_EQ(facts->validityDays, std::stoi(c.val));
        EXPECT_EQ(facts->subject, R"(CN=server@plant, O=Plant \"North\"\, Inc, C=RU)"); // as mbedTLS escapes it
        // Built with an explicit length because the four address bytes include zeros that would
        // end a C string early.
        const std::string loopback("IP:\x7f\0\0\x01", 7);
        for (const std::string& name : {std::string("URI:urn:rovoderoz.server.application"), std::string("DNS:localhost"),
                                        std::string("DNS:plant.local"), std::string("DNS:scada"), loopback})
            EXPECT_TRUE(Contains(facts->alternativeNames, name)) << name;
        struct stat key {};
        ASSERT_EQ(stat((keys.Path() + "/server_key.pem").c_str(), &key), 0);
        // The private key must be readable and writable by its owner only.
        EXPECT_EQ(key.st_mode & 0777, 0600u);
    }
}

TEST(GenerateCertificate, RefusesAWrongCommandLineAndWritesNothing)
{
    TempDir certificates, keys;
    // All cases share the two folders, so the emptiness checks at the end cover every refused run.
    const Arguments defaults = DefaultArguments(certificates.Path(), keys.Path());
    struct Case {
        const char* option;
        const char* value; // nullptr: the option is left out
    };
    const Case cases[] = {
        {"pem", nullptr},     {"CN", ""},          {"O", ""},           {"C", "RUS"},
        {"size", "1000"},     {"size", "2048x"},   {"alg", "Md5"},      {"val", "0"},
        {"val", "99999999"},  {"der", "/nonexistent/folder"},           {"IP", "300.1.1.1"},
    };
    for (const Case& c : cases) {
        Arguments arguments = defaults;
        if (c.value)
            arguments[c.option] = c.value;
        else
            arguments.erase(c.option);
        const auto [status, output] = Generate(arguments);
        // A refusal means exit status 2 and a message that starts with the program's name.
        EXPECT_EQ(status, std::optional<int>(2)) << c.option << ": " << output;
        EXPECT_NE(output.find("generate_certificate: "), std::string::npos) << output;
    }
    Arguments noNames = defaults;
    noNames["DNS"] = "";
    // An empty DNS list and an IP list holding only a separator leave no alternative name, and
    // that run is expected to be refused.
    noNames["IP"] = " , ";
    EXPECT_EQ(Generate(noNames).first, std::optional<int>(2));
    // A repeated option, an unknown option and one without its leading dash each expect status 2.
    EXPECT_EQ(Generate(defaults, {"-CN=again"}).first, std::optional<int>(2));
    EXPECT_EQ(Generate(defaults, {"-extra=1"}).first, std::optional<int>(2));
    EXPECT_EQ(Generate(defaults, {"CN=plain"}).first, std::optional<int>(2));
    EXPECT_TRUE(std::filesystem::is_empty(certificates.Path()));
    EXPECT_TRUE(std::filesystem::is_empty(keys.Path()));
}

TEST(GenerateCertificate, TheServerAndOpen62541sClientAcceptWhatItMakes)
{
    TempDir pki;
    const std::string dir = pki.Path();
    // The trust folder must exist before the client certificate is copied into it.
    std::filesystem::create_directories(dir + "/trust");
    // Certificate and key are both written into the one folder that the server options point at.
    ASSERT_EQ(Generate(DefaultArguments(dir, dir)).first, std::optional<int>(0));
    ASSERT_TRUE(MakeCertificate(dir, "client", kTestClientUri));
    std::filesystem::copy_file(dir + "/client.der", dir + "/trust/client.der");
    ServerRun server;
    const std::string options = "allowanonimus = true\nderFile = " + dir + "/server_cert.der\npemFile = " + dir +
        "/server_key.pem\ntrustFolder = " + dir + "/trust\n";
    ASSERT_TRUE(server.Start(kEmulatedTable, options)) << server.Output();
    const ClientIdentity client{ReadWholeFile(dir + "/client.der"), ReadWholeFile(dir + "/client.key.pem")};
    // Connecting with the generated certificate as the expected server certificate shows that the
    // client accepts it and that the server accepts the trusted client.
    EXPECT_EQ(ConnectClient(server.Endpoint(), ReadWholeFile(dir + "/server_cert.der"), &client, nullptr, nullptr),
              UA_STATUSCODE_GOOD)
        << server.Output();
}
