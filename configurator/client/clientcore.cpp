/*
 * Drives one open62541 client through discovery and a session: findServers rebuilds the client and
 * searches, getEndpoints keeps the endpoints of the expected server, and connectToServer applies
 * the chosen endpoint and optional certificate or user security, then opens the session, which can
 * browse node names and starts a Qt timer. Results and texts go to the caller's ClientEvents list,
 * log lines to the logging categories. While a session is open, the timer's iterate runs the
 * library, sends a liveness read every 250 ms and declares the connection lost when one stays
 * unanswered for 1 s or the state callback sees the session leave the activated state. Two maps
 * hold subscriptions and monitored item names so data change callbacks can name each value before
 * queuing it on the wrapper.
 */
#include "clientcore.h"

#include "serveridentity.h"
#include "logging.h"
#include "opcuawrapper.h"
#include "texts.h"
#include "uatexts.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/client_subscriptions.h>

#include <mbedtls/asn1.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <vector>

namespace {

// Written by applyEndpoint on every connect; replaced only when setUpSecurity finds a URI in the
// client certificate.
constexpr char kDefaultClientUri[] = "urn:open62541.server.application";
// Used for the server search, the endpoint listing and the connect itself.
constexpr int kDiscoveryTimeoutMs = 10000;
// Used for method calls, subscription creation and the deletion of all subscriptions.
constexpr int kServiceTimeoutMs = 60000;
// Used when closing or deleting a single subscription, so teardown does not wait the full service
// time.
constexpr int kDisconnectTimeoutMs = 3000;
// Timer period while not monitoring; while monitoring the timer runs at 0 ms and each iterate
// waits up to kMonitoringWaitMs instead.
constexpr int kKeepAliveTickMs = 200;
// Capped in createClient to a third of the session timeout: a 15000 ms session timeout gives a
// 5000 ms check.
constexpr int kConnectivityCheckMs = 10000;
constexpr int kMonitoringWaitMs = 10;
// A probe every quarter second that times out after one: a
// silent server is noticed within two seconds. The time-out is checked by
// iterate, which does not run while a call of this object waits: a call
// answered late is no loss, since the server answers the probe sent before
// it first. The library waits for the probe's answer as long as for a
// call's, as an answer to a request it has given up closes the channel.
constexpr int kProbeIntervalMs = 250;
constexpr int kProbeTimeoutMs = 1000;
// Lines per log event, so a large browse result is split over several events.
constexpr int kFoundNodesPerReport = 100;

void LogInfo(const QString& text)
{
    qCInfo(logInfo()).noquote() << text;
}

// Composed texts go quoted, fixed ones plain, as every configurator line.
void LogWarning(const QString& text, bool composed)
{
    if (composed)
        qCWarning(logWarning()) << text;
    else
        qCWarning(logWarning()).noquote() << text;
}

// Queues a text for the caller to show; nothing is shown here.
void Report(ClientEvents& events, const QString& text)
{
    events.append({ClientEvent::Kind::Log, {text}});
}

// An ErrorConnect event with no text; disconnectToServer also sends it after a successful
// disconnect.
void ReportError(ClientEvents& events)
{
    events.append({ClientEvent::Kind::ErrorConnect, {}});
}

// A UTF-8 copy of text up to its first zero character.
UA_String NewUaString(const QString& text)
{
    return UA_STRING_ALLOC(text.toUtf8().constData());
}

// Borrows the bytes without copying them: the view is valid only while bytes lives and is
// unchanged.
UA_ByteString View(const QByteArray& bytes)
{
    return {static_cast<size_t>(bytes.size()), reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.constData()))};
}

QByteArray ReadWhole(const QString& path)
{
    QFile file(path);
    // An empty path, an unopenable file and an empty file all give an empty array, which callers
    // treat as unreadable.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Every regular, not hidden "*.der" file below folder, its subfolders
// included, whatever the letter case of its name.
QList<QByteArray> TrustedCertificates(const QString& folder)
{
    QList<QByteArray> trusted;
    if (folder.isEmpty())
        return trusted;
    QDirIterator files(folder, {QStringLiteral("*.der")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QByteArray bytes = ReadWhole(files.next());
        // Empty or unreadable files are skipped, so a folder holding only such files counts as
        // having no trusted certificate.
        if (!bytes.isEmpty())
            trusted.append(bytes);
    }
    return trusted;
}

// The server compares the session's application URI with the URI in the
// client certificate's subjectAltName (OPC UA Part 4, 5.6.2), so the URI is
// taken from the certificate; "" when it holds none.
QString CertificateUri(const QByteArray& certificate)
{
    // Initialising before parsing lets the free at the end run whether or not the parse succeeded.
    mbedtls_x509_crt parsed;
    mbedtls_x509_crt_init(&parsed);
    QByteArray terminated = certificate;
    terminated.append('\0'); // PEM needs its terminating zero counted
    QString uri;
    if (mbedtls_x509_crt_parse(&parsed, reinterpret_cast<const unsigned char*>(terminated.constData()),
                               static_cast<size_t>(terminated.size())) == 0) {
        // The first URI entry found wins; the loop stops once uri holds text.
        for (const mbedtls_x509_sequence* name = &parsed.subject_alt_names; name && uri.isEmpty();
             name = name->next)
            if (name->buf.tag == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_X509_SAN_UNIFORM_RESOURCE_IDENTIFIER))
                uri = QString::fromUtf8(reinterpret_cast<const char*>(name->buf.p), static_cast<qsizetype>(name->buf.len));
    }
    mbedtls_x509_crt_free(&parsed);
    return uri;
}

// Overwrites a user token's password before the token is released.
void WipeUserToken(UA_ClientConfig* config)
{
    // Only a decoded username token has its password zeroed; any token is then cleared, so the
    // configuration holds no identity token afterwards.
    UA_ExtensionObject& token = config->userIdentityToken;
    if (token.encoding >= UA_EXTENSIONOBJECT_DECODED &&
        token.content.decoded.type == &UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN]) {
        auto* user = static_cast<UA_UserNameIdentityToken*>(token.content.decoded.data);
        if (user->password.data)
            std::fill_n(user->password.data, user->password.length, UA_Byte(0));
    }
    UA_ExtensionObject_clear(&token);
}

