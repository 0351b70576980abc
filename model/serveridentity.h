#pragma once

// What the server announces of itself and its peers rely on.

// The server's OPC UA application URI. The server announces it on every
// endpoint, the certificate generator writes it into the server certificate's
// subjectAltName (the OPC UA security checks compare the two), and the
// configurator's client lists only endpoints of a server that announces it.
inline constexpr char kServerApplicationUri[] = "urn:rovoderoz.server.application";

// The namespace of the published tree; the configurator's client finds its
// index by this name.
inline constexpr char kServerNamespace[] = "ZeltModbusServerNS";

// The folder of the published tree, which also holds the edit methods; the
// configurator's client browses from it and calls its methods.
inline constexpr char kChannelsFolder[] = "Каналы";

// The service values every device publishes beside its groups, each under
// the device's full name, "." and its own name.
inline constexpr char kEmulationValue[] = "_Emulation";
inline constexpr char kExchangeValue[] = "_Exchange";
inline constexpr char kConnectionValue[] = "_Connection";
inline constexpr char kResponseTimeValue[] = "_ResponseTime";
inline constexpr char kScanTimeValue[] = "_ScanTime";
inline constexpr const char* kServiceValueNames[] = {kEmulationValue, kExchangeValue, kConnectionValue,
                                                     kResponseTimeValue, kScanTimeValue};
