// The address space of a runtime tree and the five methods, driven over
// loopback by open62541's client.
#include "channel.h"
#include "datag.h"
#include "device.h"
#include "global.h"
#include "group.h"
#include "methods.h"
#include "serveridentity.h"
#include "uaserver.h"
#include "valueconvert.h"
#include "support/log_capture.h"
#include "support/loopback.h"
#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/client_subscriptions.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The device's published _Connection; -1 before it holds a number.
int PublishedConnection(CDevice& device)
{
    // The variant is initialised so that UA_Variant_clear below is valid even when GetValue leaves
    // it empty. The quality is read but ignored.
    UA_Variant value;
    UA_Variant_init(&value);
    uint32_t quality = 0;
    device._Connection.GetValue(value, quality);
    // An empty variant, or one holding any type other than Int32, gives -1. A wait for the value 1
    // therefore keeps polling until polling has published a real number.
    const int connection = UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_INT32])
        ? *static_cast<UA_Int32*>(value.data) : -1;
    UA_Variant_clear(&value);
    return connection;
}

// Creates the node, renames it and hangs it under `parent`. EXPECT rather than ASSERT lets a
// failed append be reported while the helper still returns the node. TearDown frees the whole tree
// through gGlobal.Root.DeleteAllChildren.
template <class Node>
Node* Add(CItem& parent, const std::string& name)
{
    auto* node = new Node();
    node->Rename(name);
    EXPECT_TRUE(parent.AppendChild(node));
    return node;
}

// The register type and write flag are set before Init, so Init sees them. The write flag alone
// does not make a tag writable: T1 below asks for writes on an input register and is still
// published with access level 1.
CDATag* AddTag(CItem& group, const std::string& name, en_ModbusRegType regType, bool write)
{
    auto* tag = Add<CDATag>(group, name);
    tag->RegType = regType;
    tag->bWrite = write;
    tag->Init();
    return tag;
}

// COM1 (TCP) . PLC (emulated) . Fast . {T1 input register, H1 holding register}
// and COM1 . Off (exchange off).
void BuildTree()
{
    // The tree hangs on the process-wide gGlobal.Root, which every test shares. TearDown empties
    // it so that each SetUp builds the same tree again. The channel's fields are set before its
    // Init runs.
    auto* channel = Add<CChannel>(gGlobal.Root, "COM1");
    channel->TypeChannel = CChannelInfo::CHANNEL_TCP;
    channel->TypeProtocol = 2;
    channel->Init();
    // An emulated device lets polling publish a connection state without real hardware. Tests wait
    // for _Connection to read 1 before relying on polling.
    auto* device = Add<CDevice>(*channel, "PLC");
    device->bEmulation = true;
    auto* group = Add<CGroup>(*device, "Fast");
    // T1 is published read-only (access level 1) and H1 writable (3), although both are built with
    // the write flag set.
    AddTag(*group, "T1", MB_INPUT_REGISTER, true);
    AddTag(*group, "H1", MB_HOLDING_REGISTER, true);
    // Off is given address 2 because PLC keeps its default address.
    // SerialPortsAndDeviceAddressesAreNotShared shows that address is 1: a second device at 1 is
    // refused. With bExchange false, Off's published _Exchange reads false.
    auto* off = Add<CDevice>(*channel, "Off");
    off->Addr = 2;
    off->bExchange = false;
    off->bEmulation = true;
}

// SetUp order matters. The tree must exist before CreateNodes publishes it. The server must be
// started before the loop thread iterates it. The client connects last, because only a running
// loop answers it.
class MethodsTest : public testing::Test {
protected:
    // TearDown undoes what SetUp did, however far it came: the client comes
    // first, and the loop runs only once the server started.
    void SetUp() override
    {
        client = UA_Client_new();
        UA_ClientConfig_setDefault(UA_Client_getConfig(client));
        // CreateNodes publishes whatever the root holds at this point, so the tree is built first.
        BuildTree();
        server.port = FreeTcpPort();
        ASSERT_EQ(server.Create(), 0);
        server.CreateNodes();
        // CreateMethods answers false when it has succeeded, hence ASSERT_FALSE.
        ASSERT_FALSE(CreateMethods(server));
        ASSERT_EQ(UA_Server_run_startup(server.uaServer), UA_STATUSCODE_GOOD);
        // `loop` becomes joinable only here. TearDown uses that to know whether the startup above
        // succeeded and shutdown is due. Each iteration checks the atomic `running`, so clearing
        // it ends the thread within one iterate call.
        loop = std::thread([this] {
            while (running)
                UA_Server_run_iterate(server.uaServer, true);
        });
        const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(server.port);
        // The connect goes through only because the loop thread is already serving the server.
        ASSERT_EQ(UA_Client_connect(client, url.c_str()), UA_STATUSCODE_GOOD);
    }
    void TearDown() override
    {
        // The client's session is closed while the loop still iterates, so the server can process
        // the disconnect.
        UA_Client_disconnect(client);
        UA_Client_delete(client);
        if (loop.joinable()) {
            running = false;
            loop.join();
            UA_Server_run_shutdown(server.uaServer);
        }
        // Exchange is stopped before the server and the tree that polling reads are deleted.
        gGlobal.StopExchange(true);
        server.Delete();
        // Clears the shared root so the next test's BuildTree does not find COM1 already present.
        gGlobal.Root.DeleteAllChildren();
    }