void WipeText(QString& text)
{
    text.fill(QChar(u'\0'));
    text.clear();
}

// Services that answer "the subscription is gone anyway".
bool SubscriptionGone(UA_StatusCode status)
{
    // deleteSubscriptions drops the local entries of a subscription whose deletion ended with one
    // of these codes.
    return status == UA_STATUSCODE_BADSUBSCRIPTIONIDINVALID || status == UA_STATUSCODE_BADSESSIONIDINVALID ||
        status == UA_STATUSCODE_BADCONNECTIONCLOSED || status == UA_STATUSCODE_BADSERVERNOTCONNECTED ||
        status == UA_STATUSCODE_BADSESSIONCLOSED || status == UA_STATUSCODE_BADSECURECHANNELCLOSED;
}

} // namespace

ClientCore::ClientCore(OPCUAWrapper& wrapper) : m_Wrapper(wrapper), m_IterateTimer(this)
{
    // The timer is started only by openSession; iterate stops it once there is no session.
    connect(&m_IterateTimer, &QTimer::timeout, this, &ClientCore::iterate);
}

ClientCore::~ClientCore()
{
    shutdown();
}

void ClientCore::createClient()
{
    UA_ClientConfig defaults{};
    defaults.logging = m_LibraryLog.logger();
    UA_ClientConfig_setDefault(&defaults);
    m_Client = UA_Client_newWithConfig(&defaults);
    UA_ClientConfig* config = UA_Client_getConfig(m_Client);
    // Static library callbacks (onStateChange, onDataChange) find this object through this
    // context.
    config->clientContext = this;
    config->stateCallback = &ClientCore::onStateChange;
    config->noNewSession = true;
    config->requestedSessionTimeout = static_cast<UA_UInt32>(m_SessionTimeoutMs);
    // The check's read keeps the session from idling out.
    config->connectivityCheckInterval = static_cast<UA_UInt32>(std::min(kConnectivityCheckMs, m_SessionTimeoutMs / 3));
    config->timeout = kDiscoveryTimeoutMs;
    // Stays true once any client has been created; disconnectToServer refuses without it.
    m_SearchMade = true;
}

void ClientCore::deleteClient()
{
    // Stopping the timer first keeps iterate from running on a client being deleted.
    m_IterateTimer.stop();
    m_Monitoring = false;
    m_Subscriptions.clear();
    m_ItemNames.clear();
    if (m_Client) {
        // Any closing the deletion does waits at most 3 s.
        setTimeout(kDisconnectTimeoutMs);
        UA_ClientConfig* config = UA_Client_getConfig(m_Client);
        // Cleared before deletion so the teardown's own state changes do not reach loseConnection.
        config->stateCallback = nullptr;
        WipeUserToken(config);
        UA_Client_delete(m_Client);
        m_Client = nullptr;
    }
    m_SessionOpen = false;
    // Probe state is reset so the next session starts without a pending or timed probe.
    m_ProbePending = false;
    m_SinceProbe.invalidate();
    m_Wrapper.connected = false;
}

void ClientCore::clearFoundServers()
{
    // Frees the array from findServers; null and zero afterwards, so repeat calls free nothing
    // twice.
    UA_Array_delete(m_FoundServers, m_FoundServersSize, &UA_TYPES[UA_TYPES_APPLICATIONDESCRIPTION]);
    m_FoundServers = nullptr;
    m_FoundServersSize = 0;
}

void ClientCore::setTimeout(int milliseconds)
{
    // Does nothing while there is no client.
    if (m_Client)
        UA_Client_getConfig(m_Client)->timeout = static_cast<UA_UInt32>(milliseconds);
}

