#pragma once

#include <cstdint>

// Produces the value of a tag while its device is emulated.
class CEmulator
{
public:
    virtual ~CEmulator() = default;
    virtual double Emulate() const = 0;
};

// A fixed value.
class CEmulatorConst : public CEmulator
{
public:
    explicit CEmulatorConst(double value) : Value(value) {}
    double Emulate() const override { return Value; }

    double Value;
};

// rand() / 2^31: 0 (included) to 1 (excluded); the generator is never seeded.
class CEmulatorRandom : public CEmulator
{
public:
    double Emulate() const override;
};

// sin(2 pi s / Period), s the seconds of the monotonic clock: one wave per
// Period seconds of real time, however busy the process is.
class CEmulatorSin : public CEmulator
{
public:
    explicit CEmulatorSin(uint32_t period) : Period(period) {}
    double Emulate() const override;

    uint32_t Period;
};
