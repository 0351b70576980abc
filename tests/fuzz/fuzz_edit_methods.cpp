// Arbitrary bytes as addNode, editNode and deleteNode input, called through
// the server's method service on a small published tree. Each input line is
// one call: its first byte modulo 3 picks the method (0 addNode, 1 editNode,
// 2 deleteNode), the rest is the String input.
// The calls must neither crash nor leave the tree, the name map and the
// address space out of step.

#include "channel.h"
#include "datag.h"
#include "device.h"
#include "global.h"
#include "group.h"
#include "methods.h"
#include "serveridentity.h"
#include "uaserver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr size_t kMaxCalls = 8;
const char* const kMethods[] = {"addNode", "editNode", "deleteNode"};

template <class Node>
Node* Add(CItem& parent, const std::string& name)
{
    auto* node = new Node();
    node->Rename(name);
    if (!parent.AppendChild(node))
        std::abort();
    return node;
}

void AddTag(CItem& group, const std::string& name, en_ModbusRegType regType)
{
    auto* tag = Add<CDATag>(group, name);
    tag->RegType = regType;
    tag->Init();
}

// TCP . PLC . Fast . {H holding register, C coil} and TCP . Off; COM . D . G.
void BuildTree()
{
    auto* tcp = Add<CChannel>(gGlobal.Root, "TCP");
    tcp->TypeChannel = CChannelInfo::CHANNEL_TCP;
    tcp->Init();
    auto* plc = Add<CDevice>(*tcp, "PLC");
    plc->bEmulation = true;
    auto* fast = Add<CGroup>(*plc, "Fast");
    AddTag(*fast, "H", MB_HOLDING_REGISTER);
    AddTag(*fast, "C", MB_COIL);
    Add<CDevice>(*tcp, "Off")->Addr = 2;
    auto* com = Add<CChannel>(gGlobal.Root, "COM");
    com->TypeChannel = CChannelInfo::CHANNEL_COM;
    com->Init();
    Add<CGroup>(*Add<CDevice>(*com, "D"), "G");
}

// The server with the folder and the methods, made once.
CUAServer& Server()
{
    static CUAServer* server = [] {
        auto* made = new CUAServer();
        if (made->Create() != 0)
            std::abort();
        made->CreateNodes();
        if (CreateMethods(*made))
            std::abort();
        return made;
    }();
    return *server;
}

void Call(CUAServer& server, const char* method, std::string_view input)
{
    const std::string folder = kChannelsFolder;
    const std::string methodId = folder + "." + method;
    UA_String text = {input.size(), reinterpret_cast<UA_Byte*>(const_cast<char*>(input.data()))};
    UA_Variant argument;
    UA_Variant_setScalar(&argument, &text, &UA_TYPES[UA_TYPES_STRING]);
    UA_CallMethodRequest request;
    UA_CallMethodRequest_init(&request);
    request.objectId = UA_NODEID_STRING(server.nsIndex, const_cast<char*>(folder.c_str()));
    request.methodId = UA_NODEID_STRING(server.nsIndex, const_cast<char*>(methodId.c_str()));
    request.inputArgumentsSize = 1;
    request.inputArguments = &argument;
    UA_CallMethodResult result = UA_Server_call(server.uaServer, &request);
    UA_CallMethodResult_clear(&result);
}

std::string FullName(const CItem& item)
{
    std::string name;
    item.GetFullName(name);
    return name;
}

// Every mapped tree item is published under its own full name, and every
// published identifier names a node of the address space.
void CheckPublished(CUAServer& server)
{
    for (const auto& [name, item] : server.mapItems) {
        if (item != &gGlobal.Root && dynamic_cast<CBaseTag*>(item) == nullptr && FullName(*item) != name)
            std::abort();
        if (server.publishedIds.count(item) == 0)
            std::abort();
    }
    for (const auto& entry : server.publishedIds) {
        UA_NodeClass nodeClass;
        if (UA_Server_readNodeClass(server.uaServer, server.PublishedNodeId(entry.first), &nodeClass) !=
            UA_STATUSCODE_GOOD)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CUAServer& server = Server();
    BuildTree();
    for (const auto& child : gGlobal.Root)
        server.CreateUAItems(child.second, server.folderId);

    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (size_t calls = 0; !bytes.empty() && calls < kMaxCalls; ++calls) {
        const size_t end = std::min(bytes.find('\n'), bytes.size());
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (!line.empty())
            Call(server, kMethods[static_cast<std::uint8_t>(line[0]) % 3], line.substr(1));
    }
    CheckPublished(server);

    while (!gGlobal.Root.empty()) {
        CItem* channel = gGlobal.Root.begin()->second;
        if (!server.Unpublish(channel))
            std::abort();
        channel->Delete();
    }
    if (server.mapItems.size() != 1 || server.publishedIds.size() != 1)
        std::abort();
    return 0;
}
