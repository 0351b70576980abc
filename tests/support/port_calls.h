#pragma once

#include "support/bytes.h"

#include "portio.h"

#include <cstdint>

// One Write of the whole frame; the port's result. `sent` receives the
// count the port reports as written.
uint32_t WriteAll(CPortIO& port, Bytes frame, unsigned int* sent = nullptr);
// Reads up to `room` bytes in one Read; the bytes received.
Bytes ReadOnce(CPortIO& port, unsigned int room, uint32_t* result = nullptr);
