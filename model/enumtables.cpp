/*
 * Defines the display texts of the enumerated settings, in the order of their enum values, and the
 * lookups between a text and its position. A stored setting holds a position; import finds it with
 * FindTableIndex, display turns it back with TableTextUTF8.
 */
#include "enumtables.h"

#include "dataconversion.h"
#include "modbustypes.h"

const WTextTable g_wszModbusRegType = {
    L"Входное состояние",
    L"Выходное состояние",
    L"Входной регистр",
    L"Выходной регистр",
};

const WTextTable g_wszModbusValType = {
    L"Вещ32", L"Вещ64", L"Цел16", L"Цел32", L"Цел16(знак)", L"Цел32(знак)",
    L"Младший байт", L"Старший байт",
    L"Бит0", L"Бит1", L"Бит2", L"Бит3", L"Бит4", L"Бит5", L"Бит6", L"Бит7",
    L"Бит8", L"Бит9", L"Бит10", L"Бит11", L"Бит12", L"Бит13", L"Бит14", L"Бит15",
};

// Indexed by register count: entries 0 and 3 hold a single empty text, 1 holds two orders, 2 and 4
// hold four each; a two-register value type therefore offers four byte orders.
const std::vector<WTextTable> g_wszByteOrder = {
    {L""},
    {L"AB", L"BA"},
    {L"AB CD", L"CD AB", L"BA DC", L"DC BA"},
    {L""},
    {L"AB CD EF GH", L"GH EF CD AB", L"BA DC FE HG", L"HG FE DC BA"},
};

const WTextTable g_wszTransformType = {L"Нет", L"Линейная шкала", L"Множитель"};

const WTextTable g_wszEmulType = {L"Константа", L"Случайное число", L"Синусоида"};

const WTextTable g_wszYesNo = {L"Нет", L"Да"};

const char g_cCSV[] = ";";

int FindTableIndex(WTextTable const& table, std::wstring const& text)
{
    // Linear search; if a text appeared twice, its first position would win.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == text)
            return static_cast<int>(i);
    return -1;
}

std::string TableTextUTF8(WTextTable const& table, long long index)
{
    // Negative or too large positions yield an empty string instead of an exception.
    if (index < 0 || index >= static_cast<long long>(table.size()))
        return {};
    return DataConversion::wstringtoUTF8(table[static_cast<size_t>(index)]);
}

WTextTable const& ByteOrderTable(int valType)
{
    // Relies on GetRegsCount returning 0 to 4, the indices the list above has.
    return g_wszByteOrder[static_cast<size_t>(ModbusTypes::GetRegsCount(static_cast<en_ModbusValType>(valType)))];
}