    // UA_NODEID_STRING wraps the string's characters without copying them, so `name` must outlive
    // the returned id. Every item's node id is its full dotted name in namespace 2.
    UA_NodeId Id(const std::string& name)
    {
        return UA_NODEID_STRING(2, const_cast<char*>(name.c_str()));
    }
    // Any status other than Good, such as an unknown node id, counts as absent.
    bool Exists(const std::string& name)
    {
        UA_NodeClass nodeClass;
        return UA_Client_readNodeClassAttribute(client, Id(name), &nodeClass) == UA_STATUSCODE_GOOD;
    }
    // A failed read leaves the preset 0. Level 1 means readable only; 3 means readable and
    // writable.
    UA_Byte AccessLevel(const std::string& name)
    {
        UA_Byte level = 0;
        UA_Client_readAccessLevelAttribute(client, Id(name), &level);
        return level;
    }
    UA_Byte UserAccessLevel(const std::string& name)
    {
        UA_Byte level = 0;
        UA_Client_readUserAccessLevelAttribute(client, Id(name), &level);
        return level;
    }
    // A failed read answers the null node id, which never equals a real data type.
    UA_NodeId DataType(const std::string& name)
    {
        UA_NodeId type = UA_NODEID_NULL;
        UA_Client_readDataTypeAttribute(client, Id(name), &type);
        return type;
    }
    // If the read fails, the name stays initialised and empty, so the helper answers "". The same
    // holds for DisplayName.
    std::string BrowseName(const std::string& name)
    {
        UA_QualifiedName browseName;
        UA_QualifiedName_init(&browseName);
        UA_Client_readBrowseNameAttribute(client, Id(name), &browseName);
        std::string text(reinterpret_cast<const char*>(browseName.name.data), browseName.name.length);
        UA_QualifiedName_clear(&browseName);
        return text;
    }
    std::string DisplayName(const std::string& name)
    {
        UA_LocalizedText displayName;
        UA_LocalizedText_init(&displayName);
        UA_Client_readDisplayNameAttribute(client, Id(name), &displayName);
        std::string text(reinterpret_cast<const char*>(displayName.text.data), displayName.text.length);
        UA_LocalizedText_clear(&displayName);
        return text;
    }
    // One notification of a monitored item: its status and its value as a
    // number (NaN when it has none).
    struct Sample {
        UA_StatusCode status;
        double value;
    };
    // Subscribes to a variable's value; each notification appends a sample.
    // The subscription's identifier, 0 on failure.
    UA_UInt32 MonitorValue(const std::string& name, std::vector<Sample>& samples)
    {
        const UA_CreateSubscriptionResponse subscription = UA_Client_Subscriptions_create(
            client, UA_CreateSubscriptionRequest_default(), nullptr, nullptr, nullptr);
        if (subscription.responseHeader.serviceResult != UA_STATUSCODE_GOOD)
            return 0;
        const auto notified = [](UA_Client*, UA_UInt32, void*, UA_UInt32, void* context,
                                 UA_DataValue* value) {
            // The status is copied even for a Bad notification. A node deleted under the item
            // reports BadNodeIdUnknown, and the rename test waits for exactly that.
            Sample sample{value->status, std::nan("")};
            ValueConvert::ToDouble(value->value, sample.value);
            static_cast<std::vector<Sample>*>(context)->push_back(sample);
        };
        const UA_MonitoredItemCreateResult item = UA_Client_MonitoredItems_createDataChange(
            client, subscription.subscriptionId, UA_TIMESTAMPSTORETURN_BOTH,
            UA_MonitoredItemCreateRequest_default(Id(name)), &samples, notified, nullptr);
        // When the monitored item fails, 0 is returned, although the subscription created above
        // stays open.
        return item.statusCode == UA_STATUSCODE_GOOD ? subscription.subscriptionId : 0;
    }
    // Runs the client until a sample meets `condition` or `limit` passes.
    bool WaitForSample(const std::vector<Sample>& samples,
                       const std::function<bool(const Sample&)>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        // Notifications arrive only while the client iterates, so each check first runs the client
        // for up to 50 ms. The default limit is 5 seconds.
        return WaitUntil([&] {
            UA_Client_run_iterate(client, 50);
            return std::any_of(samples.begin(), samples.end(), condition);
        }, limit);
    }
    UA_StatusCode WriteBoolean(const std::string& name, bool on)
    {
        // setScalar does not copy, so `value` must stay alive until the write below has returned.
        UA_Boolean value = on;
        UA_Variant variant;
        UA_Variant_setScalar(&variant, &value, &UA_TYPES[UA_TYPES_BOOLEAN]);
        return UA_Client_writeValueAttribute(client, Id(name), &variant);
    }
    std::optional<bool> ReadBoolean(const std::string& name)
    {
        UA_Variant value;
        UA_Variant_init(&value);
        // Stays empty when the read fails or the value is not a scalar Boolean, so a test can tell
        // "false" from "unreadable".
        std::optional<bool> result;
        if (UA_Client_readValueAttribute(client, Id(name), &value) == UA_STATUSCODE_GOOD &&
            UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_BOOLEAN]))
            result = *static_cast<UA_Boolean*>(value.data);
        UA_Variant_clear(&value);
        return result;
    }
    // Every node of this namespace below "Каналы" (hierarchical references)
    // with the status a read of its value answers (Good for the others).
    std::map<std::string, UA_StatusCode> BrowseAndRead()
    {
        // A depth-first walk that uses `pending` as a stack. Object nodes are browsed in turn;
        // variables are read; any other node, such as a method, counts as Good. Keys are names in
        // an ordered map, so two snapshots compare equal exactly when they hold the same nodes
        // with the same read statuses.
        std::map<std::string, UA_StatusCode> nodes;
        std::vector<std::string> pending = {kChannelsFolder};
        while (!pending.empty()) {
            const std::string parent = pending.back();
            pending.pop_back();
            UA_BrowseDescription description;
            UA_BrowseDescription_init(&description);
            description.nodeId = Id(parent);
            description.browseDirection = UA_BROWSEDIRECTION_FORWARD;
            // Including subtypes catches Organizes and HasComponent alike. Forward hierarchical
            // references do not include HasTypeDefinition, so type nodes are not followed.
            description.referenceTypeId = UA_NODEID_NUMERIC(0, UA_NS0ID_HIERARCHICALREFERENCES);
            description.includeSubtypes = true;
            // Only the node class is needed, both to decide whether to read the node and whether
            // to descend into it.
            description.resultMask = UA_BROWSERESULTMASK_NODECLASS;
            UA_BrowseRequest request;
            UA_BrowseRequest_init(&request);
            request.nodesToBrowse = &description;
            request.nodesToBrowseSize = 1;
            UA_BrowseResponse response = UA_Client_Service_browse(client, request);
            for (size_t i = 0; i < response.resultsSize; ++i)
                for (size_t j = 0; j < response.results[i].referencesSize; ++j) {
                    const UA_ReferenceDescription& reference = response.results[i].references[j];
                    const UA_NodeId& child = reference.nodeId.nodeId;
                    // Nodes outside namespace 2 or without string ids are not items and are
                    // skipped.
                    if (child.namespaceIndex != 2 || child.identifierType != UA_NODEIDTYPE_STRING)
                        continue;
                    const std::string name(reinterpret_cast<const char*>(child.identifier.string.data),
                                           child.identifier.string.length);
                    nodes[name] = reference.nodeClass == UA_NODECLASS_VARIABLE
                        ? ReadStatus(name) : UA_STATUSCODE_GOOD;
                    if (reference.nodeClass == UA_NODECLASS_OBJECT)
                        pending.push_back(name);
                }
            // The name has already been copied into a std::string, so clearing the response here
            // leaves nothing dangling.
            UA_BrowseResponse_clear(&response);
        }
        return nodes;
    }
    // Only the service status matters. The value read is thrown away.
    UA_StatusCode ReadStatus(const std::string& name)
    {
        UA_Variant value;
        UA_Variant_init(&value);
        const UA_StatusCode status = UA_Client_readValueAttribute(client, Id(name), &value);
        UA_Variant_clear(&value);
        return status;
    }
    // Calls a method; "" when the call itself failed.
    std::string Call(const std::string& method, const std::string& input)
    {
        // Methods are looked up under namespace 2. Answers are compared against "Success" and
        // "Failed".
        return CallFolderMethod(client, 2, method, input);
    }

    CUAServer server;
    std::thread loop;
    // Starts true so the loop thread iterates as soon as SetUp starts it.
    std::atomic<bool> running{true};
    UA_Client* client = nullptr;
};

