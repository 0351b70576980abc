// The configuration edit methods: addNode, editNode and deleteNode change
// the runtime tree and the address space together.
#include "methods.h"

#include "callbackguard.h"
#include "channel.h"
#include "datag.h"
#include "device.h"
#include "global.h"
#include "group.h"
#include "itembuilder.h"
#include "logger.h"
#include "methodio.h"
#include "sessions.h"
#include "uaserver.h"

#include <memory>

namespace {

// Stops polling for the lifetime of the object when it runs, so that no
// channel thread uses the tree while it changes; restarts it afterwards
// (a channel added meanwhile gets its thread then).
class CPollingPause {
public:
    CPollingPause() : m_Running(gGlobal.IsStarted())
    {
        if (m_Running)
            gGlobal.StopExchange(true);
    }
    ~CPollingPause()
    {
        if (m_Running)
            gGlobal.StartExchange();
    }
    CPollingPause(const CPollingPause&) = delete;
    CPollingPause& operator=(const CPollingPause&) = delete;

private:
    bool m_Running;
};

// A channel, device, group or tag of the tree (service values are no children).
bool IsTreeItem(const CItem* item)
{
    return item->GetType() >= ITEM_CHANNEL && item->GetType() <= ITEM_TAG &&
        item->GetParent() != nullptr && dynamic_cast<const CBaseTag*>(item) == nullptr;
}

int KindOf(const CItemPayload& payload)
{
    int64_t kind = 0;
    return payload.size() > 1 && payload.Number(1, kind) ? static_cast<int>(kind) : -1;
}

// A new runtime node of the kind, set from the payload; null when a field is invalid.
std::unique_ptr<CItem> BuildItem(const CItemPayload& payload, int kind)
{
    switch (kind) {
    case ITEM_CHANNEL: {
        auto channel = std::make_unique<CChannel>();
        return ApplyChannel(payload, *channel) ? std::move(channel) : nullptr;
    }
    case ITEM_DEVICE: {
        auto device = std::make_unique<CDevice>();
        return ApplyDevice(payload, *device) ? std::move(device) : nullptr;
    }
    case ITEM_GROUP: {
        auto group = std::make_unique<CGroup>();
        return ApplyGroup(payload, *group) ? std::move(group) : nullptr;
    }
    case ITEM_TAG: {
        auto tag = std::make_unique<CDATag>();
        return ApplyTag(payload, *tag) ? std::move(tag) : nullptr;
    }
    default:
        return nullptr;
    }
}

// Copies the settings of a validated node into the published item of the same
// kind; a tag's runtime objects are made again from them.
void TakeSettings(CItem& item, const CItem& source)
{
    auto* tag = dynamic_cast<CDATag*>(&item);
    if (tag)
        tag->DeInit();
    item.AssignSettings(source);
    if (tag)
        tag->Init();
}

// A configuration method on its String input: Bad without one, else the
// operation's outcome as the output "Success" or "Failed".
template <class Operation>
UA_StatusCode TextMethod(UA_Server* server, const char* name, size_t inputSize,
                         const UA_Variant* input, size_t outputSize, UA_Variant* output,
                         Operation operation)
{
    return GuardCallback(name, UA_STATUSCODE_BADINTERNALERROR, [&] {
        const std::string text = InputText(inputSize, input);
        if (text.empty()) {
            UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "%s was called", name);
            UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "No parametrs for method %s", name);
            return UA_STATUSCODE_BAD;
        }
        const bool ok = operation(CUAServer::Of(server), text);
        UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "%s was called", name);
        return SetOutputText(outputSize, output, ok ? "Success" : "Failed");
    });
}

UA_StatusCode addNode(UA_Server* server, const UA_NodeId*, void*, const UA_NodeId*, void*,
                      const UA_NodeId*, void*, size_t inputSize, const UA_Variant* input,
                      size_t outputSize, UA_Variant* output)
{
    return TextMethod(server, "addNode", inputSize, input, outputSize, output,
                      [](CUAServer& ua, const std::string& text) {
                          return ua.CreateCItem(CItemPayload(text));
                      });
}

UA_StatusCode editNode(UA_Server* server, const UA_NodeId*, void*, const UA_NodeId*, void*,
                       const UA_NodeId*, void*, size_t inputSize, const UA_Variant* input,
                       size_t outputSize, UA_Variant* output)
{
    return TextMethod(server, "editNode", inputSize, input, outputSize, output,
                      [](CUAServer& ua, const std::string& text) {
                          return ua.EditCItem(CItemPayload(text));
                      });
}

UA_StatusCode deleteNode(UA_Server* server, const UA_NodeId*, void*, const UA_NodeId*, void*,
                         const UA_NodeId*, void*, size_t inputSize, const UA_Variant* input,
                         size_t outputSize, UA_Variant* output)
{
    return TextMethod(server, "deleteNode", inputSize, input, outputSize, output,
                      [](CUAServer& ua, const std::string& fullName) {
                          const bool ok = ua.DeleteCItem(fullName);
                          if (!ok)
                              UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                                          "Failed to delete %s", fullName.c_str());
                          return ok;
                      });
}

UA_Argument StringArgument(const char* name)
{
    UA_Argument argument;
    UA_Argument_init(&argument);
    argument.name = UA_STRING(const_cast<char*>(name));
    argument.description = UA_LOCALIZEDTEXT(const_cast<char*>("en-US"), const_cast<char*>("String"));
    argument.dataType = UA_TYPES[UA_TYPES_STRING].typeId;
    argument.valueRank = UA_VALUERANK_SCALAR;
    return argument;
}

