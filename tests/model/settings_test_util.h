#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "item.h"

// One text given to a Set_ operation and whether it must be accepted.
struct SetCase {
    const wchar_t* text;
    bool accepted;
};

// Runs each case through `set`; a refused text must leave `value` as it was.
template <class Value>
void ExpectSetCases(std::initializer_list<SetCase> cases, std::function<bool(std::wstring const&)> const& set,
                    Value const& value)
{
    for (auto const& c : cases) {
        Value before = value;
        bool result = set(c.text);
        EXPECT_EQ(result, c.accepted) << testing::PrintToString(std::wstring(c.text));
        if (!result) {
            EXPECT_EQ(value, before) << testing::PrintToString(std::wstring(c.text));
        }
    }
}

inline std::string RowValue(StrProps const& rows, std::string const& label)
{
    for (auto const& row : rows)
        if (row.first == label)
            return row.second;
    ADD_FAILURE() << "no row " << label;
    return {};
}
