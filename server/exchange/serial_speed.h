#pragma once

#include <cstdint>
#include <optional>

// Sets any line speed on a serial device (Linux termios2 with BOTHER), for
// rates without a standard Bnnn constant. False when the driver refuses the
// rate or settles on one more than 5 % away from it.
bool SetSerialSpeed(int fd, uint32_t rate);

// The output speed of a serial device in bit/s; nullopt when it is no
// terminal.
std::optional<uint32_t> GetSerialSpeed(int fd);
