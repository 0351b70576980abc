/*
 * Checks that open62541 log calls made through PlogLogger arrive as plog records. The suite sets
 * up plog with a capturing appender once and then installs the adaptor. Before each test, the
 * captured records are cleared and the maximum severity is reset to verbose. The tests pin the
 * record text "[category] - message", the mapping of levels to severities, filtering by plog's
 * maximum severity (which LogWrites is expected to agree with), the cut at 511 characters, and the
 * dropping of line ends that close a message.
 */
#include "logger.h"
#include "plogadaptor.h"

#include <gtest/gtest.h>
#include <plog/Init.h>
#include <plog/Log.h>

#include <string>
#include <vector>

namespace {

struct CapturedRecord {
    plog::Severity severity;
    std::string text;
};

// Keeps every record in arrival order, so tests index records by the order of their log calls.
class CaptureAppender : public plog::IAppender {
public:
    void write(const plog::Record& record) override
    {
        records.push_back({record.getSeverity(), record.getMessage()});
    }
    std::vector<CapturedRecord> records;
};

class PlogAdaptorTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A static local, so the appender plog::init holds on to outlives every test in the suite.
        static CaptureAppender appender;
        capture = &appender;
        plog::init(plog::verbose, capture);
        InstallPlogAdaptor();
    }
    void SetUp() override
    {
        capture->records.clear();
        // The logger is shared by all tests, and MaximumSeverityFiltersRecords lowers this limit
        // as far as none; without the reset, later tests would lose records.
        plog::get()->setMaxSeverity(plog::verbose);
    }
    static CaptureAppender* capture;
};

CaptureAppender* PlogAdaptorTest::capture = nullptr;

TEST_F(PlogAdaptorTest, EveryCategoryCarriesItsName)
{
    const char* const names[] = {"network", "channel", "session", "server",
                                 "client", "userland", "securitypolicy"};
    // Categories 0 to 6 are logged in the same order as names, so record i must carry names[i].
    for (int category = 0; category < 7; ++category)
        UA_LOG_INFO(&PlogLogger, static_cast<UA_LogCategory>(category), "value %d", 42);
    ASSERT_EQ(capture->records.size(), 7u);
    for (int category = 0; category < 7; ++category) {
        EXPECT_EQ(capture->records[category].text,
                  std::string("[") + names[category] + "] - value 42");
        EXPECT_EQ(capture->records[category].severity, plog::info);
    }
}

TEST_F(PlogAdaptorTest, LevelsMapToSeveritiesAndTraceIsDropped)
{
    UA_LOG_TRACE(&PlogLogger, UA_LOGCATEGORY_SERVER, "trace");
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_SERVER, "debug");
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "info");
    UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_SERVER, "warning");
    UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "error");
    UA_LOG_FATAL(&PlogLogger, UA_LOGCATEGORY_SERVER, "fatal");
    // Six calls but five expected records: trace produces none, and each other level maps to the
    // plog severity of the same rank.
    const std::vector<plog::Severity> expected = {plog::debug, plog::info, plog::warning,
                                                  plog::error, plog::fatal};
    ASSERT_EQ(capture->records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(capture->records[i].severity, expected[i]);
}

TEST_F(PlogAdaptorTest, MaximumSeverityFiltersRecords)
{
    plog::get()->setMaxSeverity(plog::info);
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "hidden");
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "shown");
    ASSERT_EQ(capture->records.size(), 1u);
    EXPECT_EQ(capture->records[0].text, "[userland] - shown");
    // LogWrites must answer as the filter just behaved: debug is below info and is refused.
    EXPECT_FALSE(LogWrites(UA_LOGLEVEL_DEBUG));
    EXPECT_TRUE(LogWrites(UA_LOGLEVEL_INFO));

    // With plog::none not even fatal passes, so the count stays at 1.
    plog::get()->setMaxSeverity(plog::none);
    UA_LOG_FATAL(&PlogLogger, UA_LOGCATEGORY_USERLAND, "hidden");
    EXPECT_EQ(capture->records.size(), 1u);
    EXPECT_FALSE(LogWrites(UA_LOGLEVEL_FATAL));
}

TEST_F(PlogAdaptorTest, LongMessageIsCutAt511Characters)
{
    const std::string message(600, 'x');
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "%s", message.c_str());
    ASSERT_EQ(capture->records.size(), 1u);
    const std::string& text = capture->records[0].text;
    // 511 is the 11-character prefix "[server] - " plus 500 of the 600 x's.
    ASSERT_EQ(text.size(), 511u);
    EXPECT_EQ(text.substr(0, 11), "[server] - ");
    EXPECT_EQ(text.substr(11), std::string(500, 'x'));
}

TEST_F(PlogAdaptorTest, LineEndsClosingAMessageAreDropped)
{
    // Only line ends at the very end go: "\r\n\n" is stripped entirely, an inner "\n" stays, and a
    // message of a lone "\n" leaves an empty text after the prefix.
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Session ID: %d\n", 7);
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "two\r\n\n");
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "first\nsecond");
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "\n");
    ASSERT_EQ(capture->records.size(), 4u);
    EXPECT_EQ(capture->records[0].text, "[userland] - Session ID: 7");
    EXPECT_EQ(capture->records[1].text, "[userland] - two");
    EXPECT_EQ(capture->records[2].text, "[userland] - first\nsecond");
    EXPECT_EQ(capture->records[3].text, "[userland] - ");
}

TEST_F(PlogAdaptorTest, LibraryCategoriesAboveSixAndUnknownOnesLog)
{
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_DISCOVERY, "m");
    // 42 is not a known category, so it is logged as "other"; discovery, a library category past
    // the seven above, keeps its own name.
    UA_LOG_INFO(&PlogLogger, static_cast<UA_LogCategory>(42), "m");
    ASSERT_EQ(capture->records.size(), 2u);
    EXPECT_EQ(capture->records[0].text, "[discovery] - m");
    EXPECT_EQ(capture->records[1].text, "[other] - m");
}

} // namespace
