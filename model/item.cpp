/*
 * Builds the configuration tree of channel, device, group and tag nodes. Each CItem owns its
 * children in a map keyed by name and deletes them with itself; the key is kept equal to the
 * child's m_Name, which is why renaming goes through Rename and ApplyName. Copy and NewItem create
 * nodes by kind, checking that a source has the same kind. CItemData gives the settings adapters
 * shared name validation and renaming.
 */
#include "item.h"

#include <algorithm>
#include <memory>

#include "channeldata.h"
#include "configtext.h"
#include "dataconversion.h"
#include "datagdata.h"
#include "devicedata.h"
#include "groupdata.h"

CItem::CItem() = default;

// Only name and kind are copied; the new item has no parent and no children.
CItem::CItem(CItem const* source)
{
    if (source) {
        m_Name = source->m_Name;
        m_ItemType = source->m_ItemType;
    }
}

CItem::~CItem()
{
    DeleteAllChildren();
}

CItem* CItem::FindChildByName(char const* name) const
{
    // Null and empty names find nothing instead of looking up an empty key.
    if (!name || !*name)
        return nullptr;
    auto it = m_Children.find(name);
    return it == m_Children.end() ? nullptr : it->second;
}

CItem* CItem::FindChildByName(wchar_t const* name) const
{
    if (!name || !*name)
        return nullptr;
    return FindChildByName(DataConversion::wstringtoUTF8(name).c_str());
}

CItem* CItem::CreateNode(enItemType kind, CItem const* source) const
{
    return NewItem(kind, source);
}

CItem* CItem::Copy(bool& ok) const
{
    // ok is only ever set to false here, so callers have to start it at true.
    std::unique_ptr<CItem> copy(CreateNode(m_ItemType, this));
    if (!copy) {
        ok = false;
        return nullptr;
    }
    // A copied channel is moved on to its following settings, while devices, groups and tags keep
    // their source's settings.
    if (copy->m_ItemType == ITEM_CHANNEL)
        copy->MakeNextSettings();
    for (auto const& entry : m_Children) {
        std::unique_ptr<CItem> child(entry.second->Copy(ok));
        // The partial copy, with the children already appended, is deleted by its unique_ptr on
        // this path.
        if (!child)
            return nullptr;
        // A refused append returns the copy built so far with ok false; the refused child is
        // deleted by its unique_ptr.
        if (!copy->AppendChild(child.get())) {
            ok = false;
            return copy.release();
        }
        // Released only after a successful append, because the new parent then owns the child.
        child.release();
    }
    return copy.release();
}

bool CItem::AssignSettings(CItem const&)
{
    return false;
}

bool CItem::MakeNextSettings()
{
    return false;
}

bool CItem::HasChildDublicate(CItem const* item, CItem const* excluded) const
{
    if (!item)
        return false;
    // With no excluded node the item skips itself, so an item already among the children does not
    // count as its own duplicate.
    CItem const* skipped = excluded ? excluded : item;
    for (auto const& entry : m_Children)
        if (entry.second != skipped && item->IsDublicate(entry.second))
            return true;
    return false;
}

namespace {

template <class Node>
CItem* NewNode(CItem const* source)
{
    if (!source)
        return new Node(nullptr);
    auto const* typed = dynamic_cast<Node const*>(source);
    // A source that is not of the node's class yields null instead of a node with missing
    // settings.
    return typed ? new Node(typed) : nullptr;
}

} // namespace

CItem* CItem::NewItem(enItemType kind, CItem const* source)
{
    // A kind mismatch is refused before the switch; ITEM_ROOT and unknown kinds fall to the
    // default and yield null too.
    if (source && source->m_ItemType != kind)
        return nullptr;
    switch (kind) {
    case ITEM_CHANNEL: return NewNode<CChannelInfo>(source);
    case ITEM_DEVICE: return NewNode<CDeviceInfo>(source);
    case ITEM_GROUP: return NewNode<CGroupInfo>(source);
    case ITEM_TAG: return NewNode<CDATagInfo>(source);
    default: return nullptr;
    }
}