// The methods with the server's log lines recorded (from before the server
// loop starts until it has stopped).
class LoggedMethodsTest : public MethodsTest {
protected:
    LogCapture log;
};

TEST_F(MethodsTest, TreeIsPublishedWithServiceValuesAndAccessLevels)
{
    // Methods are published as children of the folder under "Каналы.<method>". Service values
    // appear under each device.
    for (const char* name : {"Каналы", "COM1", "COM1.PLC", "COM1.PLC.Fast", "COM1.PLC.Fast.T1",
                             "COM1.PLC._Emulation", "COM1.PLC._Exchange", "COM1.PLC._Connection",
                             "COM1.PLC._ResponseTime", "COM1.PLC._ScanTime",
                             "Каналы.startExchange", "Каналы.editNode"})
        EXPECT_TRUE(Exists(name)) << name;
    EXPECT_EQ(AccessLevel("COM1.PLC.Fast.T1"), 1);
    EXPECT_EQ(AccessLevel("COM1.PLC.Fast.H1"), 3);
    EXPECT_EQ(AccessLevel("COM1.PLC._Connection"), 1);

    UA_Variant value;
    UA_Variant_init(&value);
    // Off was built with bExchange false, and its published switch must show that.
    ASSERT_EQ(UA_Client_readValueAttribute(client, Id("COM1.Off._Exchange"), &value),
              UA_STATUSCODE_GOOD);
    ASSERT_TRUE(UA_Variant_hasScalarType(&value, &UA_TYPES[UA_TYPES_BOOLEAN]));
    EXPECT_FALSE(*static_cast<UA_Boolean*>(value.data));
    UA_Variant_clear(&value);
}

// Any status other than Good passes, because T1 is published with access level 1.
TEST_F(MethodsTest, ReadOnlyTagRefusesWrites)
{
    UA_Variant value;
    UA_Float number = 1.5f;
    UA_Variant_setScalar(&value, &number, &UA_TYPES[UA_TYPES_FLOAT]);
    EXPECT_NE(UA_Client_writeValueAttribute(client, Id("COM1.PLC.Fast.T1"), &value),
              UA_STATUSCODE_GOOD);
}

