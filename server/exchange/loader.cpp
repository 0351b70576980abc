/*
 * Builds the server's runtime tree from a configuration file and logs how it went. Load reads the
 * file's bytes, decodes them as UTF-8, passes the text through ScrambleText and splits it into a
 * table. It then hands the table to CCsvLoader::Load, which creates nodes through the New*
 * factories here, so the tree holds runtime channels, devices, groups and tags. The On* hooks and
 * CheckName log or raise the rows it refuses. The read time and the build time are logged
 * separately.
 */
#include "loader.h"

#include <chrono>

#include "channel.h"
#include "configtext.h"
#include "dataconversion.h"
#include "datag.h"
#include "device.h"
#include "group.h"
#include "importexception.h"
#include "logger.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The stored file's table: read, decoded and unscrambled. False, with the
// reason, when the file cannot be read or is not UTF-8.
bool ReadTable(const std::string& path, CsvTable& table, std::string& reason)
{
    std::string bytes;
    if (ReadFileBytes(path, bytes, reason) != ReadResult::Ok)
        return false;
    std::wstring text;
    // DecodeUtf8 answers npos on success, so any other value is a decoding failure.
    if (DecodeUtf8(bytes, text) != std::wstring::npos) {
        reason = "UTF-8 decoding error";
        return false;
    }
    ScrambleText(text);
    table = SplitTable(text, SplitMode::Scrambled);
    return true;
}

} // namespace

CServerLoader::CServerLoader(CTreeItemRoot* root) : CCsvLoader(root)
{
}

bool CServerLoader::Load(const std::string& path)
{
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CCsvLoader::Load %s ", path.c_str());
    auto start = Clock::now();
    CsvTable table;
    std::string reason;
    // The read time is logged even when the read failed.
    const bool read = ReadTable(path, table, reason);
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "File read time (seconds): %.6f", SecondsSince(start));

    start = Clock::now();
    // The short-circuit skips the base load when the file could not be read.
    const bool loaded = read && CCsvLoader::Load(table);
    if (loaded) {
        UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CCsvLoader::Load %s succeeded ", path.c_str());
    } else {
        // A failed read keeps the reason ReadTable gave; a failed load takes its reason from the
        // base loader's state.
        if (read)
            reason = FailedBeforeChannelRow() ? "no channel row" : FailureReason();
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CCsvLoader::Load %s failed: %s", path.c_str(),
                     reason.c_str());
    }
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "Analise information and build tree time (seconds): %.6f",
                SecondsSince(start));
    return loaded;
}

std::unique_ptr<CChannelInfo> CServerLoader::NewChannel()
{
    return std::make_unique<CChannel>(nullptr);
}

std::unique_ptr<CDeviceInfo> CServerLoader::NewDevice()
{
    return std::make_unique<CDevice>(nullptr);
}

std::unique_ptr<CGroupInfo> CServerLoader::NewGroup()
{
    return std::make_unique<CGroup>(nullptr);
}

std::unique_ptr<CDATagInfo> CServerLoader::NewDATag()
{
    return std::make_unique<CDATag>(nullptr);
}

bool CServerLoader::SetAddr(CDATagInfo& tag, const std::wstring& text)
{
    // The base loader passes the tag as CDATagInfo; a tag that is not a CDATag makes the address
    // count as refused.
    auto* runtime = dynamic_cast<CDATag*>(&tag);
    return runtime != nullptr && runtime->Set_ConfiguredAddr(text);
}

void CServerLoader::CheckName(CItem& parent, const std::wstring& name)
{
    // Empty names are never checked, so several unnamed siblings are accepted.
    if (!name.empty() && parent.FindChildByName(name.c_str()) != nullptr)
        throw CNameDubleException(static_cast<unsigned int>(RowIndex), 1, DataConversion::wstringtoUTF8(name));
}

void CServerLoader::OnRowError(const CImportException& error)
{
    UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s", error.what());
}

void CServerLoader::OnDuplicate(enItemType kind)
{
    // Duplicates of any other kind are not logged here.
    if (kind == ITEM_DEVICE)
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s", DuplicateDeviceText(RowIndex).c_str());
}

void CServerLoader::OnMisplacedKeyword()
{
    UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s", MisplacedKeywordText(RowIndex).c_str());
}

void CServerLoader::OnUnknownKeyword(const std::wstring& keyword)
{
    UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s", UnknownKeywordText(RowIndex, keyword).c_str());
}