// Refuses with 1 while a session is open. Otherwise discards any previous client and found list
// and searches with a fresh client. Returns 2 only for a rejected connection in
// automatic-connection mode, which AutoConnect retries, and 1 for any other failure. The Servers
// event lists url first, then every discovery URL of every found server, duplicates kept: one
// server with two URLs gives three entries.
int ClientCore::findServers(const QString& url, ClientEvents& events)
{
    if (m_SessionOpen) {
        Report(events, Texts::ClientSearchWhileConnected);
        LogWarning(Texts::ClientSearchWhileConnected, false);
        return 1;
    }
    deleteClient();
    clearFoundServers();
    createClient();
    const UA_StatusCode status = UA_Client_findServers(m_Client, url.toUtf8().constData(), 0, nullptr, 0, nullptr,
                                                       &m_FoundServersSize, &m_FoundServers);
    if (status != UA_STATUSCODE_GOOD) {
        const QString text = QString::fromUtf8(Texts::ClientSearchFailed).arg(StatusName(status));
        Report(events, text);
        LogWarning(text, true);
        ReportError(events);
        return status == UA_STATUSCODE_BADCONNECTIONREJECTED && m_Wrapper.autoConnectMode ? 2 : 1;
    }
    QStringList servers{url};
    for (size_t server = 0; server < m_FoundServersSize; ++server) {
        const UA_ApplicationDescription& found = m_FoundServers[server];
        for (size_t index = 0; index < found.discoveryUrlsSize; ++index)
            servers.append(UA_StringToQString(found.discoveryUrls[index]));
    }
    Report(events, Texts::ClientServerSearched);
    LogInfo(Texts::ClientServerSearched);
    events.append({ClientEvent::Kind::Servers, servers});
    return 0;
}

// Needs the client made by findServers. Only endpoints whose server application URI equals
// kServerApplicationUri are kept; if none match, the call reports no endpoints, sends an error
// event and returns 1.
int ClientCore::getEndpoints(const QString& url, ClientEvents& events)
{
    if (!m_Client) {
        Report(events, Texts::ClientServerUnavailable);
        LogWarning(Texts::ClientServerUnavailable, false);
        return 1;
    }
    setTimeout(kDiscoveryTimeoutMs);
    size_t count = 0;
    UA_EndpointDescription* endpoints = nullptr;
    const UA_StatusCode status = UA_Client_getEndpoints(m_Client, url.toUtf8().constData(), &count, &endpoints);
    if (status != UA_STATUSCODE_GOOD) {
        const QString failure = QString::fromUtf8(Texts::ClientEndpointsFailed).arg(StatusName(status));
        Report(events, failure);
        LogWarning(failure, true);
        ReportError(events);
        return 1;
    }
    QStringList texts;
    for (size_t index = 0; index < count; ++index) {
        const UA_EndpointDescription& endpoint = endpoints[index];
        if (UA_StringToQString(endpoint.server.applicationUri) == QLatin1String(kServerApplicationUri))
            texts.append(EndpointText(endpoint));
    }
    // Freed before the empty check, so both later paths leave nothing allocated.
    UA_Array_delete(endpoints, count, &UA_TYPES[UA_TYPES_ENDPOINTDESCRIPTION]);
    if (texts.isEmpty()) {
        Report(events, Texts::ClientNoEndpoints);
        LogWarning(Texts::ClientNoEndpoints, false);
        ReportError(events);
        return 1;
    }
    Report(events, Texts::ClientEndpointsListed);
    LogInfo(Texts::ClientEndpointsListed);
    events.append({ClientEvent::Kind::Endpoints, texts});
    return 0;
}

void ClientCore::setPaths(const QString& certPath, const QString& keyPath, const QString& trustPath)
{
    // All three paths must be non-empty, or the whole call is ignored and the previous paths stay.
    if (certPath.isEmpty() || keyPath.isEmpty() || trustPath.isEmpty())
        return;
    m_CertPath = certPath;
    m_KeyPath = keyPath;
    m_TrustPath = trustPath;
}

// Returns an empty text on success, otherwise the reason. Certificate, key and trust folder are
// read in that order and the first failure names its path. Encryption is set for every mode that
// reaches here; certificate identity adds certificate authentication and user-password mode a
// username token.
QString ClientCore::setUpSecurity(int mode, const QString& user, QString& password)
{
    const QByteArray certificate = ReadWhole(m_CertPath);
    if (certificate.isEmpty())
        return QString::fromUtf8(Texts::ClientCertificateUnreadable).arg(m_CertPath);
    const QByteArray key = ReadWhole(m_KeyPath);
    if (key.isEmpty())
        return QString::fromUtf8(Texts::ClientCertificateUnreadable).arg(m_KeyPath);
    const QList<QByteArray> trusted = TrustedCertificates(m_TrustPath);
    if (trusted.isEmpty())
        return QString::fromUtf8(Texts::ClientNoTrustedCertificates).arg(m_TrustPath);
    // The views point into trusted, which lives until this function returns.
    std::vector<UA_ByteString> trustList;
    for (const QByteArray& bytes : trusted)
        trustList.push_back(View(bytes));
    UA_ClientConfig* config = UA_Client_getConfig(m_Client);
    UA_StatusCode status = UA_ClientConfig_setDefaultEncryption(config, View(certificate), View(key), trustList.data(),
                                                                trustList.size(), nullptr, 0);
    if (status == UA_STATUSCODE_GOOD && mode == OPCUAWrapper::CertificateIdentity)
        status = UA_ClientConfig_setAuthenticationCert(config, View(certificate), View(key));
    if (status == UA_STATUSCODE_GOOD && mode == OPCUAWrapper::UserPassword) {
        QByteArray secret = password.toUtf8();
        status = UA_ClientConfig_setAuthenticationUsername(config, user.toUtf8().constData(), secret.constData());
        // The UTF-8 copy of the password is zeroed once it has been handed over.
        secret.fill('\0');
    }
    if (status != UA_STATUSCODE_GOOD)
        return QString::fromUtf8(Texts::ClientCertificateUnreadable).arg(StatusName(status));
    const QString uri = CertificateUri(certificate);
    // With no URI in the certificate the default URI written by applyEndpoint stays.
    if (!uri.isEmpty()) {
        UA_String_clear(&config->clientDescription.applicationUri);
        config->clientDescription.applicationUri = NewUaString(uri);
    }
    return {};
}