TEST_F(MethodsTest, AddNodeValidatesPayloads)
{
    // Each case holds a payload for addNode and the expected answer.
    const struct {
        const char* payload;
        const char* answer;
    } cases[] = {
        {"COM1;2;D3;3;1;1;125;2000;0", "Success"},
        {"COM1;2;D200;200;1;1;100;1500;", "Success"},  // empty last field reads 0
        {"COM1;2;D3;4;1;1;125;2000;0", "Failed"},      // name taken
        {"COM1;2;D4;256;1;1;125;2000;0", "Failed"},    // address out of range
        {"COM1;2;D4;x;1;1;125;2000;0", "Failed"},      // not a number
        {"COM1;2;D4;4;1;1;125;2001;0", "Failed"},      // request limit
        {"COM1;2;D.4;4;1;1;125;2000;0", "Failed"},     // "." in a name
        {"COM1;2;D4;4;1;1;125", "Failed"},             // too few fields
        {"COM1.PLC;2;D4;4;1;1;125;2000;0", "Failed"},  // a device under a device
        {"Nowhere;2;D4;4;1;1;125;2000;0", "Failed"},
        {"COM1;9;X", "Failed"},
        {"COM1.PLC;3;Slow;2;1", "Success"},
        {"COM1.PLC.Slow;4;W1;3;10;2;0;1;1;1;0;0;1;1;0;0", "Success"},
        {"COM1.PLC.Slow;4;W2;3;10;2;0;1;1;1;0;0;1;2;0;0", "Failed"}, // 12 and 13 differ
        {"Каналы;1;NET;1;2;1000;3;0;16777343;502;3000", "Success"},
        // What the configurator's dialogs send: value type -1 for a coil or a
        // discrete input, any byte order for a value without byte orders.
        {"COM1.PLC.Slow;4;C9;1;5;-1;7;1;1;0;0;0;0;0;0;0", "Success"},
        {"COM1.PLC.Slow;4;D9;0;5;-1;0;1;0;0;0;0;0;0;0;0", "Success"},
        {"COM1.PLC.Slow;4;B9;3;7;8;9;1;1;0;0;0;0;0;0;0", "Success"},
        {"COM1.PLC.Slow;4;X9;3;7;-1;0;1;1;0;0;0;0;0;0;0", "Failed"},  // -1 for a register
        {"COM1.PLC.Slow;4;X9;3;7;2;2;1;1;0;0;0;0;0;0;0", "Failed"},   // Int16 has two orders
        {"COM1.PLC.Slow;4;X9;3;7;24;0;1;1;0;0;0;0;0;0;0", "Failed"},  // no such value type
        // Registers end at the last protocol address at most.
        {"COM1.PLC.Slow;4;F1;3;65533;1;0;1;1;1;0;0;0;0;0;0", "Success"}, // Float64 on the last four
        {"COM1.PLC.Slow;4;F2;3;65534;1;0;1;1;1;0;0;0;0;0;0", "Failed"},
        {"COM1.PLC.Slow;4;S2;1;65535;-1;0;1;1;1;2000;0;0;0;0;0", "Failed"}, // coil segment of 2000
        {"COM1.PLC;3;_ScanTime;1;1", "Failed"},                       // a service value's name
        {"COM1.PLC;3;G\xc3;1;1", "Failed"},                          // cut UTF-8
        {"COM1;0;X", "Failed"},
        {"COM1;5;X", "Failed"},
        // Numbers after blanks and with a sign; any flag but 0 is on.
        {"COM1.PLC;3;Blank; 100;0", "Success"},
        {"COM1.PLC;3;Tab;\t100;0", "Success"},
        {"COM1.PLC;3;Signed;+100;0", "Success"},
        {"COM1.PLC;3;Late;100ms;0", "Failed"},
        {"COM1.PLC;3;Bare; ;0", "Failed"},
        {"COM1;2;D5;5;2;-1;125;2000;0", "Success"},
        {"COM1.PLC.Slow;4;F9;3;8;2;0;2;7;2;0;0;0;0;0;0", "Success"},
        // One field too many for each kind.
        {"COM1;2;D6;6;1;1;125;2000;0;0", "Failed"},
        {"COM1.PLC;3;G6;1;1;0", "Failed"},
        {"COM1.PLC.Slow;4;T6;3;6;2;0;1;1;1;0;0;0;0;0;0;0", "Failed"},
        {"Каналы;1;NET6;1;2;1000;3;0;16777343;502;3000;0", "Failed"},
    };
    // The cases run in order against one tree, and later cases depend on earlier ones. "D3" is
    // taken only because the first case added it. The tags W1 to F9 need the group Slow, which the
    // "COM1.PLC;3;Slow;2;1" case creates.
    for (const auto& c : cases)
        EXPECT_EQ(Call("addNode", c.payload), c.answer) << c.payload;
    // D200 was accepted with an empty last field and published along with its service values.
    EXPECT_TRUE(Exists("COM1.D200._Exchange"));
    // No D4 variant left a node behind.
    EXPECT_FALSE(Exists("COM1.D4"));
    EXPECT_EQ(AccessLevel("COM1.PLC.Slow.W1"), 3);
    // W1 is published as Double even though its register is a plain holding register.
    const UA_NodeId scaled = DataType("COM1.PLC.Slow.W1");
    EXPECT_TRUE(UA_NodeId_equal(&scaled, &UA_TYPES[UA_TYPES_DOUBLE].typeId));
    // mapItems is keyed by full dotted name. For D200, the fourth field 200 became Addr, the
    // eighth field 1500 became MaxDiscretsInReqv, and the empty ninth field became
    // MaxFragmentation 0.
    auto* device = dynamic_cast<CDevice*>(server.mapItems.at("COM1.D200"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Addr, 200);
    EXPECT_EQ(device->MaxDiscretsInReqv, 1500);
    EXPECT_EQ(device->MaxFragmentation, 0);
    auto* tag = dynamic_cast<CDATag*>(server.mapItems.at("COM1.PLC.Slow.W1"));
    ASSERT_NE(tag, nullptr);
    // W1 was sent with address 10 and is kept as 9. By the same shift, F1 at 65533 becomes 65532,
    // and a Float64 covers 65532 to 65535, the last four. F2 at 65534 would reach 65536, which is
    // past the end, so it was refused.
    EXPECT_EQ(tag->Addr, 9); // the protocol address, as the loader keeps it
    EXPECT_TRUE(Exists("NET"));
    // The coil C9 was sent with value type -1, and the register B9 with byte order 9 on a type
    // without byte orders. Both keep no byte order.
    for (const char* name : {"COM1.PLC.Slow.C9", "COM1.PLC.Slow.B9"})
        EXPECT_EQ(dynamic_cast<CDATag&>(*server.mapItems.at(name)).ByteOrder, CDATagInfo::kNoByteOrder)
            << name;
    // A coil is published as Boolean.
    const UA_NodeId boolean = DataType("COM1.PLC.Slow.C9");
    EXPECT_TRUE(UA_NodeId_equal(&boolean, &UA_TYPES[UA_TYPES_BOOLEAN].typeId));
    // The group refused for the name _ScanTime created no node below the service value of that
    // name.
    EXPECT_FALSE(Exists("COM1.PLC._ScanTime.G"));
    // " 100", "\t100" and "+100" all parse as an update rate of 100.
    for (const char* name : {"COM1.PLC.Blank", "COM1.PLC.Tab", "COM1.PLC.Signed"})
        EXPECT_EQ(dynamic_cast<CGroup&>(*server.mapItems.at(name)).UpdateRate, 100u) << name;
    // D5's flags were sent as 2 and -1, and both count as on.
    const auto& flagged = dynamic_cast<CDevice&>(*server.mapItems.at("COM1.D5"));
    EXPECT_TRUE(flagged.bExchange);
    EXPECT_TRUE(flagged.bEmulation);
    // F9's flag fields were sent as 2, 7 and 2, and all three read as true.
    const auto& written = dynamic_cast<CDATag&>(*server.mapItems.at("COM1.PLC.Slow.F9"));
    EXPECT_TRUE(written.bRead);
    EXPECT_TRUE(written.bWrite);
    EXPECT_TRUE(written.bWriteGroup);
    // Each payload with one field too many left no item behind.
    for (const char* name : {"COM1.D6", "COM1.PLC.G6", "COM1.PLC.Slow.T6", "NET6"})
        EXPECT_FALSE(Exists(name)) << name;
}

// An edit restarts only its channel, and the devices keep what clients
// wrote into their switches.
TEST_F(MethodsTest, EditKeepsWhatClientsWroteIntoTheSwitches)
{
    // A session is open, so exchange is running (see PollingRunsWhileAnySessionIsOpen).
    ASSERT_TRUE(gGlobal.IsStarted());
    // Polling has made the devices ready once it publishes the emulated state.
    auto& plc = dynamic_cast<CDevice&>(*server.mapItems.at("COM1.PLC"));
    ASSERT_TRUE(WaitUntil([&plc] { return PublishedConnection(plc) == 1; }));
    // The client turns off PLC's exchange and Off's emulation through the published switches. The
    // edit and the add that follow must not reset these switches.
    EXPECT_EQ(WriteBoolean("COM1.PLC._Exchange", false), UA_STATUSCODE_GOOD);
    EXPECT_EQ(WriteBoolean("COM1.Off._Emulation", false), UA_STATUSCODE_GOOD);
    // Only COM1 is restarted by this edit. The addNode call then touches the device Off, whose
    // switch was written above.
    EXPECT_EQ(Call("editNode", "COM1.PLC.Fast.H1;4;H1;3;1;4;1;1;1;1;0;0;0;0;0;0"), "Success");
    EXPECT_EQ(Call("addNode", "COM1.Off;3;G;1;1"), "Success");
    EXPECT_EQ(ReadBoolean("COM1.PLC._Exchange"), std::optional<bool>(false));
    EXPECT_EQ(ReadBoolean("COM1.Off._Emulation"), std::optional<bool>(false));
    // Restarting one channel leaves exchange as a whole started.
    EXPECT_TRUE(gGlobal.IsStarted());
}

TEST_F(MethodsTest, PollingRunsWhileAnySessionIsOpen)
{
    // A second session keeps exchange running after the fixture's client disconnects. Only when
    // the last session closes does it stop. The fixture's client is disconnected again in
    // TearDown.
    UA_Client* second = UA_Client_new();
    UA_ClientConfig_setDefault(UA_Client_getConfig(second));
    const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(server.port);
    ASSERT_EQ(UA_Client_connect(second, url.c_str()), UA_STATUSCODE_GOOD);
    EXPECT_TRUE(gGlobal.IsStarted());
    UA_Client_disconnect(client);
    // This gives the server loop time to process the closed session before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(gGlobal.IsStarted());
    UA_Client_disconnect(second);
    EXPECT_TRUE(WaitUntil([] { return !gGlobal.IsStarted(); }));
    UA_Client_delete(second);
}

TEST_F(MethodsTest, EditNodeUpdatesThePublishedTypeAndRefusesBadPayloads)
{
    // Value type 4 publishes H1 as Int16.
    EXPECT_EQ(Call("editNode", "COM1.PLC.Fast.H1;4;H1;3;1;4;1;1;1;1;0;0;0;0;0;0"), "Success");
    const UA_NodeId type = DataType("COM1.PLC.Fast.H1");
    EXPECT_TRUE(UA_NodeId_equal(&type, &UA_TYPES[UA_TYPES_INT16].typeId));
    EXPECT_EQ(Call("addNode", "COM1.PLC;3;G2;1;1"), "Success");

    const char* const refused[] = {
        "COM1.PLC;2;Off;5;1;1;100;1000;0",              // a sibling's name
        "COM1.PLC;3;PLC3;1;1",                           // kind of another item
        "COM1.PLC.Fast;3;Fast;1",                        // a group needs 5 fields
        "COM1.PLC.Fast;3;G",                             // fewer fields than the kind reads
        "COM1.PLC;2",
        "COM1;1;X",
        "COM1.PLC.Fast.H1;4;H1;3;0;4;1;1;1;1;0;0;0;0;0;0", // address 0
        "COM1.PLC._Exchange;4;X;3;1;4;1;1;1;1;0;0;0;0;0;0",
        "COM1.PLC.Fast;3;_Emulation;1;1",                // a service value's name
        "COM1.PLC.Fast;3;F\xff;1;1",                     // not UTF-8
        "COM1.PLC.Fast;4294967299;Fast;1;1",             // kind 3 after a 32-bit cut
        "Каналы;1;X;1;2;1000;3;0;1;502;3000",
        "Missing;3;G;1;1",
    };
    // Each payload is refused, and H1 survives the refused edits aimed at it.
    for (const char* payload : refused)
        EXPECT_EQ(Call("editNode", payload), "Failed") << payload;
    EXPECT_TRUE(Exists("COM1.PLC.Fast.H1"));
}

// The user access level is the library's, derived from the access level.
TEST_F(LoggedMethodsTest, TagEditChangesTheAccessLevelAndLogsNoFailure)
{
    // A 0 in the ninth field makes H1 read-only (level 1). Sending 1 again restores level 3. The
    // user access level follows each time. Both edits log the call and no failure.
    EXPECT_EQ(Call("editNode", "COM1.PLC.Fast.H1;4;H1;3;1;4;1;1;0;1;0;0;0;0;0;0"), "Success");
    EXPECT_EQ(AccessLevel("COM1.PLC.Fast.H1"), 1);
    EXPECT_EQ(UserAccessLevel("COM1.PLC.Fast.H1"), 1);
    EXPECT_EQ(Call("editNode", "COM1.PLC.Fast.H1;4;H1;3;1;4;1;1;1;1;0;0;0;0;0;0"), "Success");
    EXPECT_EQ(UserAccessLevel("COM1.PLC.Fast.H1"), 3);
    EXPECT_TRUE(log.Contains("editNode was called"));
    EXPECT_FALSE(log.Contains("Failed"));
    EXPECT_FALSE(log.Contains("failed"));
}

// A group named after a service value is refused for its name before the
// channel pauses. The port lock held here keeps the polling thread from
// ending, so a pause would find the channel busy and refuse for that.
TEST_F(LoggedMethodsTest, ServiceValueNamesAreRefusedBeforeTheChannelPauses)
{
    // Polling must be running first. Holding the channel lock then keeps the polling thread from
    // ending. A pause would hit that and fail for a different reason, so the logged name-check
    // text proves the name check comes first.
    auto& plc = dynamic_cast<CDevice&>(*server.mapItems.at("COM1.PLC"));
    ASSERT_TRUE(WaitUntil([&plc] { return PublishedConnection(plc) == 1; })); // polling runs
    CChannelLock held(plc.Channel());
    // The names are checked one by one against addNode, which names the new item, and editNode,
    // which names the edited group.
    for (const char* name : kServiceValueNames) {
        const struct {
            std::string method, payload, item;
        } refused[] = {
            {"addNode", std::string("COM1.PLC;3;") + name + ";1;1", std::string("COM1.PLC.") + name},
            {"editNode", std::string("COM1.PLC.Fast;3;") + name + ";1;1", "COM1.PLC.Fast"},
        };
        for (const auto& c : refused) {
            EXPECT_EQ(Call(c.method, c.payload), "Failed") << c.payload;
            // The warning names the would-be full item for addNode and the edited item for
            // editNode.
            EXPECT_TRUE(log.Contains(UA_LOGLEVEL_WARNING, c.method + " of \"" + c.item +
                                                              "\" failed: a name the address space keeps for itself"))
                << c.payload;
        }
    }
}

// A rename refused for a node in the way touches no node: a monitored item
// below the item goes on reporting without a gap, a node that only the test
// hung below the item is still there (deleting and publishing the item again
// would lose it), and the log names the node in the way.
TEST_F(LoggedMethodsTest, RefusedRenameLeavesTheNodesAloneAndNamesTheClash)
{
    // PLC's exchange is on, so the monitored _Exchange must first report 1 before the rename is
    // tried.
    const std::string exchange = "COM1.PLC._Exchange";
    std::vector<Sample> sampled;
    ASSERT_NE(MonitorValue(exchange, sampled), 0u);
    ASSERT_TRUE(WaitForSample(sampled, [](const Sample& s) { return s.value == 1; }));
    const std::string marker = "COM1.PLC.Fast.Marker";
    // The marker is added through the server API only, so it exists nowhere in the item tree. A
    // delete-and-publish of Fast would lose it.
    ASSERT_EQ(UA_Server_addObjectNode(server.uaServer, Id(marker), Id("COM1.PLC.Fast"),
                                      UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
                                      UA_QUALIFIEDNAME(2, const_cast<char*>(marker.c_str())),
                                      UA_NODEID_NUMERIC(0, UA_NS0ID_FOLDERTYPE),
                                      UA_ObjectAttributes_default, nullptr, nullptr),
              UA_STATUSCODE_GOOD);

    // This is exactly the full name that renaming COM1 to COM9 would give the group Fast. It is
    // placed under the Objects folder so that no item owns it.
    const std::string intruder = "COM9.PLC.Fast";
    ASSERT_EQ(UA_Server_addObjectNode(server.uaServer, Id(intruder), UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                                      UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
                                      UA_QUALIFIEDNAME(2, const_cast<char*>(intruder.c_str())),
                                      UA_NODEID_NUMERIC(0, UA_NS0ID_FOLDERTYPE),
                                      UA_ObjectAttributes_default, nullptr, nullptr),
              UA_STATUSCODE_GOOD);

    // The refused rename must name the node in the way in a warning.
    EXPECT_EQ(Call("editNode", "COM1;1;COM9;1;2;1000;3;0;16777343;502;3000"), "Failed");
    EXPECT_TRUE(log.Contains(UA_LOGLEVEL_WARNING, "editNode of \"COM1\" failed: the node COM9.PLC.Fast exists"));
    EXPECT_TRUE(Exists(marker));
    // The switch still answers, and the sample 0 must arrive. Every sample seen must be Good, so
    // the item never reported a deleted node.
    EXPECT_EQ(WriteBoolean(exchange, false), UA_STATUSCODE_GOOD);
    EXPECT_TRUE(WaitForSample(sampled, [](const Sample& s) { return s.value == 0; }));
    for (const Sample& sample : sampled)
        EXPECT_EQ(sample.status, UA_STATUSCODE_GOOD) << UA_StatusCode_name(sample.status);
}

// As in the file: one serial channel per port number and one device per
// address of a channel, an edited item aside; TCP channels may share a peer.
TEST_F(MethodsTest, SerialPortsAndDeviceAddressesAreNotShared)
{
    // The two suffixes differ only in one number, 950 against 951. The steps use that number as
    // the serial port.
    const std::string serial = ";0;0;300;1;0;950;9600;8;1;0;0;0;0";
    const std::string otherPort = ";0;0;300;1;0;951;9600;8;1;0;0;0;0";
    const struct {
        const char* method;
        std::string payload;
        const char* answer;
    } steps[] = {
        {"addNode", "Каналы;1;C1" + serial, "Success"},
        {"addNode", "Каналы;1;C2" + serial, "Failed"},
        {"addNode", "Каналы;1;C2" + otherPort, "Success"},
        {"editNode", "C2;1;C2" + serial, "Failed"},
        {"editNode", "C1;1;C1" + serial, "Success"},
        {"editNode", "C1;1;C3" + serial, "Success"},
        {"addNode", "Каналы;1;NET;1;2;1000;3;0;16777343;502;3000", "Success"},
        {"addNode", "Каналы;1;NET2;1;2;1000;3;0;16777343;502;3000", "Success"},
        {"addNode", "COM1;2;PLCdup;1;1;1;125;2000;0", "Failed"},
        {"editNode", "COM1.Off;2;Off;1;0;1;125;2000;0", "Failed"},
        {"editNode", "COM1.PLC;2;PLC;1;1;1;100;2000;0", "Success"},
        {"addNode", "C3;2;PLC;1;1;1;125;2000;0", "Success"},
    };
    // The steps run in order. C1 takes 950, so C2 on 950 is refused, both as an add and as an
    // edit. C1 may edit itself, even into C3, while keeping 950. NET and NET2 share a peer. PLCdup
    // and Off both ask for address 1, which PLC holds. PLC may keep its own address, and C3 may
    // reuse the name PLC.
    for (const auto& step : steps)
        EXPECT_EQ(Call(step.method, step.payload), step.answer) << step.method << " " << step.payload;
    for (const char* name : {"C3", "C2", "NET2", "C3.PLC"})
        EXPECT_TRUE(Exists(name)) << name;
    EXPECT_FALSE(Exists("COM1.PLCdup"));
    // The refused edit left Off at address 2.
    EXPECT_EQ(dynamic_cast<CDevice&>(*server.mapItems.at("COM1.Off")).Addr, 2);
    // PLC's accepted edit changed 125 to 100.
    EXPECT_EQ(dynamic_cast<CDevice&>(*server.mapItems.at("COM1.PLC")).MaxRegsInReqv, 100);
}

// A rename publishes the item's subtree again under the new full names, as a
// restart from the saved file would, and frees the old ones.
TEST_F(MethodsTest, EditNodeRenameRepublishesTheSubtree)
{
    // Subscribing before the rename lets the test see the old T1 node disappear.
    std::vector<Sample> sampled;
    const UA_UInt32 subscription = MonitorValue("COM1.PLC.Fast.T1", sampled);
    ASSERT_NE(subscription, 0u);

    // The device is renamed to PLC2, with address 5.
    EXPECT_EQ(Call("editNode", "COM1.PLC;2;PLC2;5;1;1;100;1000;0"), "Success");
    for (const char* name : {"COM1.PLC2", "COM1.PLC2.Fast", "COM1.PLC2.Fast.T1", "COM1.PLC2._Exchange"}) {
        EXPECT_TRUE(Exists(name)) << name;
        // Browse and display names follow the new full dotted id.
        EXPECT_EQ(BrowseName(name), name);
        EXPECT_EQ(DisplayName(name), name);
        EXPECT_EQ(server.mapItems.count(name), 1u) << name;
    }
    for (const char* name : {"COM1.PLC", "COM1.PLC.Fast.T1", "COM1.PLC._Exchange"}) {
        EXPECT_FALSE(Exists(name)) << name;
        EXPECT_EQ(server.mapItems.count(name), 0u) << name;
    }
    // The last notification must report the old node as unknown, which shows the old node was
    // removed.
    EXPECT_TRUE(WaitUntil([&] {
        UA_Client_run_iterate(client, 50);
        return !sampled.empty() && sampled.back().status == UA_STATUSCODE_BADNODEIDUNKNOWN;
    }));

    // Methods find the item under its new name; the old one is free again.
    EXPECT_EQ(Call("editNode", "COM1.PLC2.Fast.H1;4;H1;3;1;4;1;1;1;1;0;0;0;0;0;0"), "Success");
    const UA_NodeId type = DataType("COM1.PLC2.Fast.H1");
    EXPECT_TRUE(UA_NodeId_equal(&type, &UA_TYPES[UA_TYPES_INT16].typeId));
    // The freed name PLC can be taken again by a new device at address 7.
    EXPECT_EQ(Call("addNode", "COM1;2;PLC;7;1;1;125;2000;0"), "Success");
    EXPECT_TRUE(Exists("COM1.PLC._Exchange"));
    // Renaming the channel moves both devices' nodes under LINE.
    EXPECT_EQ(Call("editNode", "COM1;1;LINE;1;2;1000;3;0;16777343;502;3000"), "Success");
    EXPECT_TRUE(Exists("LINE.PLC2.Fast.T1"));
    EXPECT_TRUE(Exists("LINE.PLC._ScanTime"));
    EXPECT_FALSE(Exists("COM1.PLC2.Fast.T1"));
    // Deleting under the new name removes that device's subtree.
    EXPECT_EQ(Call("deleteNode", "LINE.PLC2"), "Success");
    EXPECT_FALSE(Exists("LINE.PLC2.Fast.T1"));
}

// A rename whose new node identifiers are taken is refused before anything
// changes: the nodes, their reads and the polling stay as they were.
TEST_F(MethodsTest, CollidingRenameChangesNothing)
{
    // A second channel, NET, gives the rename something to collide with.
    ASSERT_EQ(Call("addNode", "Каналы;1;NET;1;2;1000;3;0;16777343;502;3000"), "Success");
    auto& plc = dynamic_cast<CDevice&>(*server.mapItems.at("COM1.PLC"));
    ASSERT_TRUE(WaitUntil([&plc] { return PublishedConnection(plc) == 1; }));
    // Snapshot of every node below the folder, with its read status.
    const auto before = BrowseAndRead();
    ASSERT_EQ(before.count("COM1.PLC.Fast.T1"), 1u);

    const char* const collisions[] = {
        "COM1;1;Каналы;1;2;1000;3;0;16777343;502;3000",   // the folder
        "COM1;1;NET;1;2;1000;3;0;16777343;502;3000",      // another channel
        "COM1.PLC;2;Off;5;1;1;100;1000;0",                // another device
        "COM1.PLC.Fast;3;_Emulation;1;1",                 // a service value
        "COM1.PLC.Fast.T1;4;H1;3;1;4;1;1;1;1;0;0;0;0;0;0", // another tag
    };
    for (const char* payload : collisions) {
        EXPECT_EQ(Call("editNode", payload), "Failed") << payload;
        // A refused edit must leave each node name and each read status exactly as it was.
        EXPECT_EQ(BrowseAndRead(), before) << payload;
        EXPECT_TRUE(gGlobal.IsStarted()) << payload;
        // Polling was neither stopped nor left with a changed connection state.
        EXPECT_EQ(PublishedConnection(plc), 1) << payload;
    }
    // COM1 is still the same object that PLC hangs under, so the channel was not rebuilt.
    EXPECT_EQ(server.mapItems.at("COM1"), plc.GetParent());
    // After the refusals, a rename to a free name still works.
    EXPECT_EQ(Call("editNode", "COM1;1;LINE;1;2;1000;3;0;16777343;502;3000"), "Success");
    EXPECT_TRUE(Exists("LINE.PLC.Fast.T1"));
}

// A republish that fails on a node no check foresaw brings the old name and
// nodes back.
TEST_F(MethodsTest, FailedRepublishRestoresTheOldNodes)
{
    // The names come from an ordered map, so the vectors compare as sorted lists.
    const auto nodeNames = [this] {
        std::vector<std::string> names;
        for (const auto& node : BrowseAndRead())
            names.push_back(node.first);
        return names;
    };
    const std::vector<std::string> before = nodeNames();
    // This is the group Fast's full name after a rename to COM2. It hangs under the Objects
    // folder, so BrowseAndRead, which starts at the channels folder, never lists it.
    const std::string intruder = "COM2.PLC.Fast";
    ASSERT_EQ(UA_Server_addObjectNode(server.uaServer, Id(intruder),
                                      UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER),
                                      UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
                                      UA_QUALIFIEDNAME(2, const_cast<char*>(intruder.c_str())),
                                      UA_NODEID_NUMERIC(0, UA_NS0ID_FOLDERTYPE),
                                      UA_ObjectAttributes_default, nullptr, nullptr),
              UA_STATUSCODE_GOOD);
    auto& channel = dynamic_cast<CChannel&>(*server.mapItems.at("COM1"));
    // RepublishRenamed is called directly here, with the channel paused by hand. The pause must
    // succeed within one second.
    ASSERT_EQ(gGlobal.PauseChannel(channel, std::chrono::seconds(1)), CGlobal::EPause::Paused);
    // The intruder blocks the republish, so the call answers false.
    EXPECT_FALSE(server.RepublishRenamed(&channel, "COM2"));
    gGlobal.ResumeChannel(channel);

    // The old name, the browsed nodes and the map entries are all back. T1 still hangs under Fast.
    EXPECT_EQ(channel.GetName(), "COM1");
    EXPECT_EQ(nodeNames(), before);
    EXPECT_EQ(server.mapItems.count("COM2"), 0u);
    EXPECT_EQ(server.mapItems.at("COM1.PLC.Fast.T1")->GetParent()->GetName(), "Fast");
    // Methods still find the restored items.
    EXPECT_EQ(Call("editNode", "COM1.PLC.Fast.H1;4;H1;3;1;4;1;1;1;1;0;0;0;0;0;0"), "Success");
}

