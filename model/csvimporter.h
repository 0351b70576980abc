#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "configtext.h"
#include "item.h"

class CChannelInfo;
class CDeviceInfo;
class CGroupInfo;
class CDATagInfo;
class CImportException;

// Reads the configuration table into a tree and writes a tree as the table.
// The row analysis is shared with the server's loader, which derives from this
// class to create its runtime nodes and to log what goes wrong.
class CCsvLoader
{
public:
    // Shown as a warning box by the configurator: (title, text), UTF-8.
    using WarningCallback = std::function<void(std::string const& title, std::string const& text)>;

    explicit CCsvLoader(CTreeItemRoot* root, WarningCallback warning = {});
    virtual ~CCsvLoader() = default;

    // Reads the plain (csvMode) or scrambled file. False when the file cannot
    // be read, is empty, holds bytes that are not UTF-8 (the plain form ends
    // before their line, the scrambled form reads them as U+FFFD) or any row
    // fails; rows read stay in the tree.
    bool Load(std::string const& path, bool csvMode);
    // Same for the file's bytes.
    bool LoadContent(std::string_view bytes, bool csvMode);
    bool Load(CsvTable const& rows);
    bool Analyse(CsvRow const& row);
    // Why the last load failed, for a person (UTF-8): the first refused row's
    // reason ("Строка 3: ошибка поля <2>."), or the file's; empty after a
    // load that succeeded.
    std::string const& FailureReason() const { return Reason; }
    // The last load failed before any channel row: the table is empty, or
    // its first refused row came before the first "CHANNEL" row.
    bool FailedBeforeChannelRow() const { return ReasonBeforeChannel; }

    // Writes the whole tree, plain (csvMode) or scrambled, replacing the file
    // only once everything was written; false for a file larger than the
    // readers take as well (WriteTableText, WriteConfigText).
    bool Export(std::string const& path, bool csvMode = true) const;
    bool Export(std::wostream& out) const;
    bool ExportChannel(std::wostream& out, CChannelInfo const* channel) const;
    bool ExportDevice(std::wostream& out, CDeviceInfo const* device) const;
    bool ExportGroup(std::wostream& out, CGroupInfo const* group) const;
    bool ExportDATag(std::wostream& out, CDATagInfo const* tag) const;

    static std::wstring GetArrStr(std::vector<std::wstring> const& table, int index);
    // Shortest of the 6-significant-digit form and a form that reads back exactly.
    static std::wstring FormatReal(double value, bool singlePrecision);

    CChannelInfo* Import_GetCurChannel() const { return CurChannel; }
    CDeviceInfo* Import_GetCurDevice() const { return CurDevice; }
    CGroupInfo* Import_GetCurGroup() const { return CurGroup; }
    CDATagInfo* Import_GetCurDATag() const { return CurDATag; }

    enum : std::uint8_t { SECTION_NONE = 0, SECTION_CHANNEL = 1, SECTION_GROUP = 2, SECTION_DEVICE = 3, SECTION_TAG = 4 };
    enum : std::uint8_t { STATE_OK = 1, STATE_ERROR = 2 };
    std::uint8_t GetSection() const { return Section; }
    std::uint8_t GetState() const { return State; }

protected:
    bool AnalyseChannel(CsvRow const& row, CChannelInfo* channel);
    bool AnalyseDevice(CsvRow const& row, CDeviceInfo* device);
    bool AnalyseGroup(CsvRow const& row, CGroupInfo* group);
    bool AnalyseDATag(CsvRow const& row, CDATagInfo* tag);

    // Node creation (the server makes its runtime nodes).
    virtual std::unique_ptr<CChannelInfo> NewChannel();
    virtual std::unique_ptr<CDeviceInfo> NewDevice();
    virtual std::unique_ptr<CGroupInfo> NewGroup();
    virtual std::unique_ptr<CDATagInfo> NewDATag();
    // Sets the tag's address from its configured text.
    virtual bool SetAddr(CDATagInfo& tag, std::wstring const& text);
    // Called with a row's name before it is set; may throw a row error.
    virtual void CheckName(CItem& parent, std::wstring const& name);

    // Reports: a row error (the row fails), a duplicate port or device (the
    // configurator shows its warning box), a misplaced and an unknown keyword.
    virtual void OnRowError(CImportException const& error);
    virtual void OnDuplicate(enItemType kind);
    virtual void OnMisplacedKeyword();
    virtual void OnUnknownKeyword(std::wstring const& keyword);

    std::uint64_t RowIndex = 0;

    // Reasons of refused rows that raise no row error, as the server logs them.
    static std::string MisplacedKeywordText(std::uint64_t row);
    static std::string UnknownKeywordText(std::uint64_t row, std::wstring const& keyword);
    static std::string DuplicateDeviceText(std::uint64_t row);

private:
    // Keeps the first reason of a load.
    void NoteFailure(std::string reason);
    void RowFailed(CImportException const& error);

    bool AnalyseKeyword(std::uint8_t keyword);
    bool AnalyseData(CsvRow const& row);
    template <class Node>
    bool AttachNode(CItem* parent, std::unique_ptr<Node> node, CsvRow const& row,
                    bool (CCsvLoader::*analyse)(CsvRow const&, Node*), Node*& current);
    void ForgetCurrentFrom(std::uint8_t section);
    // A name the published tree keeps for itself fails the row.
    bool AcceptsName(CItem const& node);

    void RequireFields(CsvRow const& row, std::size_t count) const;
    void Check(bool accepted, unsigned int field) const;

    CTreeItemRoot* Root;
    WarningCallback Warning;
    std::uint8_t Section = SECTION_NONE;
    std::uint8_t State = STATE_OK;
    std::string Reason;
    std::uint64_t ReasonRow = 0;
    bool ReasonBeforeChannel = false;
    CChannelInfo* CurChannel = nullptr;
    CDeviceInfo* CurDevice = nullptr;
    CGroupInfo* CurGroup = nullptr;
    CDATagInfo* CurDATag = nullptr;
};