// Parses policy and mode from the endpoint text and rebuilds the client description from scratch,
// dropping any URI left by an earlier attempt. Returns the policy for the log line.
QString ClientCore::applyEndpoint(const QString& endpointText)
{
    UA_ClientConfig* config = UA_Client_getConfig(m_Client);
    const QString policy = EndpointPolicyUri(endpointText);
    config->securityMode = EndpointSecurityMode(endpointText);
    UA_String_clear(&config->securityPolicyUri);
    config->securityPolicyUri = NewUaString(policy);
    UA_ApplicationDescription_clear(&config->clientDescription);
    config->clientDescription.applicationUri = UA_STRING_ALLOC(kDefaultClientUri);
    config->clientDescription.applicationType = UA_APPLICATIONTYPE_CLIENT;
    return policy;
}

// password arrives by value so this copy can be wiped on every path. Needs a client from
// findServers and no open session. A failed connect deletes the client in connectFailure, so a
// retry needs a new findServers first.
int ClientCore::connectToServer(const QString& url, const QString& endpointText, bool browse, int mode,
                                const QString& user, QString password, ClientEvents& events)
{
    const char* refusal = !m_Client ? Texts::ClientServerUnavailable
        : m_SessionOpen             ? Texts::ClientAlreadyConnected
                                    : nullptr;
    if (refusal) {
        WipeText(password);
        Report(events, refusal);
        LogWarning(refusal, false);
        return 1;
    }
    LogInfo(QString::fromUtf8(Texts::ClientEndpointChosen).arg(applyEndpoint(endpointText)));
    // Anonymous mode skips certificates entirely; an empty unusable text means the security setup
    // succeeded or was not needed.
    const QString unusable = mode == OPCUAWrapper::Anonymous ? QString() : setUpSecurity(mode, user, password);
    WipeText(password);
    if (!unusable.isEmpty()) {
        // Clears any identity token already placed in the configuration before the failure.
        WipeUserToken(UA_Client_getConfig(m_Client));
        Report(events, unusable);
        LogWarning(unusable, true);
        ReportError(events);
        return 1;
    }
    setTimeout(kDiscoveryTimeoutMs);
    const UA_StatusCode status = UA_Client_connect(m_Client, url.toUtf8().constData());
    // The token is wiped right after the connect attempt, whatever its outcome.
    WipeUserToken(UA_Client_getConfig(m_Client));
    if (status != UA_STATUSCODE_GOOD)
        return connectFailure(status, events);
    openSession(browse, events);
    return 0;
}

void ClientCore::openSession(bool browse, ClientEvents& events)
{
    // A lost connection ends the session for good; the person reconnects.
    // (Connecting itself reopens the channel once it has chosen the endpoint.)
    UA_Client_getConfig(m_Client)->noReconnect = true;
    m_SessionOpen = true;
    UA_String namespaceUri = UA_STRING(const_cast<char*>(kServerNamespace));
    if (UA_Client_NamespaceGetIndex(m_Client, &namespaceUri, &m_Namespace) != UA_STATUSCODE_GOOD)
        m_Namespace = 2;
    Report(events, Texts::ClientConnected);
    LogInfo(Texts::ClientConnected);
    // Browsing runs before connected is set on the wrapper.
    if (browse) {
        QSet<QString> visited;
        QStringList found;
        this->browse(UA_NODEID_STRING(m_Namespace, const_cast<char*>(kChannelsFolder)), visited, found);
        reportFoundNodes(found, events);
    }
    m_Wrapper.connected = true;
    m_Wrapper.wasConnected = true;
    clearFoundServers();
    // Starts the keep-alive ticks that drive iterate and the liveness probe.
    m_IterateTimer.start(kKeepAliveTickMs);
}

// Maps a connect status to a text; the automatic-connection rejection is tested first. Example:
// BadCertificateUntrusted gives ClientCertificateRefused and returns 1. Every path deletes the
// client, and only the automatic rejection returns 2.
int ClientCore::connectFailure(UA_StatusCode status, ClientEvents& events)
{
    const bool autoRejected = status == UA_STATUSCODE_BADCONNECTIONREJECTED && m_Wrapper.autoConnectMode;
    const char* text = autoRejected ? Texts::ClientAutoConnectRejected
        : status == UA_STATUSCODE_BADINTERNALERROR || status == UA_STATUSCODE_BADIDENTITYTOKENREJECTED
        ? Texts::ClientWrongPolicy
        : status == UA_STATUSCODE_BADUSERACCESSDENIED || status == UA_STATUSCODE_BADIDENTITYTOKENINVALID
        ? Texts::ClientWrongLogin
        : status == UA_STATUSCODE_BADCERTIFICATEURIINVALID ? Texts::ClientCertificateUriRefused
        : status == UA_STATUSCODE_BADSECURITYCHECKSFAILED || status == UA_STATUSCODE_BADCERTIFICATEUNTRUSTED
        ? Texts::ClientCertificateRefused
        : Texts::ClientEndpointConnectFailed;
    const QString message = QString::fromUtf8(text).arg(StatusName(status));
    Report(events, message);
    LogWarning(message, true);
    ReportError(events);
    deleteClient();
    return autoRejected ? 2 : 1;
}

