/*
 * Reads the start options and the users text from a configuration file. ReadStartOptions decodes
 * the file and hands its UTF-8 text to ParseStartOptions. ParseStartOptions fills each field
 * listed in kStartOptionKeys from the "options" section and takes the users text. The FromOption
 * helpers turn option texts into a port, a log severity and the anonymous-session switch. Every
 * intermediate copy that holds the users text is wiped after use.
 */
#include "startoptions.h"

// Narrow UTF-8 only; this unit holds the parser's template code.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cctype>
#include <cstring>

#include "configtext.h"

namespace {

std::string IniValue(const CSimpleIniA& ini, const char* section, const char* key)
{
    const char* value = ini.GetValue(section, key, "");
    return value ? value : "";
}

// The users text, overwritten in the parser's own copy of the file before
// the parser frees it.
std::string TakeUsers(CSimpleIniA& ini)
{
    const char* value = ini.GetValue("users", "users", nullptr);
    if (value == nullptr)
        return std::string();
    std::string users(value);
    WipeBytes(const_cast<char*>(value), users.size());
    return users;
}

} // namespace

int ParseStartOptions(const std::string& plainText, StartOptions& options, std::string& users)
{
    CSimpleIniA ini(/*isUtf8*/ true, /*multiKey*/ false, /*multiLine*/ false);
    const SI_Error rc = ini.LoadData(plainText.data(), plainText.size());
    if (rc < 0)
        return rc;
    // A missing key reads as the "" default, so every listed field is overwritten, with empty text
    // if need be.
    for (const StartOptionKey& key : kStartOptionKeys)
        options.*key.field = IniValue(ini, "options", key.name);
    users = TakeUsers(ini);
    return 0;
}

int ReadStartOptions(const std::string& configPath, StartOptions& options, std::string& users)
{
    constexpr int kCannotRead = -3;
    std::wstring text;
    if (ReadConfigText(configPath, text) != SectionResult::Ok)
        return kCannotRead;
    std::string plainText = EncodeUtf8(text);
    // The wide text and its UTF-8 copy both hold the users text, so each is wiped as soon as it is
    // no longer needed.
    WipeSecret(text);
    const int rc = ParseStartOptions(plainText, options, users);
    WipeSecret(plainText);
    return rc;
}

uint16_t PortFromOption(const std::string& text)
{
    constexpr uint16_t kDefaultPort = 4840;
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    unsigned long value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        // Overflow is caught digit by digit: "70000" passes 65535 at its fifth digit and gives
        // 4840, "80x" stops at x and gives 80, and "0" or "" give 4840.
        value = value * 10 + static_cast<unsigned long>(text[pos] - '0');
        if (value > 65535)
            return kDefaultPort;
    }
    return value >= 1 ? static_cast<uint16_t>(value) : kDefaultPort;
}

plog::Severity SeverityFromOption(const std::string& text)
{
    static const char* const kNames[] = {"none", "fatal", "error", "warning", "info", "debug", "verbose"};
    for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
        if (text == kNames[i])
            return static_cast<plog::Severity>(i);
    return plog::info;
}

bool AnonymousFromOption(const std::string& text)
{
    return text.empty() || text == "true";
}
