// The value callbacks of published tags when the tree below them fails:
// an exception must end as a Bad status, never cross the library's C code.
#include "channel.h"
#include "datag.h"
#include "device.h"
#include "global.h"
#include "group.h"
#include "uaserver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Every read and write that reaches this group throws, so each value callback under it meets an
// exception.
class ThrowingGroup : public CGroup {
public:
    int Read(CItem*, int*) override { throw std::runtime_error("read failed"); }
    int Write(CItem*, void*, int*) override { throw std::runtime_error("write failed"); }
};

// Renames the node and hangs it under parent. TearDown later deletes the whole tree from
// gGlobal.Root.
template <class Node>
Node* Add(CItem& parent, Node* node, const std::string& name)
{
    node->Rename(name);
    EXPECT_TRUE(parent.AppendChild(node));
    return node;
}

class ValueCallbacksTest : public testing::Test {
protected:
    void SetUp() override
    {
        // gGlobal.Root is shared by all tests, so TearDown has to empty it again.
        auto* channel = Add(gGlobal.Root, new CChannel(), "C");
        auto* device = Add(*channel, new CDevice(), "D");
        auto* group = Add(*device, new ThrowingGroup(), "G");
        tag = Add(*group, new CDATag(), "H");
        tag->RegType = MB_HOLDING_REGISTER;
        tag->bWrite = true;
        tag->Init();
        // SetUp stops here if the server cannot be created. CreateNodes then publishes the tree
        // built above.
        ASSERT_EQ(server.Create(), 0);
        server.CreateNodes();
    }
    void TearDown() override
    {
        server.Delete();
        gGlobal.Root.DeleteAllChildren();
    }

    CUAServer server;
    CDATag* tag = nullptr;
    // The dotted path of the names given in SetUp, in namespace 2.
    const UA_NodeId id = UA_NODEID_STRING(2, const_cast<char*>("C.D.G.H"));
};

TEST_F(ValueCallbacksTest, ExceptionBelowAReadOrWriteAnswersBad)
{
    UA_ReadValueId item;
    UA_ReadValueId_init(&item);
    item.nodeId = id;
    item.attributeId = UA_ATTRIBUTEID_VALUE;
    // The read goes through the tag's value callback down to ThrowingGroup::Read. The exception
    // has to come back as BadInternalError.
    UA_DataValue read = UA_Server_read(server.uaServer, &item, UA_TIMESTAMPSTORETURN_NEITHER);
    EXPECT_EQ(read.status, UA_STATUSCODE_BADINTERNALERROR);
    UA_DataValue_clear(&read);

    UA_Variant value;
    UA_Variant_init(&value);
    value.type = tag->UAType;
    // The value is a zeroed instance of the tag's own type, so the write matches the tag and goes
    // on to the callback.
    value.data = UA_new(tag->UAType);
    EXPECT_EQ(UA_Server_writeValue(server.uaServer, id, value), UA_STATUSCODE_BADINTERNALERROR);
    UA_Variant_clear(&value);
}

} // namespace
