/*
 * Builds a global locale with a decimal comma and dot grouping, for tests showing that number
 * reading ignores the global locale. When MODEL_TESTS_COMMA_LOCALE is set, a gtest environment
 * registered during static initialisation installs this locale for the whole run.
 */
#include "comma_locale.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

template <class Char>
class CommaNumpunct : public std::numpunct<Char>
{
protected:
    Char do_decimal_point() const override { return Char(','); }
    Char do_thousands_sep() const override { return Char('.'); }
    std::string do_grouping() const override { return "\3"; }
};

// Installs the comma locale for the whole run when MODEL_TESTS_COMMA_LOCALE is set.
class CommaLocaleEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { std::locale::global(ScopedCommaLocale::Make()); }
};

// The lambda runs during static initialisation, before gtest starts the tests, so the environment
// is added in time.
const bool registered = [] {
    if (std::getenv("MODEL_TESTS_COMMA_LOCALE"))
        ::testing::AddGlobalTestEnvironment(new CommaLocaleEnvironment);
    return true;
}();

} // namespace

std::locale ScopedCommaLocale::Make()
{
    try {
        return std::locale("de_DE.UTF-8");
    } catch (std::runtime_error const&) {
        // Not installed: build the same number format by hand.
    }
    // Each std::locale built here takes ownership of its new facet, one for narrow streams and one
    // for wide streams.
    std::locale narrow(std::locale::classic(), new CommaNumpunct<char>);
    return std::locale(narrow, new CommaNumpunct<wchar_t>);
}

ScopedCommaLocale::ScopedCommaLocale() : m_previous(std::locale::global(Make())) {}

ScopedCommaLocale::~ScopedCommaLocale()
{
    std::locale::global(m_previous);
}
