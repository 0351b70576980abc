#pragma once

#include "opcuawrapper.h"
#include "server/app/server_fixture.h"

#include <QString>
#include <QStringList>

// One emulated channel "E", device "Sim", with constant tags of every
// published type: group "G" I16 (-5), U16 (65535), U32 (3000000000),
// F (1.5), D (0.1), C (coil, true); group "G2" T2 (42).
extern const char kConstantsTable[];

inline constexpr char kNoneEndpoint[] = "http://opcfoundation.org/UA/SecurityPolicy#None (None)";
inline constexpr char kBasic256Sha256Endpoint[] =
    "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256 (Sign and Encrypt)";

QString EndpointUrl(const ServerRun& server);

// Search, endpoints and an anonymous connection without security; 0 when
// connected.
int ConnectAnonymous(OPCUAWrapper& client, const ServerRun& server, bool browse = false);
