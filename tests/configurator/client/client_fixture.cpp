#include "client_fixture.h"

const char kConstantsTable[] =
    "CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
    ";E;TCP-соединение;MODBUS TCP;500;1;0;127.0.0.1;502;1000\n"
    "DEVICE;1;2;3;4;5;6;7\n;Sim;1;Да;125;2000;0;Да\n"
    "GROUP;1;2;3\n;G;100;мс\n"
    "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
    ";I16;Выходной регистр;1;0;0;Да;Да;Одиночная;Цел16(знак);AB;Нет;;;;;Константа;-5\n"
    ";U16;Выходной регистр;2;0;0;Да;Да;Одиночная;Цел16;AB;Нет;;;;;Константа;65535\n"
    ";U32;Выходной регистр;3;0;0;Да;Да;Групповая;Цел32;AB CD;Нет;;;;;Константа;3000000000\n"
    ";F;Выходной регистр;5;0;0;Да;Да;Групповая;Вещ32;AB CD;Нет;;;;;Константа;1.5\n"
    ";D;Выходной регистр;7;0;0;Да;Да;Групповая;Вещ64;AB CD EF GH;Нет;;;;;Константа;0.1\n"
    ";C;Выходное состояние;2;0;0;Да;Да;Одиночная;;;;;;;;Константа;1\n"
    "GROUP;1;2;3\n;G2;100;мс\n"
    "TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n"
    ";T2;Выходной регистр;20;0;0;Да;Да;Одиночная;Цел16;AB;Нет;;;;;Константа;42\n";

QString EndpointUrl(const ServerRun& server)
{
    return QString::fromStdString(server.Endpoint());
}

int ConnectAnonymous(OPCUAWrapper& client, const ServerRun& server, bool browse)
{
    const QString url = EndpointUrl(server);
    if (client.findServers(url) != 0 || client.getEndpoints(url) != 0)
        return 1;
    return client.connectToServer(url, kNoneEndpoint, browse, OPCUAWrapper::Anonymous, {}, {});
}
