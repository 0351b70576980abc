#pragma once

#include <string>

#include "enumtables.h"
#include "rangevalidate.h"

// Helpers of the settings adapters: each reads the text once and stores the
// value that was checked.

// Stores the position of the text in the table.
template <class Field>
bool SetFromTable(WTextTable const& table, std::wstring const& text, Field& field)
{
    int index = FindTableIndex(table, text);
    if (index < 0)
        return false;
    field = static_cast<Field>(index);
    return true;
}

// Stores an integer read from the text when it lies in minimum..maximum.
template <class Field>
bool SetInRange(std::wstring const& text, int minimum, int maximum, Field& field)
{
    int value = 0;
    if (!RangeValidate::Read_Range_t<int>(text, minimum, maximum, value))
        return false;
    field = static_cast<Field>(value);
    return true;
}

inline bool IsTableText(WTextTable const& table, std::wstring const& text)
{
    return FindTableIndex(table, text) >= 0;
}