// Browses forward references of node, subtypes included, and recurses depth-first into every
// target with a string identifier. A target's "ns=…;s=…" text in visited keeps it from being
// listed or entered twice, which also stops cycles. Each new node adds a line to found and its
// text to m_Nodes.
void ClientCore::browse(const UA_NodeId& node, QSet<QString>& visited, QStringList& found)
{
    UA_BrowseDescription description;
    UA_BrowseDescription_init(&description);
    description.nodeId = node;
    description.browseDirection = UA_BROWSEDIRECTION_FORWARD;
    description.includeSubtypes = true;
    description.resultMask = UA_BROWSERESULTMASK_ALL;
    UA_BrowseRequest request;
    UA_BrowseRequest_init(&request);
    request.nodesToBrowse = &description;
    request.nodesToBrowseSize = 1;
    UA_BrowseResponse response = UA_Client_Service_browse(m_Client, request);
    std::vector<UA_NodeId> children;
    UA_ByteString continuation = UA_BYTESTRING_NULL;
    auto collect = [&](UA_BrowseResult* results, size_t count) {
        for (size_t result = 0; result < count; ++result) {
            for (size_t index = 0; index < results[result].referencesSize; ++index) {
                const UA_NodeId& target = results[result].references[index].nodeId.nodeId;
                if (target.identifierType != UA_NODEIDTYPE_STRING)
                    continue;
                UA_NodeId copy;
                // Copied because the response holding target is freed before the children are
                // browsed.
                UA_NodeId_copy(&target, &copy);
                children.push_back(copy);
            }
            UA_ByteString_clear(&continuation);
            // Only the last result's continuation point is kept; with one node per request that is
            // the only one.
            UA_ByteString_copy(&results[result].continuationPoint, &continuation);
        }
    };
    collect(response.results, response.resultsSize);
    UA_BrowseResponse_clear(&response);
    // Fetches further pages with BrowseNext until the server returns no continuation point.
    while (continuation.length > 0) {
        UA_BrowseNextRequest next;
        UA_BrowseNextRequest_init(&next);
        next.continuationPoints = &continuation;
        next.continuationPointsSize = 1;
        UA_BrowseNextResponse more = UA_Client_Service_browseNext(m_Client, next);
        UA_ByteString_clear(&continuation);
        collect(more.results, more.resultsSize);
        UA_BrowseNextResponse_clear(&more);
    }
    for (UA_NodeId& child : children) {
        const QString identifier = UA_StringToQString(child.identifier.string);
        const QString nodeText = QStringLiteral("ns=%1;s=%2").arg(child.namespaceIndex).arg(identifier);
        if (!visited.contains(nodeText)) {
            visited.insert(nodeText);
            found.append(QString::fromUtf8(Texts::ClientNodeFound).arg(identifier).arg(child.namespaceIndex).arg(identifier));
            m_Nodes.append(nodeText);
            browse(child, visited, found);
        }
        // Each copied child is cleared after its recursion, whether or not it was new.
        UA_NodeId_clear(&child);
    }
}

// Splits found into events of 100 lines: 250 lines give events of 100, 100 and 50; an empty list
// gives none.
void ClientCore::reportFoundNodes(const QStringList& found, ClientEvents& events)
{
    for (qsizetype first = 0; first < found.size(); first += kFoundNodesPerReport)
        Report(events, found.mid(first, kFoundNodesPerReport).join(QLatin1Char('\n')));
}

// Refuses with 1 if no client was ever created or no session is open. Otherwise returns 0 and
// sends an ErrorConnect event even though the disconnect was asked for.
int ClientCore::disconnectToServer(ClientEvents& events)
{
    const QString refusal = !m_SearchMade ? QString::fromUtf8(Texts::ClientServerUnavailable)
        : !m_SessionOpen                   ? QString::fromUtf8(Texts::ClientDisconnectFailed)
                                           : QString();
    if (!refusal.isEmpty()) {
        Report(events, refusal);
        LogWarning(refusal, false);
        return 1;
    }
    setTimeout(kDisconnectTimeoutMs);
    // Cleared first so this disconnect is not reported as a lost connection.
    UA_Client_getConfig(m_Client)->stateCallback = nullptr;
    UA_Client_disconnect(m_Client);
    deleteClient();
    m_Wrapper.autoConnectMode = false;
    m_Wrapper.wasConnected = false;
    ReportError(events);
    return 0;
}

// Refused and Failed both give false.
bool ClientCore::callMethod(const QString& method, const QString& argument)
{
    return methodAnswer(method, argument) == MethodAnswer::Success;
}

LiveEdits::Deletion ClientCore::deleteNode(const QString& fullName)
{
    // The extra node class read runs only after a refusal.
    const MethodAnswer answer = methodAnswer(QStringLiteral("deleteNode"), fullName);
    if (answer == MethodAnswer::Success)
        return LiveEdits::Deletion::Deleted;
    // The server's answer is the same for every refusal: whether it has the
    // node at all tells a node it never had.
    if (answer == MethodAnswer::Refused && nodeUnknown(fullName))
        return LiveEdits::Deletion::NotOnServer;
    return LiveEdits::Deletion::Refused;
}

