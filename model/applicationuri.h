#pragma once

// The server's OPC UA application URI. The server announces it on every
// endpoint, the certificate generator writes it into the server certificate's
// subjectAltName (the OPC UA security checks compare the two), and the
// configurator's client lists only endpoints of a server that announces it.
inline constexpr char kServerApplicationUri[] = "urn:rovoderoz.server.application";
