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

// Methods that switch polling on and off when their String input is not
// empty; both answer "Success".
UA_StatusCode startExchange(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext,
                            const UA_NodeId* methodId, void* methodContext,
                            const UA_NodeId* objectId, void* objectContext, size_t inputSize,
                            const UA_Variant* input, size_t outputSize, UA_Variant* output);
UA_StatusCode stopExchange(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext,
                           const UA_NodeId* methodId, void* methodContext,
                           const UA_NodeId* objectId, void* objectContext, size_t inputSize,
                           const UA_Variant* input, size_t outputSize, UA_Variant* output);