// Only BadNodeIdUnknown counts as unknown; any other outcome of the read, a timeout included,
// counts as known, so deleteNode reports Refused.
bool ClientCore::nodeUnknown(const QString& fullName)
{
    const QByteArray id = fullName.toUtf8();
    UA_NodeClass nodeClass = UA_NODECLASS_UNSPECIFIED;
    return UA_Client_readNodeClassAttribute(m_Client, UA_NODEID_STRING(m_Namespace, const_cast<char*>(id.constData())),
                                            &nodeClass) == UA_STATUSCODE_BADNODEIDUNKNOWN;
}

// Calls the method "<channels folder>.<method>" on the channels folder object with one string
// argument. Failed means no session or a bad call status; Refused means the call succeeded but the
// first output was not the string "Success", a missing or non-string output included. Any method
// ending in "Exchange" is logged under one shared name.
ClientCore::MethodAnswer ClientCore::methodAnswer(const QString& method, const QString& argument)
{
    const QString logName = method.endsWith(QLatin1String("Exchange")) ? QStringLiteral("startExchange/stopExchange")
                                                                         : method;
    if (!m_SessionOpen || !m_Wrapper.connected) {
        LogWarning(QString::fromUtf8(Texts::ClientNotConnected).arg(method), true);
        return MethodAnswer::Failed;
    }
    setTimeout(kServiceTimeoutMs);
    const QByteArray methodId = QStringLiteral("%1.%2").arg(QString::fromUtf8(kChannelsFolder), method).toUtf8();
    UA_Variant input;
    UA_String text = NewUaString(argument);
    UA_Variant_setScalar(&input, &text, &UA_TYPES[UA_TYPES_STRING]);
    size_t outputSize = 0;
    UA_Variant* output = nullptr;
    const UA_StatusCode status =
        UA_Client_call(m_Client, UA_NODEID_STRING(m_Namespace, const_cast<char*>(kChannelsFolder)),
                       UA_NODEID_STRING(m_Namespace, const_cast<char*>(methodId.constData())), 1, &input,
                       &outputSize, &output);
    UA_String_clear(&text);
    // The answer is copied before the outputs are freed on the next step.
    const QString answer = outputSize >= 1 && UA_Variant_hasScalarType(&output[0], &UA_TYPES[UA_TYPES_STRING])
        ? UA_StringToQString(*static_cast<UA_String*>(output[0].data))
        : QString();
    UA_Array_delete(output, outputSize, &UA_TYPES[UA_TYPES_VARIANT]);
    if (status != UA_STATUSCODE_GOOD) {
        // A timeout logs its own line before the general error line.
        if (status == UA_STATUSCODE_BADTIMEOUT)
            LogWarning(QString::fromUtf8(Texts::ClientMethodTimedOut).arg(method), true);
        LogWarning(QString::fromUtf8(Texts::ClientMethodError).arg(logName) + QString::number(status), true);
        return MethodAnswer::Failed;
    }
    if (answer != QLatin1String("Success")) {
        LogWarning(QString::fromUtf8(Texts::ClientMethodRefused).arg(method, answer), true);
        return MethodAnswer::Refused;
    }
    LogInfo(QString::fromUtf8(Texts::ClientMethodDone).arg(logName));
    return MethodAnswer::Success;
}

// Deletes one subscription with the short timeout and ignores the outcome: local entries go either
// way.
void ClientCore::deleteSubscription(UA_UInt32 id)
{
    setTimeout(kDisconnectTimeoutMs);
    UA_Client_Subscriptions_deleteSingle(m_Client, id);
    m_Subscriptions.remove(static_cast<int>(id));
    m_ItemNames.removeIf([id](const auto& entry) { return entry.key().first == id; });
}

bool ClientCore::subscribeList(const QStringList& names, int intervalMs)
{
    UA_CreateSubscriptionRequest request = UA_CreateSubscriptionRequest_default();
    request.requestedPublishingInterval = intervalMs;
    UA_CreateSubscriptionResponse created =
        UA_Client_Subscriptions_create(m_Client, request, nullptr, nullptr, nullptr);
    const UA_StatusCode createStatus = created.responseHeader.serviceResult;
    const UA_UInt32 subscriptionId = created.subscriptionId;
    UA_CreateSubscriptionResponse_clear(&created);
    if (createStatus != UA_STATUSCODE_GOOD) {
        LogWarning(QString::fromUtf8(Texts::ClientSubscriptionFailed).arg(StatusName(createStatus)), true);
        return false;
    }
    // Recorded before its items are created, so a failure in createItems still leaves the
    // subscription counted and subscribe returns 2.
    m_Subscriptions.insert(static_cast<int>(subscriptionId), names);
    return createItems(subscriptionId, names, intervalMs);
}

