#pragma once

#include <open62541/server.h>

#include <cstddef>

// Access-control hooks: the library's default access control decides; an
// accepted session is recorded, and polling runs while any session is open.
UA_StatusCode activateSessionCallback(UA_Server* server, UA_AccessControl* ac,
                                      const UA_EndpointDescription* endpointDescription,
                                      const UA_ByteString* secureChannelRemoteCertificate,
                                      const UA_NodeId* sessionId,
                                      const UA_ExtensionObject* userIdentityToken,
                                      void** sessionContext);
void closeSessionCallback(UA_Server* server, UA_AccessControl* ac, const UA_NodeId* sessionId,
                          void* sessionContext);

// Number of sessions recorded as open.
size_t OpenSessionCount();
