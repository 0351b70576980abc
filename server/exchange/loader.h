#pragma once

#include <string>

#include "csvimporter.h"
#include "global.h"

// The server's configuration loader: reads the scrambled configuration file
// into runtime channels, devices, groups and tags, logging every refused row
// and the time taken.
class CServerLoader : public CCsvLoader
{
public:
    explicit CServerLoader(CTreeItemRoot* root = &gGlobal.Root);

    // True when the table is not empty and every row was accepted. Nodes of
    // accepted rows stay in the tree also when the load fails.
    bool Load(const std::string& path);

protected:
    std::unique_ptr<CChannelInfo> NewChannel() override;
    std::unique_ptr<CDeviceInfo> NewDevice() override;
    std::unique_ptr<CGroupInfo> NewGroup() override;
    std::unique_ptr<CDATagInfo> NewDATag() override;
    // The runtime tag keeps the protocol address, the configured one less one.
    bool SetAddr(CDATagInfo& tag, const std::wstring& text) override;
    // A name that a sibling already has is a row error.
    void CheckName(CItem& parent, const std::wstring& name) override;
    void OnRowError(const CImportException& error) override;
    void OnDuplicate(enItemType kind) override;
    void OnMisplacedKeyword() override;
    void OnUnknownKeyword(const std::wstring& keyword) override;
};