bool ClientCore::createItems(UA_UInt32 subscriptionId, const QStringList& names, int intervalMs)
{
    std::vector<QByteArray> ids;
    std::vector<UA_MonitoredItemCreateRequest> items;
    for (const QString& name : names)
        ids.push_back(name.toUtf8());
    for (const QByteArray& id : ids) {
        UA_MonitoredItemCreateRequest item =
            UA_MonitoredItemCreateRequest_default(UA_NODEID_STRING(m_Namespace, const_cast<char*>(id.constData())));
        // Items are sampled at the subscription's publishing interval.
        item.requestedParameters.samplingInterval = intervalMs;
        items.push_back(item);
    }
    // Every item gets onDataChange and no context; the item is found through m_ItemNames instead.
    std::vector<UA_Client_DataChangeNotificationCallback> callbacks(items.size(), &ClientCore::onDataChange);
    std::vector<void*> contexts(items.size(), nullptr);
    std::vector<UA_Client_DeleteMonitoredItemCallback> deleteCallbacks(items.size(), nullptr);
    UA_CreateMonitoredItemsRequest request;
    UA_CreateMonitoredItemsRequest_init(&request);
    request.subscriptionId = subscriptionId;
    request.timestampsToReturn = UA_TIMESTAMPSTORETURN_BOTH;
    request.itemsToCreate = items.data();
    request.itemsToCreateSize = items.size();
    UA_CreateMonitoredItemsResponse response = UA_Client_MonitoredItems_createDataChanges(
        m_Client, request, contexts.data(), callbacks.data(), deleteCallbacks.data());
    const UA_StatusCode serviceResult = response.responseHeader.serviceResult;
    if (serviceResult != UA_STATUSCODE_GOOD)
        LogWarning(QString::fromUtf8(Texts::ClientSubscriptionFailed).arg(StatusName(serviceResult)), true);
    // All good needs a good service result, one result per item and every item good.
    bool allGood = serviceResult == UA_STATUSCODE_GOOD && response.resultsSize == items.size();
    for (size_t index = 0; index < response.resultsSize && index < items.size(); ++index)
        allGood = nameItem(subscriptionId, response.results[index], names[static_cast<qsizetype>(index)]) && allGood;
    UA_CreateMonitoredItemsResponse_clear(&response);
    return allGood;
}

bool ClientCore::nameItem(UA_UInt32 subscriptionId, const UA_MonitoredItemCreateResult& result, const QString& name)
{
    if (result.statusCode != UA_STATUSCODE_GOOD) {
        LogWarning(QString::fromUtf8(Texts::ClientItemFailed).arg(name, StatusName(result.statusCode)), true);
        return false;
    }
    // The key (subscription, item) is what onDataChange looks up.
    m_ItemNames.insert({subscriptionId, result.monitoredItemId}, name);
    return true;
}

// Refuses with 1 without a session. Each non-empty list gets its own subscription; empty lists are
// skipped. On the first failure the result is 2 if that step had already created its subscription,
// else 1, and every subscription created in this call is deleted while earlier ones stay. Example:
// lists A and B, B's items fail: result 2, both removed.
int ClientCore::subscribe(const QList<QStringList>& tagLists, int intervalMs, QMap<int, QStringList>& subscriptions)
{
    if (!m_SessionOpen || !m_Wrapper.connected) {
        LogWarning(QString::fromUtf8(Texts::ClientNotConnected).arg(QStringLiteral("createSubscription")), true);
        return 1;
    }
    setTimeout(kServiceTimeoutMs);
    const QList<int> before = m_Subscriptions.keys();
    int result = 0;
    for (const QStringList& names : tagLists) {
        if (names.isEmpty())
            continue;
        const qsizetype count = m_Subscriptions.size();
        if (!subscribeList(names, intervalMs)) {
            result = m_Subscriptions.size() > count ? 2 : 1;
            break;
        }
    }
    if (result != 0) {
        if (result == 2)
            LogWarning(Texts::ClientSubscribeAborted, true);
        for (int id : m_Subscriptions.keys())
            if (!before.contains(id))
                deleteSubscription(static_cast<UA_UInt32>(id));
        return result;
    }
    // On success the caller receives all subscriptions, those made by earlier calls included.
    subscriptions = m_Subscriptions;
    return 0;
}

// One line for all failures: after a lost connection every deletion fails
// alike.
bool ClientCore::deleteSubscriptions()
{
    // Returns true when any deletion failed; only the first failure is logged.
    UA_StatusCode firstFailure = UA_STATUSCODE_GOOD;
    setTimeout(kServiceTimeoutMs);
    for (int id : m_Subscriptions.keys()) {
        // Without a client or session every id counts as BadServerNotConnected, which
        // SubscriptionGone accepts, so all local entries are dropped.
        const UA_StatusCode status = m_Client && m_SessionOpen
            ? UA_Client_Subscriptions_deleteSingle(m_Client, static_cast<UA_UInt32>(id))
            : UA_STATUSCODE_BADSERVERNOTCONNECTED;
        if (firstFailure == UA_STATUSCODE_GOOD)
            firstFailure = status;
        // Entries whose deletion failed for another reason stay in both maps.
        if (status == UA_STATUSCODE_GOOD || SubscriptionGone(status)) {
            m_Subscriptions.remove(id);
            m_ItemNames.removeIf([id](const auto& entry) { return entry.key().first == static_cast<UA_UInt32>(id); });
        }
    }
    if (firstFailure != UA_STATUSCODE_GOOD)
        LogWarning(QString::fromUtf8(Texts::ClientUnsubscribeFailed).arg(StatusName(firstFailure)), true);
    return firstFailure != UA_STATUSCODE_GOOD;
}

