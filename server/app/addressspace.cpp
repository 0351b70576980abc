// Publishing the runtime tree in the OPC UA address space, and the value
// callbacks of the published variables.
#include "uaserver.h"

#include "basetag.h"
#include "callbackguard.h"
#include "datag.h"
#include "device.h"
#include "global.h"
#include "logger.h"
#include "serveridentity.h"

#include <iterator>
#include <set>

namespace {

// UA_NODEID_STRING does not copy: the identifier points into text, so text must outlive every use
// of the identifier.
UA_NodeId StringNodeId(UA_UInt16 nsIndex, const std::string& text)
{
    return UA_NODEID_STRING(nsIndex, const_cast<char*>(text.c_str()));
}

// Like the node identifier, the name points into text and is valid only while text lives.
UA_QualifiedName BrowseName(UA_UInt16 nsIndex, const std::string& text)
{
    return UA_QUALIFIEDNAME(nsIndex, const_cast<char*>(text.c_str()));
}

std::string FullName(const CItem& item)
{
    std::string name;
    // GetFullName fills its argument instead of returning the name.
    item.GetFullName(name);
    return name;
}

// Copies value and quality of a published value into a read answer.
void FillDataValue(COPCTag& tag, UA_DataValue& dataValue)
{
    // The variant is initialised so that GetValue writes into an empty one.
    UA_Variant_init(&dataValue.value);
    // The quality starts as good, and whatever GetValue leaves in it becomes the read's status
    // code unchanged.
    uint32_t quality = QUALITY_GOOD;
    tag.GetValue(dataValue.value, quality);
    dataValue.hasValue = true;
    dataValue.status = quality;
    dataValue.hasStatus = true;
}

// The written value checked against the tag before any device traffic.
UA_StatusCode CheckWritable(const COPCTag& tag, const UA_DataValue& data)
{
    if ((tag.Access & ACCESS_WRITE) == 0)
        return UA_STATUSCODE_BADNOTWRITABLE;
    // The scalar's type must be the tag's exact type: a Double written to a Float tag, an array,
    // or a write with no value is refused.
    if (!data.hasValue || !UA_Variant_isScalar(&data.value) || data.value.type != tag.UAType)
        return UA_STATUSCODE_BADTYPEMISMATCH;
    return UA_STATUSCODE_GOOD;
}

void SetSwitch(CBaseTag& tag, bool on)
{
    UA_Boolean value = on;
    UA_Variant variant;
    UA_Variant_setScalar(&variant, &value, &UA_TYPES[UA_TYPES_BOOLEAN]);
    tag.SetValue(variant, QUALITY_GOOD);
}

// Node contexts are tree items. The tag callbacks are installed only on
// variables whose context is a CDATag, the service callbacks only on those
// whose context is a CBaseTag, so the callbacks cast without a type check.
CItem* ItemOf(void* nodeContext)
{
    // The cast is unchecked; it relies on the callback that receives the context having been
    // installed for that context's class.
    return static_cast<CItem*>(nodeContext);
}

// A read answers the stored value; the parent's Read causes no device traffic.
UA_StatusCode ReadPublished(CItem& item, COPCTag& tag, bool askParent, UA_DataValue& value)
{
    // The parent's status is discarded: the call answers good, and the stored quality goes in the
    // data value's status.
    if (askParent && item.GetParent() != nullptr) {
        int status = 0;
        item.GetParent()->Read(&item, &status);
    }
    FillDataValue(tag, value);
    return UA_STATUSCODE_GOOD;
}

// A copy of a written value, released however the write ends.
class CWrittenValue {
public:
    // The variant is initialised so that the destructor's clear is harmless when the copy never
    // filled it.
    CWrittenValue() { UA_Variant_init(&Value); }
    ~CWrittenValue() { UA_Variant_clear(&Value); }
    CWrittenValue(const CWrittenValue&) = delete;
    CWrittenValue& operator=(const CWrittenValue&) = delete;

