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
#include "serveridentity.h"
#include "sessions.h"
#include "treerules.h"
#include "uaserver.h"

#include <chrono>
#include <memory>

namespace {

// Stops the thread of the channel an edit changes for the lifetime of the
// object, so that it never uses the tree while it changes; a poll's request
// under way is abandoned, the other channels go on polling. While polling
// runs, the channel restarts afterwards with its devices' published state
// kept. Nothing is paused without a channel.
class CPollingPause {
public:
    // How long an edit waits for a write's answer under way on the channel.
    static constexpr std::chrono::milliseconds kWriteAnswerWait{800};

    explicit CPollingPause(CChannel* channel)
        : m_State(channel != nullptr ? gGlobal.PauseChannel(*channel, kWriteAnswerWait) : CGlobal::EPause::Idle),
          m_Channel(m_State != CGlobal::EPause::Idle ? channel : nullptr)
    {
    }
    ~CPollingPause()
    {
        if (m_Channel != nullptr)
            gGlobal.ResumeChannel(*m_Channel);
    }
    CPollingPause(const CPollingPause&) = delete;
    CPollingPause& operator=(const CPollingPause&) = delete;

    // The paused channel was deleted: there is nothing to restart.
    void Forget() { m_Channel = nullptr; }
    // False when the channel's thread still waits for a write's answer: the
    // tree must stay as it is.
    bool Holds() const { return m_State != CGlobal::EPause::Busy; }

private:
    CGlobal::EPause m_State;
    CChannel* m_Channel;
};

constexpr const char* kWriteUnderWay = "a write to a device of the channel awaits its answer";

// The channel an item belongs to (the item itself for a channel).
CChannel* ChannelOf(CItem* item)
{
    while (item != nullptr && item->GetType() != ITEM_CHANNEL)
        item = item->GetParent();
    return dynamic_cast<CChannel*>(item);
}

// Why an item with the candidate's name and settings cannot stand under the
// parent; "" when it can. `replaced` is the item an edit changes.
std::string PlaceRefusal(const CItem& parent, const CItem& candidate, const CItem* replaced)
{
    if (IsReservedName(candidate.GetType(), candidate.GetName()))
        return "a name the address space keeps for itself";
    const CItem* sibling = parent.FindChildByName(candidate.GetName().c_str());
    if (sibling != nullptr && sibling != replaced)
        return "the name is taken";
    if (DuplicatesSibling(parent, candidate, replaced))
        return candidate.GetType() == ITEM_CHANNEL ? "another channel uses the serial port"
                                                   : "another device of the channel has the address";
    return "";
}

// A channel, device, group or tag of the tree (service values are no children).
bool IsTreeItem(const CItem* item)
{
    return item->GetType() >= ITEM_CHANNEL && item->GetType() <= ITEM_TAG &&
        item->GetParent() != nullptr && dynamic_cast<const CBaseTag*>(item) == nullptr;
}

// The item kind of field 1; -1 for anything but a channel, device, group or tag.
int KindOf(const CItemPayload& payload)
{
    int64_t kind = 0;
    return payload.Number(1, kind) && kind >= ITEM_CHANNEL && kind <= ITEM_TAG
        ? static_cast<int>(kind) : -1;
}

// A new runtime node of the kind, set from the payload; null when a field is
// invalid. `replaced` is the item an edit changes: a tag keeps its settings
// that the payload leaves out.
std::unique_ptr<CItem> BuildItem(const CItemPayload& payload, int kind, const CItem* replaced = nullptr)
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
        return ApplyTag(payload, *tag, dynamic_cast<const CDATagInfo*>(replaced)) ? std::move(tag) : nullptr;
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
// operation's outcome as the output "Success" or "Failed". A refusal is
// logged with the method, the item and the reason.
template <class Operation>
UA_StatusCode TextMethod(UA_Server* server, const char* name, size_t inputSize,
                         const UA_Variant* input, size_t outputSize, UA_Variant* output,
                         Operation operation)
{
    return GuardCallback(name, UA_STATUSCODE_BADINTERNALERROR, [&] {
        const std::string text = InputText(inputSize, input);
        UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "%s was called", name);
        if (text.empty()) {
            UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "No parametrs for method %s", name);
            return UA_STATUSCODE_BAD;
        }
        CEditRefusal refusal;
        const bool ok = operation(CUAServer::Of(server), text, refusal);
        if (!ok)
            UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_SERVER, "%s of \"%s\" failed: %s", name,
                           refusal.item.c_str(), refusal.reason.c_str());
        return SetOutputText(outputSize, output, ok ? "Success" : "Failed");
    });
}

UA_StatusCode addNode(UA_Server* server, const UA_NodeId*, void*, const UA_NodeId*, void*,
                      const UA_NodeId*, void*, size_t inputSize, const UA_Variant* input,
                      size_t outputSize, UA_Variant* output)
{
    return TextMethod(server, "addNode", inputSize, input, outputSize, output,
                      [](CUAServer& ua, const std::string& text, CEditRefusal& refusal) {
                          return ua.CreateCItem(CItemPayload(text), refusal);
                      });
}

UA_StatusCode editNode(UA_Server* server, const UA_NodeId*, void*, const UA_NodeId*, void*,
                       const UA_NodeId*, void*, size_t inputSize, const UA_Variant* input,
                       size_t outputSize, UA_Variant* output)
{
    return TextMethod(server, "editNode", inputSize, input, outputSize, output,
                      [](CUAServer& ua, const std::string& text, CEditRefusal& refusal) {
                          return ua.EditCItem(CItemPayload(text), refusal);
                      });
}