bool AddMethod(CUAServer& server, const char* name, const char* description,
               UA_MethodCallback callback)
{
    const std::string id = std::string(CUAServer::kFolderName) + "." + name;
    UA_MethodAttributes attributes = UA_MethodAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(const_cast<char*>("en-US"), const_cast<char*>(name));
    attributes.description = UA_LOCALIZEDTEXT(const_cast<char*>("ru-RU"),
                                              const_cast<char*>(description));
    attributes.executable = true;
    attributes.userExecutable = true;
    const UA_Argument inputArgument = StringArgument("MyInput");
    const UA_Argument outputArgument = StringArgument("MyOutput");
    const UA_StatusCode rc = UA_Server_addMethodNode(
        server.uaServer, UA_NODEID_STRING(server.nsIndex, const_cast<char*>(id.c_str())),
        server.folderId, UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
        UA_QUALIFIEDNAME(server.nsIndex, const_cast<char*>(id.c_str())), attributes, callback, 1,
        &inputArgument, 1, &outputArgument, nullptr, nullptr);
    if (rc != UA_STATUSCODE_GOOD) {
        UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Failed to add %s", id.c_str());
        return false;
    }
    return true;
}

} // namespace

bool CreateMethods(CUAServer& server)
{
    AddMethod(server, "startExchange", "Начать мониторинг", startExchange);
    AddMethod(server, "stopExchange", "Остановить мониторинг", stopExchange);
    AddMethod(server, "addNode", "Добавить ноду", addNode);
    AddMethod(server, "deleteNode", "Удалить ноду", deleteNode);
    return !AddMethod(server, "editNode", "Изменить ноду", editNode);
}

bool CUAServer::CreateCItem(const CItemPayload& payload)
{
    const auto parentEntry = payload.size() > 0 ? mapItems.find(payload.Field(0)) : mapItems.end();
    if (parentEntry == mapItems.end()) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "Failed get CItem, CreateCItem error");
        return false;
    }
    CItem* parent = parentEntry->second;
    const int kind = KindOf(payload);
    const auto published = publishedIds.find(parent);
    if (kind < ITEM_CHANNEL || kind > ITEM_TAG || parent->GetType() != kind - 1 ||
        published == publishedIds.end() || payload.size() != PayloadFieldCount(payload, kind))
        return false;
    std::unique_ptr<CItem> item = BuildItem(payload, kind);
    if (!item || parent->FindChildByName(item->GetName().c_str()) != nullptr)
        return false;

    const UA_NodeId parentId = UA_NODEID_STRING(nsIndex, const_cast<char*>(published->second.c_str()));
    CPollingPause pause;
    CItem* added = item.get();
    if (!parent->AppendChild(added))
        return false;
    item.release();
    if (!CreateUAItems(added, parentId)) {
        const auto addedNode = publishedIds.find(added);
        if (addedNode != publishedIds.end())
            UA_Server_deleteNode(uaServer, UA_NODEID_STRING(nsIndex, const_cast<char*>(addedNode->second.c_str())), true);
        UnpublishSubtree(added);
        added->Delete();
        return false;
    }
    return true;
}

bool CUAServer::EditCItem(const CItemPayload& payload)
{
    const auto entry = payload.size() > 0 ? mapItems.find(payload.Field(0)) : mapItems.end();
    if (entry == mapItems.end() || publishedIds.count(entry->second) == 0) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "Failed get CItem, EditCItem error");
        return false;
    }
    CItem* item = entry->second;
    const int kind = KindOf(payload);
    if (!IsTreeItem(item) || item->GetType() != kind)
        return false;
    if (payload.size() != PayloadFieldCount(payload, kind)) {
        static const char* const kErrors[] = {
            "", "Failed add Channel-%s, EditCItem error", "Failed add Device, EditCItem error",
            "Failed add Group, EditCItem error", "Failed add Tag, EditCItem error"};
        int64_t line = 0;
        payload.Number(3, line);
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, kErrors[kind], line == 1 ? "TCP" : "COM");
        return false;
    }
    std::unique_ptr<CItem> settings = BuildItem(payload, kind);
    if (!settings)
        return false;
    const std::string& newName = settings->GetName();
    CItem* sibling = item->GetParent()->FindChildByName(newName.c_str());
    if (sibling != nullptr && sibling != item)
        return false;

    CPollingPause pause;
    TakeSettings(*item, *settings);
    if (newName != item->GetName()) {
        item->Rename(newName);
        IndexSubtree(item);
    }
    if (auto* tag = dynamic_cast<CDATag*>(item))
        UpdatePublishedType(*tag);
    return true;
}

bool CUAServer::DeleteCItem(const std::string& fullName)
{
    const auto entry = mapItems.find(fullName);
    if (entry == mapItems.end())
        return false;
    CItem* item = entry->second;
    const auto published = publishedIds.find(item);
    if (!IsTreeItem(item) || published == publishedIds.end())
        return false;
    const UA_NodeId nodeId = UA_NODEID_STRING(nsIndex, const_cast<char*>(published->second.c_str()));
    CPollingPause pause;
    if (UA_Server_deleteNode(uaServer, nodeId, true) != UA_STATUSCODE_GOOD)
        return false;
    UnpublishSubtree(item);
    item->Delete();
    return true;
}
