#pragma once

#include <plog/Severity.h>

#include <cstdint>
#include <string>

#include "configsections.h"
#include "configtext.h"

// Takes the start options and the users text from the unscrambled text of a
// configuration file (its table rows are passed over); a missing key gives "".
// Returns 0 or the parser's negative error code.
int ParseStartOptions(const std::string& plainText, StartOptions& options, std::string& users);

// Reads the configuration file and parses its unscrambled text in memory.
// Returns 0, -3 when the file cannot be read or decoded, or the parser's code.
int ReadStartOptions(const std::string& configPath, StartOptions& options, std::string& users);

// TCP port of the "port" option: a decimal number read from the start of the
// text (leading blanks skipped) used only when in 1..65535; else 4840.
uint16_t PortFromOption(const std::string& text);

// Log severity of the "log" option: "none" to "verbose" exactly; else info.
plog::Severity SeverityFromOption(const std::string& text);

// Anonymous sessions are allowed by the exact text "true" and, as in a file
// written before the option existed, by a missing or empty one; any other
// text refuses them.
bool AnonymousFromOption(const std::string& text);
