#pragma once

#include <string>
#include <vector>

// Reads the trusted-certificates folder: the X.509 certificates (DER or PEM)
// of its entries, links followed, each as DER. Only regular files of at most
// 1 MiB are read. An entry that cannot be read or holds no certificate (a
// FIFO, a device, a larger file, a subfolder or a link to a folder among
// them) is skipped with one warning naming it. False, with one error naming
// the folder and the reason, when the folder cannot be listed; the server
// then does not start, as it would otherwise lose the security it was
// configured with.
bool LoadTrustedCertificates(const std::string& folder, std::vector<std::string>& certificates);
