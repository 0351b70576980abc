#pragma once

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/server.h>

#include <map>
#include <string>
#include <vector>

class CBaseTag;
class CDATag;
class CItemPayload;
class CItem;
class COPCTag;

// Why an edit method refused: the item it was about and the reason.
struct CEditRefusal {
    std::string item;
    std::string reason;
};

// The server's OPC UA application object: configuration, security, the
// address space built from the runtime tree and the full-name map.
class CUAServer {
public:
    // The least sampling interval of a monitored item, in ms: the
    // MinimumSamplingInterval of every published variable and the least
    // interval the configuration grants. The library samples an item of
    // interval 0 only when a client writes its node, while ours change by
    // polling and emulation; it raises a requested interval to the variable's
    // minimum first. 50 ms is the library's own least for positive intervals,
    // so 0 asks for no more than a client could already request; each sample
    // is a read on the server's loop.
    static constexpr UA_Double kMinimumSamplingInterval = 50.0;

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
    // Node identifier (string, in nsIndex) of each published item: its full
    // name when it was published.
    std::map<const CItem*, std::string> publishedIds;

    CUAServer() = default;
    CUAServer(const CUAServer&) = delete;
    CUAServer& operator=(const CUAServer&) = delete;
    ~CUAServer();

    // The object whose server calls a library callback (the configuration's context).
    static CUAServer& Of(UA_Server* server);

    // Builds the OPC UA server from the options. 0 on success, else the
    // status code of the step that failed (nothing is left allocated then).
    int Create();
    // Fills logins from the users text ("name;password;..."), pairs only.
    void LoadLogins();
    // Deletes the OPC UA server (idempotent).
    void Delete();

    // Publishes the folder "Каналы" and the whole runtime tree.
    void CreateNodes();
    // Publishes an item with its subtree (and a device's service values).
    bool CreateUAItems(CItem* item, const UA_NodeId& parentId);
    void CreateUAItemsService(CBaseTag* tag, const UA_NodeId& deviceId);
    // The node identifier of a published item (it refers to publishedIds).
    UA_NodeId PublishedNodeId(const CItem* item) const;
    // Deletes the nodes of an item's subtree and forgets their names and
    // identifiers; false when its node exists but cannot be deleted.
    bool Unpublish(CItem* item);
    // The first node identifier that the item's subtree would take under the
    // new name and that a node outside the subtree already holds (the folder,
    // a method, another item's node); "" when all are free.
    std::string RenameClash(CItem* item, const std::string& newName) const;
    // Renames a published item and publishes its subtree again under the
    // new full names, as a restart from the saved configuration would. When
    // that fails, the item keeps its old name and its old nodes return.
    bool RepublishRenamed(CItem* item, const std::string& newName);
    // Published data type and access level from the tag's own; the library
    // derives the user access level from the access level.
    void UpdatePublishedType(CDATag& tag);

    // addNode, editNode and deleteNode; false (nothing changed) when refused,
    // with the refusal filled in.
    bool CreateCItem(const CItemPayload& payload, CEditRefusal& refusal);
    bool EditCItem(const CItemPayload& payload, CEditRefusal& refusal);
    bool DeleteCItem(const std::string& fullName, CEditRefusal& refusal);

    static UA_StatusCode readNodeValueService(UA_Server* server, const UA_NodeId* sessionId,
                                              void* sessionContext, const UA_NodeId* nodeId,
                                              void* nodeContext, UA_Boolean sourceTimeStamp,
                                              const UA_NumericRange* range, UA_DataValue* value);
    static UA_StatusCode writeNodeValueService(UA_Server* server, const UA_NodeId* sessionId,
                                               void* sessionContext, const UA_NodeId* nodeId,
                                               void* nodeContext, const UA_NumericRange* range,
                                               const UA_DataValue* value);
    static void mIRegisterCallback(UA_Server* server, const UA_NodeId* sessionId,
                                   void* sessionContext, const UA_NodeId* nodeId,
                                   void* nodeContext, UA_UInt32 attributeId, UA_Boolean removed);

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

    // Both files read whole; BadCertificateInvalid (logged) when either is
    // not configured or cannot be read.
    UA_StatusCode ReadCertificateAndKey(std::string& certificate, std::string& privateKey) const;
    // Secured endpoints: every security policy, the trusted-certificates
    // folder's certificates, anonymous access as allowed and the logins.
    // Fails (logged) when any of it cannot be had: nothing falls back to less
    // security than configured.
    UA_StatusCode ConfigureSecurity(UA_ServerConfig& config) const;
    UA_StatusCode AddSecurityPolicies(UA_ServerConfig& config) const;
    // The one endpoint without security, for anonymous sessions only; fails
    // (logged) when they are refused.
    UA_StatusCode ConfigureUnsecuredAccess(UA_ServerConfig& config) const;
    // The library's access control with anonymous access as allowed and the
    // logins offered. Given an encrypting policy, it makes one user token
    // policy of each type, which each endpoint offers once: user names and
    // certificates under the endpoint's own policy, or under an encrypting
    // one on the endpoint without security. Without one it makes them once
    // per security policy, the None policy among them.
    UA_StatusCode ConfigureAccess(UA_ServerConfig& config, const UA_String* tokenPolicyUri,
                                  const std::vector<UA_UsernamePasswordLogin>& offered) const;
    void InstallSessionHooks(UA_ServerConfig& config);
    // Publishes the switches of every device from its settings.
    void PublishDeviceSwitches();
    bool NodeExists(const std::string& id) const;
    bool AddVariable(COPCTag& tag, CItem* context, const std::string& fullName,
                     const UA_NodeId& parentId, const UA_DataSource& source);
    void ClearLogins();
};

extern CUAServer uaserver;