    UA_Variant Value;
};

// A write goes through the item's parent, which sets `status`.
UA_StatusCode WritePublished(CItem& item, COPCTag& tag, const UA_DataValue& data, int& status)
{
    // A parentless item cannot write, so it is refused before the type checks.
    if (item.GetParent() == nullptr)
        return UA_STATUSCODE_BADINTERNALERROR;
    const UA_StatusCode check = CheckWritable(tag, data);
    if (check != UA_STATUSCODE_GOOD)
        return check;
    CWrittenValue copy;
    const UA_StatusCode rc = UA_Variant_copy(&data.value, &copy.Value);
    if (rc != UA_STATUSCODE_GOOD)
        return rc;
    item.GetParent()->Write(&item, &copy.Value, &status);
    // The answer is good whatever the parent set in status; each caller decides whether to return
    // status.
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode readNodeValue(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*,
                            void* nodeContext, UA_Boolean, const UA_NumericRange*,
                            UA_DataValue* value)
{
    if (nodeContext == nullptr)
        return UA_STATUSCODE_BADINTERNALERROR;
    return GuardCallback("readNodeValue", UA_STATUSCODE_BADINTERNALERROR, [&] {
        auto& tag = static_cast<CDATag&>(*ItemOf(nodeContext));
        // A tag with no monitored item asks its parent on every read; a monitored tag answers what
        // is stored.
        return ReadPublished(tag, tag, tag.bMonitored == 0, *value);
    });
}

UA_StatusCode writeNodeValue(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*,
                             void* nodeContext, const UA_NumericRange*, const UA_DataValue* data)
{
    if (nodeContext == nullptr)
        return UA_STATUSCODE_BADINTERNALERROR;
    return GuardCallback("writeNodeValue", UA_STATUSCODE_BADINTERNALERROR, [&] {
        auto& tag = static_cast<CDATag&>(*ItemOf(nodeContext));
        // The group writes through its device and answers the OPC UA outcome.
        int status = static_cast<int>(UA_STATUSCODE_BADINTERNALERROR);
        const UA_StatusCode rc = WritePublished(tag, tag, *data, status);
        // A refused check or failed copy wins; otherwise the group's status is returned as the OPC
        // UA outcome.
        return rc != UA_STATUSCODE_GOOD ? rc : static_cast<UA_StatusCode>(status);
    });
}

} // namespace

UA_StatusCode CUAServer::readNodeValueService(UA_Server*, const UA_NodeId*, void*,
                                              const UA_NodeId*, void* nodeContext, UA_Boolean,
                                              const UA_NumericRange*, UA_DataValue* value)
{
    if (nodeContext == nullptr)
        return UA_STATUSCODE_BADINTERNALERROR;
    return GuardCallback("readNodeValueService", UA_STATUSCODE_BADINTERNALERROR, [&] {
        auto& tag = static_cast<CBaseTag&>(*ItemOf(nodeContext));
        // Service values always ask their device on a read, whatever their monitored state.
        return ReadPublished(tag, tag, true, *value);
    });
}

UA_StatusCode CUAServer::writeNodeValueService(UA_Server*, const UA_NodeId*, void*,
                                               const UA_NodeId*, void* nodeContext,
                                               const UA_NumericRange*, const UA_DataValue* data)
{
    if (nodeContext == nullptr)
        return UA_STATUSCODE_BADINTERNALERROR;
    return GuardCallback("writeNodeValueService", UA_STATUSCODE_BADINTERNALERROR, [&] {
        auto& tag = static_cast<CBaseTag&>(*ItemOf(nodeContext));
        // The device stores its two switches and ignores the measured values.
        int status = 0;
        return WritePublished(tag, tag, *data, status);
    });
}

void CUAServer::mIRegisterCallback(UA_Server* server, const UA_NodeId*, void*,
                                   const UA_NodeId* nodeId, void* nodeContext, UA_UInt32,
                                   UA_Boolean removed)
{
    GuardCallback("monitoredItemRegisterCallback", [&] {
        UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "monitoredItemRegisterCallback");
        // Only the variables of this namespace carry tree items as contexts;
        // service values keep no monitored flag.
        if (nodeContext == nullptr || nodeId->namespaceIndex != CUAServer::Of(server).nsIndex)
            return;
        // Service values in this namespace are CBaseTag contexts and fail the cast; removing a
        // monitored item clears the flag, so later reads ask the parent again.
        if (auto* tag = dynamic_cast<CDATag*>(ItemOf(nodeContext)))
            tag->bMonitored = removed ? 0 : 1;
    });
}

void CUAServer::CreateNodes()
{
    UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
    const std::string folderName = kChannelsFolder;
    UA_Server_addObjectNode(uaServer, StringNodeId(nsIndex, folderName),
                            UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                            UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
                            BrowseName(nsIndex, folderName),
                            UA_NODEID_NUMERIC(0, UA_NS0ID_FOLDERTYPE), attributes, nullptr,
                            &folderId);
    // The root is filed under the folder's name, so PublishedNodeId works for a channel's parent
    // when a channel is republished.
    mapItems[folderName] = &gGlobal.Root;
    publishedIds[&gGlobal.Root] = folderName;
    for (const auto& child : gGlobal.Root)
        CreateUAItems(child.second, folderId);
    // The switches are set only after every node exists, from each device's own flags.
    PublishDeviceSwitches();
}

