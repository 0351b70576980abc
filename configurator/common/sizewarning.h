#pragma once

#include <QString>

#include <cstddef>

// The warning for a configuration file that would take fileBytes, more than
// the readers take (kMaxConfigFileBytes): both sizes, in MiB and in bytes.
QString TooLargeWarning(std::size_t fileBytes);
