#pragma once

#include "log_capture.h"

#include <algorithm>
#include <string>

// How many captured log lines equal text.
inline size_t CountLines(const LogCapture& log, const std::string& text)
{
    return static_cast<size_t>(std::count_if(log.lines.begin(), log.lines.end(),
                                             [&](const LogCapture::Line& line) { return line.text == text; }));
}
