/*
 * Builds configuration files of a chosen size from the table part of the sections fixture. Filler
 * text goes into a user's password or into the start options' trust folder, and the text is
 * scrambled and written as UTF-8. BothProgramsRead then loads the file with the configurator's
 * loader and the server's.
 */
#include "filled_configuration.h"

#include "configsections.h"
#include "configtext.h"
#include "csvimporter.h"
#include "item.h"
#include "loader.h"
#include "support/file_limit.h"

#include <QFile>

namespace {

std::wstring FixtureTable()
{
    std::wstring text;
    ReadConfigText(FIXTURES "/sections.cfg", text);
    // Keeps only the text before the INIFILE marker, so the fixture's table is all that is left.
    return text.substr(0, FindSectionMarker(text, L"INIFILE\n\n"));
}

std::wstring FilledText(std::size_t fillerBytes, FillerSection section)
{
    if (section == FillerSection::StartOptions) {
        std::wstring text = ReplaceStartOptions(FixtureTable(), {"4840", "warning", "true", "", "", ""});
        // Inserting at size() - 1 puts the filler just before the text's final character.
        text.insert(text.size() - 1, FillerText(fillerBytes)); // the trust folder ends the section
        return text;
    }
    std::wstring text = AppendUser(FixtureTable(), "filler", "");
    text.insert(text.size() - 1, FillerText(fillerBytes)); // before the password's ";"
    return text;
}

} // namespace

std::size_t WriteFilledConfiguration(const QString& path, std::size_t fillerBytes, FillerSection section)
{
    std::wstring text = FilledText(fillerBytes, section);
    ScrambleText(text);
    const std::string bytes = EncodeUtf8(text);
    // Written plainly: the writers' flush to disk would only slow the tests.
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    // Zero stands for any failure, whether the file did not open or the buffer was not written in
    // full.
    return written ? bytes.size() : 0;
}

bool BothProgramsRead(const QString& path)
{
    CTreeItemRoot configurator, server;
    // Because of &&, the server's loader runs only when the configurator's loader has taken the
    // file.
    return CCsvLoader(&configurator).Load(path.toStdString(), false) && CServerLoader(&server).Load(path.toStdString());
}