void CUAServer::PublishDeviceSwitches()
{
    gGlobal.Root.AllChildren([](CItem* node) {
        if (auto* device = dynamic_cast<CDevice*>(node)) {
            SetSwitch(device->_Emulation, device->bEmulation);
            SetSwitch(device->_Exchange, device->bExchange);
        }
    });
}

bool CUAServer::AddVariable(COPCTag& tag, CItem* context, const std::string& fullName,
                            const UA_NodeId& parentId, const UA_DataSource& source)
{
    UA_VariableAttributes attributes = UA_VariableAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(const_cast<char*>("ru-RU"),
                                              const_cast<char*>(fullName.c_str()));
    attributes.description = attributes.displayName;
    attributes.dataType = tag.UAType->typeId;
    // Only the low byte of Access becomes the OPC UA access level.
    attributes.accessLevel = static_cast<UA_Byte>(tag.Access & 0xFF);
    attributes.userAccessLevel = attributes.accessLevel;
    attributes.minimumSamplingInterval = kMinimumSamplingInterval;
    uint32_t quality = QUALITY_GOOD;
    tag.GetValue(attributes.value, quality);

    // Added with its current value, then switched to the data source: the
    // type check of the add must not depend on the tag's present quality.
    const UA_NodeId nodeId = StringNodeId(nsIndex, fullName);
    UA_StatusCode rc = UA_Server_addVariableNode(
        uaServer, nodeId, parentId, UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
        BrowseName(nsIndex, fullName), UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE),
        attributes, context, nullptr);
    // The value GetValue filled for the add is freed once the add has returned, whatever its
    // outcome.
    UA_Variant_clear(&attributes.value);
    if (rc == UA_STATUSCODE_GOOD) {
        rc = UA_Server_setVariableNode_dataSource(uaServer, nodeId, source);
        // A variable whose data source could not be set is deleted, so no published variable is
        // left without the callbacks.
        if (rc != UA_STATUSCODE_GOOD)
            UA_Server_deleteNode(uaServer, nodeId, true);
    }
    if (rc != UA_STATUSCODE_GOOD) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                     "CDACallback::DefineDAItem <%s> UA_Server_addDataSourceVariableNode FAILED %s",
                     fullName.c_str(), UA_StatusCode_name(rc));
        return false;
    }
    // Both maps are filled only after the node and its data source are in place.
    mapItems[fullName] = context;
    publishedIds[context] = fullName;
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDACallback::DefineDAItem <%s>",
                 fullName.c_str());
    return true;
}

void CUAServer::CreateUAItemsService(CBaseTag* tag, const UA_NodeId& deviceId)
{
    // A service value's identifier is its device's full name, a dot, and its own name;
    // AddVariable's failure is logged there and not returned.
    const std::string fullName = FullName(*tag->GetParent()) + "." + tag->GetName();
    AddVariable(*tag, tag, fullName, deviceId, {readNodeValueService, writeNodeValueService});
}

bool CUAServer::CreateUAItems(CItem* item, const UA_NodeId& parentId)
{
    const std::string fullName = FullName(*item);
    switch (item->GetType()) {
    case ITEM_TAG: {
        // A tag item that is not a CDATag publishes nothing and counts as a failure.
        auto* tag = dynamic_cast<CDATag*>(item);
        return tag != nullptr &&
            AddVariable(*tag, tag, fullName, parentId, {readNodeValue, writeNodeValue});
    }
    case ITEM_CHANNEL:
    case ITEM_DEVICE:
    case ITEM_GROUP:
        break;
    default:
        return false;
    }

    const UA_NodeId nodeId = StringNodeId(nsIndex, fullName);
    // Folders are added with no context, which the null checks of the callbacks cover.
    const UA_StatusCode rc = UA_Server_addObjectNode(
        uaServer, nodeId, parentId, UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
        BrowseName(nsIndex, fullName), UA_NODEID_NUMERIC(0, UA_NS0ID_FOLDERTYPE),
        UA_ObjectAttributes_default, nullptr, nullptr);
    if (rc != UA_STATUSCODE_GOOD) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Failed to add %s", fullName.c_str());
        return false;
    }
    mapItems[fullName] = item;
    publishedIds[item] = fullName;
    bool result = true;
    for (const auto& child : *item)
        result = CreateUAItems(child.second, nodeId) && result;
    if (auto* device = dynamic_cast<CDevice*>(item)) {
        // Service values are published after the groups, and their failures do not change the
        // result.
        for (CBaseTag* service : device->ServiceTags())
            CreateUAItemsService(service, nodeId);
    }
    return result;
}

