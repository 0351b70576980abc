// Arbitrary bytes as a configuration file in both forms: the table reader,
// the writer over whatever was read, and the section operations must neither
// crash nor lose what they read.

#include "configsections.h"
#include "configtext.h"
#include "csvimporter.h"
#include "item.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::wstring ExportText(CTreeItemRoot& root)
{
    std::wostringstream out;
    if (!CCsvLoader(&root).Export(out))
        std::abort();
    return out.str();
}

void CheckTable(std::string_view bytes, bool csvMode)
{
    CTreeItemRoot root;
    CCsvLoader(&root).LoadContent(bytes, csvMode);
    // Whatever was read writes out and reads back to the same table.
    std::wstring first = ExportText(root);
    CTreeItemRoot again;
    CCsvLoader reader(&again);
    if (!first.empty() && !reader.Load(SplitTable(first, SplitMode::Plain)))
        std::abort();
    if (ExportText(again) != first)
        std::abort();
}

void CheckSections(std::string_view bytes)
{
    std::wstring text;
    DecodeUtf8(bytes, text);
    std::wstring users = UsersTextOf(text);
    SplitUsersText(EncodeUtf8(users));
    StartOptions options{"4840", "info", "true", "a", "b", "c"};
    std::wstring replaced = ReplaceStartOptions(text, options);
    if (UsersTextOf(replaced) != users && FindSectionMarker(text, L"INIFILE\n\n") == std::wstring::npos)
        std::abort();
    std::wstring added = AppendUser(replaced, "u", "p");
    RemoveUser(added, "u");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    CheckTable(bytes, true);
    CheckTable(bytes, false);
    CheckSections(bytes);
    return 0;
}
