/*
 * Tracks open client sessions and ties polling to them. activateSessionCallback lets the server's
 * default access control decide, then records the session and starts the exchange for the first
 * one. closeSessionCallback forgets the session and stops the exchange once none are left. Both
 * share openSessions and the bSessionExchange flag under one mutex. startExchange and stopExchange
 * switch polling directly without touching that flag, and every callback body runs through
 * GuardCallback.
 */
#include "sessions.h"

#include "callbackguard.h"
#include "global.h"
#include "logger.h"
#include "methodio.h"
#include "uaserver.h"

#include <mutex>
#include <set>
#include <string>

namespace {

// Guards openSessions and gGlobal.bSessionExchange together, so a connect and a disconnect cannot
// interleave between the set update and the start or stop decision.
std::mutex session;
std::set<std::string> openSessions;

// The printed NodeId is the set key, so ids of any identifier type compare exactly, unlike the
// shortened number that is logged.
std::string SessionKey(const UA_NodeId& sessionId)
{
    UA_String printed = UA_STRING_NULL;
    UA_NodeId_print(&sessionId, &printed);
    std::string key(reinterpret_cast<const char*>(printed.data), printed.length);
    UA_String_clear(&printed);
    return key;
}

// The number shown in the log: the first field of the session's GUID.
size_t SessionNumber(const UA_NodeId& sessionId)
{
    // These numbers only label log lines; the set is keyed by SessionKey.
    return sessionId.identifierType == UA_NODEIDTYPE_GUID ? sessionId.identifier.guid.data1
                                                          : UA_NodeId_hash(&sessionId);
}

} // namespace

UA_StatusCode activateSessionCallback(UA_Server* server, UA_AccessControl* ac,
                                      const UA_EndpointDescription* endpointDescription,
                                      const UA_ByteString* secureChannelRemoteCertificate,
                                      const UA_NodeId* sessionId,
                                      const UA_ExtensionObject* userIdentityToken,
                                      void** sessionContext)
{
    const auto activate = [&]() -> UA_StatusCode {
        const UA_StatusCode rc = CUAServer::Of(server).ActivateWithDefault(
            server, ac, endpointDescription, secureChannelRemoteCertificate, sessionId,
            userIdentityToken, sessionContext);
        // A session refused by the default access control is neither logged nor recorded.
        if (rc != UA_STATUSCODE_GOOD)
            return rc;
        std::lock_guard<std::mutex> lock(session);
        UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND, "Client connected. Session ID: %zu\n",
                    SessionNumber(*sessionId));
        openSessions.insert(SessionKey(*sessionId));
        // The flag makes only the first accepted session start polling; later sessions just join
        // the set.
        if (!gGlobal.bSessionExchange) {
            gGlobal.StartExchange();
            gGlobal.bSessionExchange = true;
        }
        return UA_STATUSCODE_GOOD;
    };
    return GuardCallback("activateSessionCallback", UA_STATUSCODE_BADINTERNALERROR, activate);
}

void closeSessionCallback(UA_Server* server, UA_AccessControl* ac, const UA_NodeId* sessionId,
                          void* sessionContext)
{
    GuardCallback("closeSessionCallback", [&] {
        CUAServer::Of(server).CloseWithDefault(server, ac, sessionId, sessionContext);
        std::lock_guard<std::mutex> lock(session);
        // A session that was never recorded, such as one refused at activation, ends here without
        // touching polling.
        if (openSessions.erase(SessionKey(*sessionId)) == 0)
            return;
        UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                    "Client disconnected. Session ID: %zu\n", SessionNumber(*sessionId));
        // Polling stops only when the last recorded session closes and the flag shows it was
        // started for sessions; a stop through stopExchange leaves the flag set.
        if (openSessions.empty() && gGlobal.bSessionExchange) {
            gGlobal.StopExchange(false);
            gGlobal.bSessionExchange = false;
        }
    });
}

UA_StatusCode startExchange(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void*,
                            const UA_NodeId*, void*, size_t inputSize, const UA_Variant* input,
                            size_t outputSize, UA_Variant* output)
{
    return GuardCallback("startExchange", UA_STATUSCODE_BADINTERNALERROR, [&] {
        // With no text in the input, the call still logs and answers "Success" but changes
        // nothing.
        if (HasText(inputSize, input))
            gGlobal.StartExchange();
        UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "startExchange was called");
        return SetOutputText(outputSize, output, "Success");
    });
}

UA_StatusCode stopExchange(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void*,
                           const UA_NodeId*, void*, size_t inputSize, const UA_Variant* input,
                           size_t outputSize, UA_Variant* output)
{
    return GuardCallback("stopExchange", UA_STATUSCODE_BADINTERNALERROR, [&] {
        if (HasText(inputSize, input))
            gGlobal.StopExchange(false);
        UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "stopExchange was called");
        return SetOutputText(outputSize, output, "Success");
    });
}
