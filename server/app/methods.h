#pragma once

#include <open62541/server.h>

class CUAServer;

// Adds the five methods of the folder "Каналы". True when editNode, the last
// one, could not be added.
bool CreateMethods(CUAServer& server);
