#include "logger.h"

UA_Logger PlogLogger = {nullptr, nullptr, nullptr};
