#pragma once

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/server.h>

#include <map>
#include <string>
#include <vector>

class CItem;

// The server's OPC UA application object: configuration, security, the
// address space built from the runtime tree and the full-name map.
class CUAServer {
public:
    UA_Server* uaServer = nullptr;
    UA_UInt16 nsIndex = 0;
    std::map<std::string, CItem*> mapItems;
    UA_NodeId folderId = UA_NODEID_NULL;
    int port = 4840;
    bool allowAnonymous = true;
    std::vector<UA_UsernamePasswordLogin> logins;
    std::string users;
    std::string derFile;
    std::string pemFile;
    std::string trustFolder;

    CUAServer() = default;
    CUAServer(const CUAServer&) = delete;
    CUAServer& operator=(const CUAServer&) = delete;
    ~CUAServer();

    // Builds the OPC UA server from the options. 0 on success, else the
    // status code of the step that failed (nothing is left allocated then).
    int Create();
    // Fills logins from the users text ("name;password;..."), pairs only.
    void LoadLogins();
    // Deletes the OPC UA server (idempotent).
    void Delete();

    // The whole content of a file; empty when it cannot be read.
    static std::string loadFile(const std::string& path);

    // Chained operations of the library's access control.
    UA_StatusCode ActivateWithDefault(UA_Server* server, UA_AccessControl* ac,
                                      const UA_EndpointDescription* endpoint,
                                      const UA_ByteString* remoteCertificate,
                                      const UA_NodeId* sessionId,
                                      const UA_ExtensionObject* token, void** sessionContext) const;
    void CloseWithDefault(UA_Server* server, UA_AccessControl* ac,
                          const UA_NodeId* sessionId, void* sessionContext) const;

private:
    using ActivateSessionFn = decltype(UA_AccessControl::activateSession);
    using CloseSessionFn = decltype(UA_AccessControl::closeSession);
    ActivateSessionFn defaultActivateSession = nullptr;
    CloseSessionFn defaultCloseSession = nullptr;

    UA_StatusCode ConfigureSecurity(UA_ServerConfig& config, const std::vector<std::string>& trustList);
    void InstallSessionHooks(UA_ServerConfig& config);
    std::vector<std::string> LoadTrustList() const;
    void ClearLogins();
};

extern CUAServer uaserver;