namespace {

// The item, everything below it and the service values of its devices.
std::set<const CItem*> Subtree(CItem* item)
{
    std::set<const CItem*> items;
    auto add = [&items](CItem* node) {
        items.insert(node);
        if (auto* device = dynamic_cast<CDevice*>(node))
            for (CBaseTag* service : device->ServiceTags())
                items.insert(service);
    };
    add(item);
    // The walk also gathers the service values of devices below the item.
    item->AllChildren(add);
    return items;
}

// Removes the map entries of the items, whatever names they are entered under.
void ForgetNames(std::map<std::string, CItem*>& names, const std::set<const CItem*>& items)
{
    for (auto it = names.begin(); it != names.end();)
        it = items.count(it->second) ? names.erase(it) : std::next(it);
}

} // namespace

UA_NodeId CUAServer::PublishedNodeId(const CItem* item) const
{
    // at throws for an item never published; the identifier points into the map's string and stays
    // valid only while that entry remains.
    return StringNodeId(nsIndex, publishedIds.at(item));
}

bool CUAServer::Unpublish(CItem* item)
{
    // An item that was never published skips the delete, and its entries are still cleared below.
    if (publishedIds.count(item) != 0 &&
        UA_Server_deleteNode(uaServer, PublishedNodeId(item), true) != UA_STATUSCODE_GOOD)
        return false;
    const std::set<const CItem*> items = Subtree(item);
    ForgetNames(mapItems, items);
    for (const CItem* node : items)
        publishedIds.erase(node);
    return true;
}

bool CUAServer::NodeExists(const std::string& id) const
{
    UA_NodeClass nodeClass = UA_NODECLASS_UNSPECIFIED;
    return UA_Server_readNodeClass(uaServer, StringNodeId(nsIndex, id), &nodeClass) ==
        UA_STATUSCODE_GOOD;
}

std::string CUAServer::RenameClash(CItem* item, const std::string& newName) const
{
    const std::string oldFullName = FullName(*item);
    // The item's own name is cut from the end of its full name, so "A.B.Dev1" renamed to "Dev2"
    // gives "A.B.Dev2".
    const std::string newFullName =
        oldFullName.substr(0, oldFullName.size() - item->GetName().size()) + newName;
    const std::set<const CItem*> subtree = Subtree(item);
    // The subtree's own identifiers are excluded, since they are removed before republishing and
    // cannot clash.
    std::set<std::string> ownIds;
    for (const CItem* node : subtree) {
        const auto published = publishedIds.find(node);
        if (published != publishedIds.end())
            ownIds.insert(published->second);
    }
    for (const CItem* node : subtree) {
        // Each node keeps the rest of its old full name after the new prefix: "A.B.Dev1.G1"
        // becomes "A.B.Dev2.G1".
        const std::string id = newFullName + FullName(*node).substr(oldFullName.size());
        // The first clash found is returned; an empty text means no clash.
        if (ownIds.count(id) == 0 && NodeExists(id))
            return id;
    }
    return std::string();
}

bool CUAServer::RepublishRenamed(CItem* item, const std::string& newName)
{
    // The parent's entry stays, and with it the text the identifier refers to.
    const UA_NodeId parentId = PublishedNodeId(item->GetParent());
    const std::string oldName = item->GetName();
    if (!Unpublish(item))
        return false;
    if (item->Rename(newName) && CreateUAItems(item, parentId))
        return true;
    // Whatever was published under the new name goes, and the old nodes return.
    Unpublish(item);
    item->Rename(oldName);
    // The old nodes are rebuilt under the old name; a failure here is only logged, and the rename
    // still answers false.
    if (!CreateUAItems(item, parentId))
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Failed to publish %s again",
                     FullName(*item).c_str());
    return false;
}

void CUAServer::UpdatePublishedType(CDATag& tag)
{
    // A tag that is not published has nothing to update.
    const auto published = publishedIds.find(&tag);
    if (published == publishedIds.end())
        return;
    const UA_NodeId nodeId = StringNodeId(nsIndex, published->second);
    UA_StatusCode rc = UA_Server_writeDataType(uaServer, nodeId, tag.UAType->typeId);
    if (rc == UA_STATUSCODE_GOOD)
        rc = UA_Server_writeAccessLevel(uaServer, nodeId, static_cast<UA_Byte>(tag.Access & 0xFF));
    if (rc != UA_STATUSCODE_GOOD)
        UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Failed to update %s: %s",
                       published->second.c_str(), UA_StatusCode_name(rc));
}
