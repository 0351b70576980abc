/*
 * Tests the parsing of the server's start options. These are the port text (4840 when unusable),
 * the log-level name, the anonymous flag, and the INIFILE and USERS sections that follow the table
 * rows. ParseStartOptions fills a StartOptions and a users string from text and returns 0 on
 * success. ReadStartOptions does the same from a file whose text is scrambled.
 */
#include "configtext.h"
#include "startoptions.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Table rows alone, with no INIFILE or USERS section; parsing them must succeed and leave every
// option empty.
const char kTableRows[] =
    "COM1;0;0;500;3;0;1;9600;8;1;0;0;0;0\n"
    "COM1.PLC;1;Нет;Да;125;2000;0\n";

TEST(StartOptions, PortText)
{
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {{"", 4840},        {"0", 4840},    {"65536", 4840}, {"abc", 4840},
                 {"502", 502},      {"  8080x", 8080}, {"65535", 65535}, {"1", 1},
                 {"99999999999999999999", 4840}, {"-5", 4840}};
    for (const auto& c : cases)
        EXPECT_EQ(PortFromOption(c.text), c.port) << '"' << c.text << '"';
}

TEST(StartOptions, LogLevelText)
{
    const struct {
        const char* text;
        plog::Severity severity;
    } cases[] = {{"none", plog::none},       {"fatal", plog::fatal}, {"error", plog::error},
                 {"warning", plog::warning}, {"info", plog::info},   {"debug", plog::debug},
                 {"verbose", plog::verbose}, {"", plog::info},       {"INFO", plog::info},
                 {"Debug", plog::info}};
    for (const auto& c : cases)
        EXPECT_EQ(SeverityFromOption(c.text), c.severity) << '"' << c.text << '"';
}

TEST(StartOptions, AnonymousOnlyByExactTrueOrNoOption)
{
    EXPECT_TRUE(AnonymousFromOption("true"));
    EXPECT_TRUE(AnonymousFromOption(""));
    // Both exact "true" and an absent option allow anonymous sessions; a trailing space or another
    // capitalisation refuses them.
    for (const char* text : {"false", "FALSE", "no", "True", "true "})
        EXPECT_FALSE(AnonymousFromOption(text)) << '"' << text << '"';
}

TEST(StartOptions, SectionsAfterTheTableRows)
{
    // The users value is kept whole after "users = ", later '=' signs and spaces included.
    const std::string text = std::string(kTableRows) +
        "INIFILE\n\n[options]\nport = 4855\nlog = debug\nallowanonimus = false\n"
        "derFile = /etc/srv/cert.der\npemFile = /etc/srv/key.pem\ntrustFolder = /etc/srv/trust\n"
        "USERS\n\n[users]\nusers = alice;s3cr=t;bob;x y;";
    StartOptions options;
    std::string users;
    ASSERT_EQ(ParseStartOptions(text, options, users), 0);
    EXPECT_EQ(options.port, "4855");
    EXPECT_EQ(options.log, "debug");
    EXPECT_EQ(options.allowAnonymous, "false");
    EXPECT_EQ(options.derFile, "/etc/srv/cert.der");
    EXPECT_EQ(options.pemFile, "/etc/srv/key.pem");
    EXPECT_EQ(options.trustFolder, "/etc/srv/trust");
    EXPECT_EQ(users, "alice;s3cr=t;bob;x y;");
}

TEST(StartOptions, SectionNamesAndKeysIgnoreCaseAndEmptyValuesStayEmpty)
{
    // Upper-case section names and keys are accepted, and "derFile = " keeps an empty value rather
    // than failing.
    const std::string text = "INIFILE\n\n[OPTIONS]\nPORT = 502\nderFile = \npemFile = \n";
    StartOptions options;
    std::string users;
    ASSERT_EQ(ParseStartOptions(text, options, users), 0);
    EXPECT_EQ(options.port, "502");
    EXPECT_EQ(options.derFile, "");
    EXPECT_EQ(options.log, "");
    EXPECT_EQ(users, "");
}

TEST(StartOptions, TableWithoutSections)
{
    StartOptions options;
    std::string users;
    ASSERT_EQ(ParseStartOptions(kTableRows, options, users), 0);
    EXPECT_EQ(options.port, "");
    EXPECT_EQ(options.allowAnonymous, "");
    EXPECT_EQ(users, "");
}

TEST(StartOptions, ReadFromScrambledFileWithoutWritingACopy)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string path = dir.Path() + "/plant.cfg";
    std::wstring text;
    DecodeUtf8(std::string(kTableRows) + "INIFILE\n\n[options]\nport = 4900\n"
               "USERS\n\n[users]\nusers = u;p;", text);
    // The file holds the scrambled text, so ReadStartOptions must unscramble it before parsing.
    ScrambleText(text);
    {
        std::ofstream file(path, std::ios::binary);
        file << EncodeUtf8(text);
    }
    StartOptions options;
    std::string users;
    EXPECT_EQ(ReadStartOptions(path, options, users), 0);
    EXPECT_EQ(options.port, "4900");
    EXPECT_EQ(users, "u;p;");
    // Reading must leave no copy named after the path plus "tmp".
    std::ifstream copy(path + "tmp");
    EXPECT_FALSE(copy.good());

    // A missing file gives -3.
    EXPECT_EQ(ReadStartOptions(dir.Path() + "/missing.cfg", options, users), -3);
}

} // namespace
