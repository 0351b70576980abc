#pragma once

#include <exception>
#include <string>

// Errors of one configuration table row. They derive privately from
// std::exception: a handler catches them as CImportException, never as a
// standard exception. Each carries its finished (UTF-8, Russian) message.
class CImportException : private std::exception {
public:
    CImportException(CImportException const& other) = default;
    ~CImportException() override = default;

    const char* what() const noexcept override { return m_message.c_str(); }
    unsigned int Row() const { return m_row; }

protected:
    CImportException(unsigned int row, std::string message)
        : m_message(std::move(message)), m_row(row) {}

private:
    std::string m_message;
    unsigned int m_row;
};

// A field whose text its setting refused.
class CFileldException : public CImportException {
public:
    CFileldException(unsigned int row, unsigned int field);
    CFileldException(unsigned int row, unsigned int field, char const* text);

    unsigned int Field() const { return m_field; }

private:
    unsigned int m_field;
};

// A row with fewer value fields than its record needs.
class CFileldCountException : public CImportException {
public:
    CFileldCountException(unsigned int row, unsigned int realCount, unsigned int expectedCount);

    unsigned int RealCount() const { return m_realCount; }
    unsigned int ExpectedCount() const { return m_expectedCount; }

private:
    unsigned int m_realCount;
    unsigned int m_expectedCount;
};

// A name that a sibling already has (raised by the server's loader).
class CNameDubleException : public CImportException {
public:
    CNameDubleException(unsigned int row, unsigned int field, std::string name);

    unsigned int Field() const { return m_field; }

private:
    unsigned int m_field;
};