namespace {

// Separators of the stored table and of full names, and control characters
// (C0, DEL and C1).
bool IsRefusedInNames(wchar_t character)
{
    // A dot would split a full name built by GetFullName, a semicolon a field of the stored table.
    return character == L'.' || character == L';' || character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

} // namespace

bool CItem::IsValidName(std::string const& name)
{
    std::wstring characters;
    // A name that DecodeUtf8 does not fully decode is refused before its length is checked.
    if (DecodeUtf8(name, characters) != std::wstring::npos)
        return false;
    // The length limit counts decoded characters, not UTF-8 bytes.
    return !characters.empty() && characters.size() <= DataConversion::kMaxNameLength &&
           std::none_of(characters.begin(), characters.end(), IsRefusedInNames);
}

bool CItem::Rename(std::string const& name)
{
    if (!IsValidName(name))
        return false;
    // Keeping the current name succeeds without a sibling lookup.
    if (name == m_Name)
        return true;
    if (m_pParent) {
        CItem* holder = m_pParent->FindChildByName(name.c_str());
        // Finding this node itself under the name is not a conflict.
        if (holder && holder != this)
            return false;
    }
    ApplyName(name);
    return true;
}

void CItem::ApplyName(std::string const& name)
{
    if (m_pParent) {
        auto& siblings = m_pParent->m_Children;
        auto it = siblings.find(m_Name);
        // The map entry is re-keyed in place, so the node keeps its position as the same pointer;
        // a node not found under its old name only changes m_Name.
        if (it != siblings.end() && it->second == this) {
            auto entry = siblings.extract(it);
            entry.key() = name;
            siblings.insert(std::move(entry));
        }
    }
    m_Name = name;
}

bool CItem::GetFullName(std::string& fullName) const
{
    // Recursion stops below the root; with channel Ch1, device Dev, group Grp and tag T, an empty
    // string becomes Ch1.Dev.Grp.T.
    if (m_pParent && m_pParent->m_ItemType != ITEM_ROOT)
        m_pParent->GetFullName(fullName);
    if (m_ItemType != ITEM_CHANNEL)
        fullName += '.';
    fullName += m_Name;
    return true;
}

bool CItem::IncrementName(CItem* parent, std::string& name)
{
    // Increments at least once; with a null parent the first increment is returned unchecked.
    do
        name = DataConversion::IncrementName(name);
    while (parent && parent->FindChildByName(name.c_str()));
    return true;
}

bool CItem::IncrementName(CItem* parent)
{
    // The name is checked against the given parent, while Rename then checks against the node's
    // own parent.
    if (!m_pParent)
        return false;
    std::string name = m_Name;
    IncrementName(parent, name);
    return Rename(name);
}

bool CItem::AppendChild(CItem* child)
{
    // A duplicate name is refused without taking ownership; on success this node deletes the child
    // when it is destroyed.
    if (!child || m_Children.count(child->m_Name))
        return false;
    child->m_pParent = this;
    m_Children.emplace(child->m_Name, child);
    return true;
}

bool CItem::DeleteChild(CItem* child)
{
    // Found by pointer, not by name, so a stale key still finds the child.
    for (auto it = m_Children.begin(); it != m_Children.end(); ++it) {
        if (it->second == child) {
            m_Children.erase(it);
            delete child;
            return true;
        }
    }
    return false;
}

bool CItem::Delete()
{
    // On success this object has been deleted; the caller must not touch it afterwards.
    return m_pParent && m_pParent->DeleteChild(this);
}

bool CItem::DeleteAllChildren()
{
    ChildMap children;
    // The map is emptied before any child is deleted, so a lookup in this node during the
    // deletions finds nothing.
    children.swap(m_Children);
    for (auto& entry : children)
        delete entry.second;
    return true;
}

void CItem::AllChildren(std::function<void(CItem*)> const& function) const
{
    // Post-order: a child's descendants are passed before the child, and this node itself is never
    // passed.
    for (auto const& entry : m_Children) {
        entry.second->AllChildren(function);
        function(entry.second);
    }
}

bool CTreeItemRoot::IsDublicate(CItem const* other) const
{
    return other && other->GetType() == GetType() && other->GetName() == GetName();
}

int CTreeItemRoot::GetStrPropCnt() const
{
    return 0;
}

// The root has no properties; these getters leave the buffer untouched and still report success.
bool CTreeItemRoot::GetStrPropName(int, wchar_t*, int) const
{
    return true;
}

bool CTreeItemRoot::GetStrPropValue(int, wchar_t*, int) const
{
    return true;
}

bool CItemData::Validate_NodeName(std::wstring const& name)
{
    // The conversion stops at U+0000, so that control character is refused here.
    return name.find(L'\0') == std::wstring::npos && CItem::IsValidName(DataConversion::wstringtoUTF8(name));
}

bool CItemData::Validate_NodeName(std::string const& name)
{
    return CItem::IsValidName(name);
}

bool CItemData::SetNodeName(CItem* node, std::wstring const& name)
{
    // Rename validates the name again and also refuses a name a sibling already holds.
    return Validate_NodeName(name) && node->Rename(DataConversion::wstringtoUTF8(name));
}

bool CItemData::SetNodeName(CItem* node, std::string const& name)
{
    return Validate_NodeName(name) && node->Rename(name);
}
