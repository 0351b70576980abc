#pragma once

#include "enumtables.h"

#include <cstdint>
#include <string>
#include <vector>

// The fields of an addNode or editNode payload: UTF-8 texts separated by
// ";"; numbers travel as decimal text.
class CItemPayload {
public:
    // Cuts at every ";" (no field after a final ";"); eight fields get an
    // empty ninth, the MaxFragmentation a sender may leave out, and twenty
    // an empty twenty-first, a tag's emulation setting, which a random
    // number leaves empty after a final ";".
    explicit CItemPayload(const std::string& payload);

    // Every accessor takes any index: a field the payload does not have
    // reads as an empty text and is no valid setting.
    size_t size() const { return m_Fields.size(); }
    const std::string& Field(size_t index) const;
    // The field decoded from UTF-8; false when it is missing or not valid UTF-8.
    bool Text(size_t index, std::wstring& text) const;
    // The whole field as a decimal number after any blanks, with an
    // optional sign; nothing may follow the digits. An empty field of the
    // device's last position reads 0.
    bool Number(size_t index, int64_t& value) const;
    // The display text that the field's number indexes in a table; the
    // model's Set_ operations take the setting in this form.
    bool TableText(size_t index, const WTextTable& table, std::wstring& text) const;
    // A switch: any number but 0 is on. The table's second text for on,
    // its first for off.
    bool FlagText(size_t index, const WTextTable& table, std::wstring& text) const;
    // Dotted IPv4 text of the field's 32-bit number (first octet lowest).
    bool IpText(size_t index, std::wstring& text) const;

private:
    std::vector<std::string> m_Fields;
};
