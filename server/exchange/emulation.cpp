/*
 * Computes emulated tag values: a random fraction, or a sine whose phase comes from the steady
 * clock.
 */
#include "emulation.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

double CEmulatorRandom::Emulate() const
{
    return static_cast<double>(std::rand()) / 2147483648.0;
}

double CEmulatorSin::Emulate() const
{
    if (Period == 0)
        return 0.0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // fmod keeps the phase in [0, 1), whatever the uptime.
    const double turns = std::fmod(seconds / Period, 1.0);
    return std::sin(2.0 * M_PI * turns);
}
