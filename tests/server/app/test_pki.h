#pragma once

#include <open62541/types.h>

#include <string>

// Certificates made by the openssl tool and open62541's client, for the
// security tests of the server in process and as a program.

// Application URIs of the server and of the tests' client.
inline constexpr char kServerUri[] = "urn:rovoderoz.server.application";
inline constexpr char kTestClientUri[] = "urn:zelt.test.client";

// Writes a self-signed certificate with the URI in subjectAltName into dir:
// name.der, name.crt.pem and the unencrypted key name.key.pem.
bool MakeCertificate(const std::string& dir, const std::string& name, const std::string& uri);

struct ClientIdentity {
    std::string certificate; // DER
    std::string key;         // PEM
};

// Connects with Basic256Sha256 SignAndEncrypt, trusting serverCertificate
// (DER), or without security when no identity is given; a null user means an
// anonymous session. The session is closed again at once.
UA_StatusCode ConnectClient(const std::string& url, const std::string& serverCertificate,
                            const ClientIdentity* identity, const char* user,
                            const char* password);