void ClientCore::setMonitoring(bool on)
{
    m_Monitoring = on;
    // Only a running timer is restarted, so this never starts ticks before a session exists.
    if (m_IterateTimer.isActive())
        m_IterateTimer.start(on ? 0 : kKeepAliveTickMs);
}

void ClientCore::iterate()
{
    // After loseConnection or deleteClient the next tick stops the timer.
    if (!m_Client || !m_SessionOpen) {
        m_IterateTimer.stop();
        return;
    }
    UA_Client_run_iterate(m_Client, m_Monitoring ? kMonitoringWaitMs : 0);
    // The library call may have run the state callback and ended the session, hence the second
    // check; a timed-out probe is judged before a new one is sent.
    if (m_SessionOpen && probeUnanswered())
        loseConnection(UA_STATUSCODE_BADTIMEOUT);
    else if (m_SessionOpen)
        probeLiveness();
}

void ClientCore::probeLiveness()
{
    // At most one probe is in flight, and the next is sent no sooner than 250 ms after the
    // previous was sent.
    if (m_ProbePending || (m_SinceProbe.isValid() && m_SinceProbe.elapsed() < kProbeIntervalMs))
        return;
    m_SinceProbe.start();
    UA_ReadValueId state;
    UA_ReadValueId_init(&state);
    state.nodeId = UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS_STATE);
    state.attributeId = UA_ATTRIBUTEID_VALUE;
    UA_ReadRequest request;
    UA_ReadRequest_init(&request);
    request.requestHeader.timeoutHint = kServiceTimeoutMs;
    request.nodesToRead = &state;
    request.nodesToReadSize = 1;
    // Pending only when the request was queued; a failed send leaves none pending and is tried
    // again after the interval.
    m_ProbePending = __UA_Client_AsyncService(m_Client, &request, &UA_TYPES[UA_TYPES_READREQUEST],
                                              &ClientCore::onProbeAnswer, &UA_TYPES[UA_TYPES_READRESPONSE], this,
                                              nullptr) == UA_STATUSCODE_GOOD;
}

bool ClientCore::probeUnanswered() const
{
    // Example: a probe sent at t = 0 and unanswered at t = 1000 ms ends the session with
    // BadTimeout.
    return m_ProbePending && m_SinceProbe.elapsed() >= kProbeTimeoutMs;
}

// A late answer is told by probeUnanswered; a failed read goes with a
// closed channel, which the state callback reports.
void ClientCore::onProbeAnswer(UA_Client*, void* userdata, UA_UInt32, void*)
{
    static_cast<ClientCore*>(userdata)->m_ProbePending = false;
}

void ClientCore::onStateChange(UA_Client* client, UA_SecureChannelState, UA_SessionState sessionState,
                               UA_StatusCode connectStatus)
{
    auto* core = static_cast<ClientCore*>(UA_Client_getContext(client));
    // Acts only while a session is open; a good connect status is reported as BadConnectionClosed.
    if (core->m_SessionOpen && sessionState != UA_SESSIONSTATE_ACTIVATED)
        core->loseConnection(connectStatus != UA_STATUSCODE_GOOD ? connectStatus : UA_STATUSCODE_BADCONNECTIONCLOSED);
}

// Ends the session flags without deleting the client; the timer stops itself at the next tick and
// the subscription maps stay until deleteSubscriptions or deleteClient.
void ClientCore::loseConnection(UA_StatusCode status)
{
    m_SessionOpen = false;
    m_Monitoring = false;
    m_Wrapper.connected = false;
    LogWarning(QString::fromUtf8(Texts::ClientConnectionLost).arg(StatusName(status)), true);
    emit m_Wrapper.signalConnectionLost();
}

void ClientCore::onDataChange(UA_Client* client, UA_UInt32 subscriptionId, void*, UA_UInt32 itemId, void*,
                              UA_DataValue* value)
{
    auto* core = static_cast<ClientCore*>(UA_Client_getContext(client));
    const auto name = core->m_ItemNames.constFind({subscriptionId, itemId});
    // Values of items no longer in m_ItemNames are dropped.
    if (name == core->m_ItemNames.cend())
        return;
    const QVariant converted = value->hasValue ? ValueToVariant(value->value) : QVariant();
    // A value present but not convertible is logged and dropped; an empty variant or no value
    // passes on as an invalid QVariant.
    if (value->hasValue && !converted.isValid() && !UA_Variant_isEmpty(&value->value)) {
        LogWarning(Texts::ClientUnknownType, false);
        return;
    }
    // A missing status counts as Good.
    const UA_StatusCode status = value->hasStatus ? value->status : UA_STATUSCODE_GOOD;
    core->m_Wrapper.queueDataChange(
        (quint64(subscriptionId) << 32) | itemId,
        {QVariant(static_cast<uint>(itemId)), converted, StatusName(status), *name, QVariant(static_cast<uint>(subscriptionId))});
}

void ClientCore::shutdown()
{
    // Subscriptions are deleted and the server told only while a session is open.
    if (m_Client && m_SessionOpen) {
        deleteSubscriptions();
        setTimeout(kDisconnectTimeoutMs);
        UA_Client_getConfig(m_Client)->stateCallback = nullptr;
        UA_Client_disconnect(m_Client);
    }
    // Always runs, so a second shutdown, as from the destructor, finds nothing left to free.
    deleteClient();
    clearFoundServers();
}
