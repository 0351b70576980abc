#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Node kind of the configuration tree.
enum enItemType : int {
    ITEM_ROOT = 0,
    ITEM_CHANNEL = 1,
    ITEM_DEVICE = 2,
    ITEM_GROUP = 3,
    ITEM_TAG = 4,
};

// Node of the configuration tree: UTF-8 name, kind, parent link and the
// owned children keyed by name (listed in plain byte order).
class CItem
{
public:
    using ChildMap = std::map<std::string, CItem*>;
    using const_iterator = ChildMap::const_iterator;

    CItem();
    // Takes name and kind of the source (never its parent or children).
    explicit CItem(CItem const* source);
    virtual ~CItem();
    CItem(CItem const&) = delete;
    CItem& operator=(CItem const&) = delete;

    // Whether another node duplicates this one (each node class decides).
    virtual bool IsDublicate(CItem const* other) const = 0;
    // Equal for nodes that duplicate each other, so that a search among many
    // siblings compares only the few of the same number (CSiblingSettings).
    virtual std::size_t DuplicateHash() const { return 0; }
    virtual CItem* FindChildByName(char const* name) const;
    virtual CItem* FindChildByName(wchar_t const* name) const;
    // Deep copy of the node and its subtree; sets `ok` to false on failure
    // (callers set it to true first).
    virtual CItem* Copy(bool& ok) const;
    // Advances a copy's settings so that it does not duplicate its source.
    virtual bool MakeNextSettings();
    // True when a child other than `excluded` (or `item` itself) is a duplicate
    // of `item` by the item's IsDublicate.
    virtual bool HasChildDublicate(CItem const* item, CItem const* excluded = nullptr) const;
    // Takes every setting of a node of the same kind, with owned settings
    // objects of its own; name, parent and children stay. False, nothing
    // changed, for a node of another kind.
    virtual bool AssignSettings(CItem const& source);
    // Server hooks of the OPC UA side, called on the parent of the node that a
    // variable stands for (`value` is the written UA_Variant*). No effect here.
    virtual int Read(CItem* /*tag*/, int* /*status*/) { return 0; }
    virtual int Write(CItem* /*tag*/, void* /*value*/, int* /*status*/) { return 0; }

    // Creates a configuration node of the kind from a source of the same kind
    // (class defaults for null); null for another kind or a source of another kind.
    static CItem* NewItem(enItemType kind, CItem const* source);

    std::string const& GetName() const { return m_Name; }
    enItemType GetType() const { return m_ItemType; }
    CItem* GetParent() const { return m_pParent; }
    // Sets the parent link only (loaders and IncrementName use it before AppendChild).
    void SetParent(CItem* parent) { m_pParent = parent; }

    // Renames the node and re-keys it in its parent. Refused (false, nothing
    // changed) for a name IsValidName refuses or a sibling already has.
    bool Rename(std::string const& name);
    // The one name rule of every node kind, path and program: valid UTF-8 of
    // 1 to DataConversion::kMaxNameLength characters (code points, not bytes)
    // without ";" (field separator), "." (full-name separator) or control
    // characters.
    static bool IsValidName(std::string const& name);

    // Appends the full name (names from channel down joined by ".").
    bool GetFullName(std::string& fullName) const;
    // Advances the name until the parent has no child under it (at least once).
    static bool IncrementName(CItem* parent, std::string& name);
    // Same on this node's name; false when the node has no parent link.
    bool IncrementName(CItem* parent);

    const_iterator begin() const { return m_Children.begin(); }
    const_iterator end() const { return m_Children.end(); }
    int size() const { return static_cast<int>(m_Children.size()); }
    bool empty() const { return m_Children.empty(); }

    // Takes ownership on success; false (caller keeps it) for null or a taken name.
    bool AppendChild(CItem* child);
    bool DeleteChild(CItem* child);
    // Destroys this node through its parent; false when it has no parent.
    bool Delete();
    bool DeleteAllChildren();
    // Calls `function` for every descendant in post-order (not for this node).
    void AllChildren(std::function<void(CItem*)> const& function) const;

protected:
    // Creates the nodes of a copy; runtime trees override it to make their own nodes.
    virtual CItem* CreateNode(enItemType kind, CItem const* source) const;

    // Sets the name without checks, re-keying the node in its parent.
    void ApplyName(std::string const& name);

    enItemType m_ItemType = ITEM_ROOT;

private:

    std::string m_Name;
    CItem* m_pParent = nullptr;
    ChildMap m_Children;
};

// Root of the configuration tree; its children are channels.
class CTreeItemRoot : public CItem
{
public:
    CTreeItemRoot() = default;

    bool IsDublicate(CItem const* other) const override;
    virtual int GetStrPropCnt() const;
    virtual bool GetStrPropName(int index, wchar_t* buffer, int size) const;
    virtual bool GetStrPropValue(int index, wchar_t* buffer, int size) const;
};

// Display rows: (label, value), UTF-8.
using StrProps = std::vector<std::pair<std::string, std::string>>;

// Settings adapter over one node: Validate_/Set_ operations per setting
// (text in, node changed only when valid) and the display rows.
class CItemData
{
public:
    virtual ~CItemData() = default;
    virtual StrProps GetStrProps() const { return {}; }

    // IsValidName on wide text (one code point per character) or UTF-8.
    static bool Validate_NodeName(std::wstring const& name);
    static bool Validate_NodeName(std::string const& name);

protected:
    CItemData() = default;
    // Validates and renames the node (re-keyed in its parent).
    static bool SetNodeName(CItem* node, std::wstring const& name);
    static bool SetNodeName(CItem* node, std::string const& name);
};