UA_StatusCode deleteNode(UA_Server* server, const UA_NodeId*, void*, const UA_NodeId*, void*,
                         const UA_NodeId*, void*, size_t inputSize, const UA_Variant* input,
                         size_t outputSize, UA_Variant* output)
{
    return TextMethod(server, "deleteNode", inputSize, input, outputSize, output,
                      [](CUAServer& ua, const std::string& fullName, CEditRefusal& refusal) {
                          return ua.DeleteCItem(fullName, refusal);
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
    const std::string id = std::string(kChannelsFolder) + "." + name;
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

namespace {

bool Refuse(CEditRefusal& refusal, const char* reason)
{
    refusal.reason = reason;
    return false;
}

// A new item made ready in its place: a device publishes its settings, a
// tag takes the quality its device gives it.
void PrepareAdded(CItem& item)
{
    if (auto* device = dynamic_cast<CDevice*>(&item))
        device->Init();
    else if (auto* tag = dynamic_cast<CDATag*>(&item))
        tag->Init();
}

} // namespace

bool CUAServer::CreateCItem(const CItemPayload& payload, CEditRefusal& refusal)
{
    refusal.item = payload.Field(0) + "." + payload.Field(2);
    const auto parentEntry = mapItems.find(payload.Field(0));
    if (parentEntry == mapItems.end() || publishedIds.count(parentEntry->second) == 0)
        return Refuse(refusal, "no such parent");
    CItem* parent = parentEntry->second;
    const int kind = KindOf(payload);
    if (kind < 0 || parent->GetType() != kind - 1)
        return Refuse(refusal, "the kind does not fit under the parent");
    if (!HasFieldCountOf(payload, kind))
        return Refuse(refusal, "wrong number of fields");
    std::unique_ptr<CItem> item = BuildItem(payload, kind);
    if (!item)
        return Refuse(refusal, "a setting is invalid");
    const std::string misplaced = PlaceRefusal(*parent, *item, nullptr);
    if (!misplaced.empty())
        return Refuse(refusal, misplaced.c_str());

    CPollingPause pause(ChannelOf(parent));
    if (!pause.Holds())
        return Refuse(refusal, kWriteUnderWay);
    CItem* added = item.get();
    if (!parent->AppendChild(added))
        return Refuse(refusal, "the item cannot be added");
    item.release();
    PrepareAdded(*added);
    if (!CreateUAItems(added, PublishedNodeId(parent))) {
        Unpublish(added);
        added->Delete();
        return Refuse(refusal, "the item cannot be published");
    }
    if (auto* channel = dynamic_cast<CChannel*>(added))
        gGlobal.StartAddedChannel(*channel);
    return true;
}

bool CUAServer::EditCItem(const CItemPayload& payload, CEditRefusal& refusal)
{
    refusal.item = payload.Field(0);
    const auto entry = mapItems.find(payload.Field(0));
    if (entry == mapItems.end() || publishedIds.count(entry->second) == 0)
        return Refuse(refusal, "no such item");
    CItem* item = entry->second;
    if (!IsTreeItem(item) || item->GetType() != KindOf(payload))
        return Refuse(refusal, "not an item of that kind");
    if (!HasFieldCountOf(payload, item->GetType()))
        return Refuse(refusal, "wrong number of fields");
    std::unique_ptr<CItem> settings = BuildItem(payload, item->GetType(), item);
    if (!settings)
        return Refuse(refusal, "a setting is invalid");
    const std::string newName = settings->GetName();
    const std::string misplaced = PlaceRefusal(*item->GetParent(), *settings, item);
    if (!misplaced.empty())
        return Refuse(refusal, misplaced.c_str());

    const bool renamed = newName != item->GetName();
    if (renamed) {
        const std::string taken = RenameClash(item, newName);
        if (!taken.empty()) {
            refusal.reason = "the node " + taken + " exists";
            return false;
        }
    }

    // Renamed first: a failed republish leaves the old nodes and settings.
    CPollingPause pause(ChannelOf(item));
    if (!pause.Holds())
        return Refuse(refusal, kWriteUnderWay);
    if (renamed && !RepublishRenamed(item, newName))
        return Refuse(refusal, "the renamed item cannot be published");
    TakeSettings(*item, *settings);
    if (auto* device = dynamic_cast<CDevice*>(item))
        device->Init();
    if (auto* tag = dynamic_cast<CDATag*>(item))
        UpdatePublishedType(*tag);
    return true;
}

bool CUAServer::DeleteCItem(const std::string& fullName, CEditRefusal& refusal)
{
    refusal.item = fullName;
    const auto entry = mapItems.find(fullName);
    if (entry == mapItems.end() || !IsTreeItem(entry->second) ||
        publishedIds.count(entry->second) == 0)
        return Refuse(refusal, "no such item");
    CItem* item = entry->second;
    CPollingPause pause(ChannelOf(item));
    if (!pause.Holds())
        return Refuse(refusal, kWriteUnderWay);
    if (!Unpublish(item))
        return Refuse(refusal, "the item cannot be removed from the address space");
    if (item->GetType() == ITEM_CHANNEL)
        pause.Forget();
    item->Delete();
    return true;
}