TEST_F(MethodsTest, DeleteNodeRemovesTheSubtreeOnce)
{
    // Deleting the device removes its tag and service nodes.
    EXPECT_EQ(Call("deleteNode", "COM1.PLC"), "Success");
    EXPECT_FALSE(Exists("COM1.PLC.Fast.T1"));
    EXPECT_FALSE(Exists("COM1.PLC._Exchange"));
    // `rfind(prefix, 0) == 0` is a starts-with test. It checks that no map key is the device or
    // lies below it.
    for (const auto& entry : server.mapItems)
        EXPECT_TRUE(entry.first != "COM1.PLC" && entry.first.rfind("COM1.PLC.", 0) != 0)
            << entry.first;
    // Each name here is refused: the device already deleted, the folder, a method, a service value
    // and an unknown name. The method node survives the attempt.
    for (const char* name : {"COM1.PLC", "Каналы", "Каналы.addNode", "COM1.Off._Exchange", "x"})
        EXPECT_EQ(Call("deleteNode", name), "Failed") << name;
    EXPECT_TRUE(Exists("Каналы.addNode"));
    EXPECT_EQ(Call("deleteNode", "COM1"), "Success");
    // After COM1 is deleted, exactly one map entry remains.
    EXPECT_EQ(server.mapItems.size(), 1u);
}

TEST_F(MethodsTest, ExchangeSwitchesAnswerSuccess)
{
    // An input of "1" stops or starts exchange. An empty input answers Success but leaves exchange
    // stopped.
    EXPECT_EQ(Call("stopExchange", "1"), "Success");
    EXPECT_FALSE(gGlobal.IsStarted());
    EXPECT_EQ(Call("startExchange", ""), "Success");
    EXPECT_FALSE(gGlobal.IsStarted());
    EXPECT_EQ(Call("startExchange", "1"), "Success");
    EXPECT_TRUE(gGlobal.IsStarted());
    EXPECT_EQ(Call("deleteNode", "COM1.PLC"), "Success");
    // Deleting a device does not stop exchange.
    EXPECT_TRUE(gGlobal.IsStarted());
}

} // namespace
