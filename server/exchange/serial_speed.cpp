// termios2 lives in the kernel's headers, which clash with <termios.h>: this
// file must not include it.
#include "serial_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

constexpr uint32_t TOLERANCE_PERCENT = 5;

} // namespace

bool SetSerialSpeed(int fd, uint32_t rate)
{
    if (rate == 0)
        return false;
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    // Clears the standard speed code for output and for input (IBSHIFT places the input one) and
    // selects BOTHER, so c_ospeed and c_ispeed count as plain bit/s.
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = rate;
    settings.c_ospeed = rate;
    if (ioctl(fd, TCSETS2, &settings) != 0)
        return false;
    const std::optional<uint32_t> actual = GetSerialSpeed(fd);
    if (!actual)
        return false;
    // Relative check in 64 bits. For rate 115200 the limit is 5760, so a driver settling at 117647
    // (difference 2447) passes.
    const uint64_t difference = *actual > rate ? *actual - rate : rate - *actual;
    return difference * 100 <= static_cast<uint64_t>(rate) * TOLERANCE_PERCENT;
}

std::optional<uint32_t> GetSerialSpeed(int fd)
{
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return std::nullopt;
    return settings.c_ospeed;
}
