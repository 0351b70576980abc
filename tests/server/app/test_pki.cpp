/*
 * Makes self-signed certificates by running the openssl command-line tool. It also tries one
 * client connection to a server, encrypted or plain, anonymous or with a user name, and returns
 * only the status of that connect.
 */
#include "test_pki.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>

#include <cstdlib>

namespace {

constexpr char kBasic256Sha256[] = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";

UA_ByteString View(const std::string& bytes)
{
    // Borrows the string's bytes without copying them, so the result is valid only while the
    // string lives and stays unchanged.
    return {bytes.size(), reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.data()))};
}

} // namespace

bool MakeCertificate(const std::string& dir, const std::string& name, const std::string& uri)
{
    const std::string base = dir + "/" + name;
    // The DER conversion runs only when openssl req succeeded, because the two steps are joined by
    // &&. The paths are single-quoted; name and uri are not.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj /CN=" + name +
        " -keyout '" + base + ".key.pem' -out '" + base + ".crt.pem'" +
        " -addext subjectAltName=URI:" + uri + ",DNS:localhost,IP:127.0.0.1" +
        " -addext keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,"
        "dataEncipherment,keyCertSign" +
        " -addext extendedKeyUsage=serverAuth,clientAuth >/dev/null 2>&1 && "
        "openssl x509 -in '" + base + ".crt.pem' -outform der -out '" + base + ".der'";
    // std::system returns 0 only when the whole command chain exited with status 0.
    return std::system(command.c_str()) == 0;
}

UA_StatusCode ConnectClient(const std::string& url, const std::string& serverCertificate,
                            const ClientIdentity* identity, const char* user,
                            const char* password)
{
    UA_Client* client = UA_Client_new();
    UA_ClientConfig* config = UA_Client_getConfig(client);
    UA_ClientConfig_setDefault(config);
    config->timeout = 5000;
    if (identity != nullptr) {
        const UA_ByteString trusted = View(serverCertificate);
        // The trust list holds just the one server certificate, and no revocation lists are
        // passed.
        UA_ClientConfig_setDefaultEncryption(config, View(identity->certificate),
                                             View(identity->key), &trusted, 1, nullptr, 0);
        config->securityMode = UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
        config->securityPolicyUri = UA_STRING_ALLOC(kBasic256Sha256);
        // The default URI is cleared before it is replaced, so its string is freed. OPC UA expects
        // the client's application URI to match the URI in its certificate's subjectAltName.
        UA_String_clear(&config->clientDescription.applicationUri);
        config->clientDescription.applicationUri = UA_STRING_ALLOC(kTestClientUri);
    }
    const UA_StatusCode rc = user != nullptr
        ? UA_Client_connectUsername(client, url.c_str(), user, password)
        : UA_Client_connect(client, url.c_str());
    // The session is closed whether or not the connect worked; only the status is kept.
    UA_Client_disconnect(client);
    UA_Client_delete(client);
    return rc;
}
