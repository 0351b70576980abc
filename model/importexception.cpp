/*
 * Builds the messages of the import errors for one table row. Each constructor formats its text
 * once with a helper and hands it to CImportException, which stores it together with the row
 * number; the subclasses keep their own field or count numbers for handlers.
 */
#include "importexception.h"

#include <locale>
#include <sstream>

namespace {

// Numbers in messages never take the user's grouping.
std::ostringstream MessageStream()
{
    // The classic locale prints row 1234 as 1234, with no grouping separator inserted by the
    // user's locale.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

std::string FieldMessage(unsigned int row, unsigned int field, char const* text)
{
    std::ostringstream out = MessageStream();
    out << "Строка " << row << ": ошибка поля <" << field << ">";
    // Without text the message ends at the field number; with text it gains a dash and that text.
    if (text)
        out << " - " << text;
    out << ".";
    return out.str();
}

std::string CountMessage(unsigned int row, unsigned int realCount, unsigned int expectedCount)
{
    std::ostringstream out = MessageStream();
    out << "Строка " << row << ": несоответствие количества полей: реальное <" << realCount
        << "> ожидаемое <" << expectedCount << ">.";
    return out.str();
}

std::string NameMessage(unsigned int row, unsigned int field, std::string const& name)
{
    std::ostringstream out = MessageStream();
    out << "Строка " << row << ": ошибка поля <" << field << "> -  ошибка дублирования имени " << name
        << ".";
    return out.str();
}

} // namespace

CFileldException::CFileldException(unsigned int row, unsigned int field)
    : CImportException(row, FieldMessage(row, field, nullptr)), m_field(field)
{
}

// A null text is turned into an empty one, so this form still writes the dash, unlike the
// two-argument form.
CFileldException::CFileldException(unsigned int row, unsigned int field, char const* text)
    : CImportException(row, FieldMessage(row, field, text ? text : "")), m_field(field)
{
}

CFileldCountException::CFileldCountException(unsigned int row, unsigned int realCount,
                                             unsigned int expectedCount)
    : CImportException(row, CountMessage(row, realCount, expectedCount)),
      m_realCount(realCount), m_expectedCount(expectedCount)
{
}

// The name goes into the message as given, so it should already be UTF-8.
CNameDubleException::CNameDubleException(unsigned int row, unsigned int field, std::string name)
    : CImportException(row, NameMessage(row, field, name)), m_field(field)
{
}
