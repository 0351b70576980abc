#pragma once

#include "opcuawrapper.h"
#include "server/app/server_fixture.h"

#include <QString>
#include <QStringList>

#include <open62541/client.h>

#include <optional>

// One emulated channel "E", device "Sim", with constant tags of every
// published type: group "G" I16 (-5), U16 (65535), U32 (3000000000),
// F (1.5), D (0.1), C (coil, true); group "G2" T2 (42). Channel "Dead"
// polls port 1, where nothing answers: tag Dead.D.G.W.
extern const char kConstantsTable[];

inline constexpr char kNoneEndpoint[] = "http://opcfoundation.org/UA/SecurityPolicy#None (None)";
inline constexpr char kBasic256Sha256Endpoint[] =
    "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256 (Sign and Encrypt)";

QString EndpointUrl(const ServerRun& server);

// Search, endpoints and an anonymous connection without security; 0 when
// connected.
int ConnectAnonymous(OPCUAWrapper& client, const ServerRun& server, bool browse = false);

// An independent open62541 client: what the server publishes.
class Observer {
public:
    explicit Observer(uint16_t port);
    ~Observer();
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    bool exists(const char* name);
    // Browse names (the full names) of the nodes the node "ns=2;s=<name>" references forward.
    QStringList children(const QString& name);
    // The tag's value as a number (a Boolean as 0 or 1) while it reads Good.
    std::optional<double> goodNumber(const QString& name);

    bool connected = false;

private:
    UA_Client* m_Client;
};
