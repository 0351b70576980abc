// Read answers of the server program over OPC UA carry each tag's quality as
// their status: Good, Uncertain after an exception answer, Bad outside a
// linear scale's source range, BadWaitingForInitialData before any exchange.
#include "server_fixture.h"
#include "support/timing.h"
#include "support/ua_connect.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// One device of the recording slave, whose data ends at address 199, and a
// device with exchange off. Addresses hold the same kind of value on both
// sides of each configured one, so the tests hold whichever protocol address
// a configured address stands for.
std::string QualityTable(uint16_t slavePort)
{
    return "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
           ";TCP1;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;" + std::to_string(slavePort) + ";1000\n"
           "DEVICE;1;2;3;4;5;6;7\n;PLC;1;Нет;125;2000;0;Да\n"
           "GROUP;1;2;3\n;G;100;мс\n"
           "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
           ";Good;Выходной регистр;10;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
           ";Missing;Выходной регистр;500;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n"
           // The slave holds 0x1000 and more: beyond the source range 0..1000.
           ";Scaled;Выходной регистр;20;0;0;Да;Да;Одиночная;Цел16;BA;Линейная шкала;0;1000;0;100;Константа;0\n"
           "DEVICE;1;2;3;4;5;6;7\n;Off;2;Нет;125;2000;0;Нет\n"
           "GROUP;1;2;3\n;G;100;мс\n"
           "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
           ";Idle;Выходной регистр;11;0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";
}

UA_StatusCode ReadStatus(UA_Client* client, const std::string& name)
{
    UA_ReadResponse response = ReadValue(client, UA_NODEID_STRING(2, const_cast<char*>(name.c_str())));
    UA_StatusCode status = response.responseHeader.serviceResult;
    if (status == UA_STATUSCODE_GOOD)
        status = response.resultsSize == 1 ? response.results[0].status : UA_STATUSCODE_BADUNEXPECTEDERROR;
    UA_ReadResponse_clear(&response);
    return status;
}

TEST(ServerReads, StatusIsTheTagsQuality)
{
    TempDir scratch;
    RecordingSlave slave;
    ASSERT_TRUE(slave.Start(scratch.Path() + "/slave.log"));
    ServerRun server;
    ASSERT_TRUE(server.Start(QualityTable(slave.Port()))) << server.Output();
    UA_Client* client = UA_Client_new();
    UA_ClientConfig_setDefault(UA_Client_getConfig(client));
    ASSERT_EQ(UA_Client_connect(client, server.Endpoint().c_str()), UA_STATUSCODE_GOOD);

    struct Case {
        const char* Name;
        UA_StatusCode Status;
    } const cases[] = {
        {"TCP1.PLC.G.Good", UA_STATUSCODE_GOOD},
        {"TCP1.PLC.G.Missing", UA_STATUSCODE_UNCERTAIN},
        {"TCP1.PLC.G.Scaled", UA_STATUSCODE_BAD},
        {"TCP1.Off.G.Idle", UA_STATUSCODE_BADWAITINGFORINITIALDATA},
    };
    for (const Case& c : cases) {
        UA_StatusCode status = UA_STATUSCODE_GOOD;
        WaitUntil([&] { return (status = ReadStatus(client, c.Name)) == c.Status; }, std::chrono::seconds(10));
        EXPECT_EQ(status, c.Status) << c.Name << ": " << UA_StatusCode_name(status);
    }
    UA_Client_delete(client);
}

} // namespace
