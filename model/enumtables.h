#pragma once

#include <string>
#include <vector>

using WTextTable = std::vector<std::wstring>;

// Display texts of the enumerated settings; a setting stores the position of its text.
extern const WTextTable g_wszModbusRegType;               // by en_ModbusRegType
extern const WTextTable g_wszModbusValType;               // by en_ModbusValType, 0 to 23
extern const std::vector<WTextTable> g_wszByteOrder;      // by register count, then byte order
extern const WTextTable g_wszTransformType;               // by en_TransformType
extern const WTextTable g_wszEmulType;                    // by en_EmulType
extern const WTextTable g_wszYesNo;                       // false, true

// Field separator of the configuration table.
extern const char g_cCSV[];

// Position of the first entry equal to the text, or -1.
int FindTableIndex(WTextTable const& table, std::wstring const& text);
// UTF-8 form of the entry at the position; empty outside the table.
std::string TableTextUTF8(WTextTable const& table, long long index);
// Byte-order list of a value type (by ModbusTypes::GetRegsCount).
WTextTable const& ByteOrderTable(int valType);
