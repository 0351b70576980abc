#pragma once

#include <locale>

// Global locale whose numbers use a decimal comma and a dot as thousands
// separator, as a German desktop has; restores the previous one on exit.
class ScopedCommaLocale
{
public:
    ScopedCommaLocale();
    ~ScopedCommaLocale();
    ScopedCommaLocale(ScopedCommaLocale const&) = delete;
    ScopedCommaLocale& operator=(ScopedCommaLocale const&) = delete;

    static std::locale Make();

private:
    std::locale m_previous;
};
