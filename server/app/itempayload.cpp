/*
 * Splits a payload text at ";" into fields and converts a single field on request into a number,
 * decoded text, a table entry, switch text or dotted IPv4 text. Every accessor refuses an index
 * past the end, so callers check the field count separately.
 */
#include "itempayload.h"

#include "configtext.h"

// "a;b;" gives the fields "a" and "b" because the loop ends when start reaches the size, "a;;b"
// keeps an empty middle field, and "" gives none.
CItemPayload::CItemPayload(const std::string& payload)
{
    size_t start = 0;
    while (start < payload.size()) {
        const size_t end = payload.find(';', start);
        if (end == std::string::npos) {
            m_Fields.push_back(payload.substr(start));
            break;
        }
        m_Fields.push_back(payload.substr(start, end - start));
        start = end + 1;
    }
    if (m_Fields.size() == 8 || m_Fields.size() == 20)
        m_Fields.emplace_back();
}

const std::string& CItemPayload::Field(size_t index) const
{
    // A static empty string, so the returned reference stays valid for a missing index.
    static const std::string missing;
    return index < m_Fields.size() ? m_Fields[index] : missing;
}

bool CItemPayload::Text(size_t index, std::wstring& text) const
{
    return index < m_Fields.size() && DecodeUtf8(m_Fields[index], text) == std::wstring::npos;
}

bool CItemPayload::Number(size_t index, int64_t& value) const
{
    if (index >= m_Fields.size())
        return false;
    const std::string& field = m_Fields[index];
    if (field.empty()) {
        value = 0;
        // An empty field reads as 0 only when it is the last field, as with the ninth field padded
        // onto an eight-field device; elsewhere an empty field fails.
        return index + 1 == m_Fields.size();
    }
    size_t pos = field.find_first_not_of(" \t");
    if (pos == std::string::npos)
        return false;
    const bool negative = field[pos] == '-';
    if (negative || field[pos] == '+')
        ++pos;
    // At most 18 digits keeps magnitude * 10 within int64_t. Only leading blanks are skipped, so a
    // trailing blank fails the digit loop.
    if (pos == field.size() || field.size() - pos > 18)
        return false;
    int64_t magnitude = 0;
    for (; pos < field.size(); ++pos) {
        if (field[pos] < '0' || field[pos] > '9')
            return false;
        magnitude = magnitude * 10 + (field[pos] - '0');
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

bool CItemPayload::TableText(size_t index, const WTextTable& table, std::wstring& text) const
{
    int64_t value = 0;
    if (!Number(index, value) || value < 0 || static_cast<uint64_t>(value) >= table.size())
        return false;
    text = table[static_cast<size_t>(value)];
    return true;
}

bool CItemPayload::FlagText(size_t index, const WTextTable& table, std::wstring& text) const
{
    int64_t value = 0;
    if (!Number(index, value))
        return false;
    // The table must hold at least two entries: 5 gives table[1] and 0 gives table[0].
    text = table[value != 0 ? 1 : 0];
    return true;
}

bool CItemPayload::IpText(size_t index, std::wstring& text) const
{
    int64_t value = 0;
    if (!Number(index, value) || value < 0 || value > 0xFFFFFFFFLL)
        return false;
    text.clear();
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0)
            text += L'.';
        text += std::to_wstring((value >> (8 * octet)) & 0xFF);
    }
    return true;
}
