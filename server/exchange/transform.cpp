/*
 * Implements two conversions: a factor applied through its exact decimal form, and a linear
 * scaling that marks out-of-range input and clamps writes.
 */
#include "transform.h"

#include <cmath>

#include "basetag.h"

namespace {

// Largest power of ten and largest integer that a double holds exactly.
constexpr int kMaxExactPowerOfTen = 22;
constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53

} // namespace

CTransformFactor::CTransformFactor(double factor) : Factor(factor), Digits(factor)
{
    double power = 1.0;
    // Tries 10^0 up to 10^22 until factor × power rounds to an integer that divides back exactly.
    // For 0.1, power 1 gives 0, and power 10 gives 1 with 1 / 10 == 0.1. A NaN or infinite factor
    // skips the loop.
    for (int places = 0; places <= kMaxExactPowerOfTen && std::isfinite(factor); ++places, power *= 10.0) {
        const double digits = std::nearbyint(factor * power);
        if (std::fabs(digits) < kMaxExactInteger && digits / power == factor) {
            Digits = digits;
            PowerOfTen = power;
            return;
        }
    }
}

// The decimal form may overflow where the plain product does not.
bool CTransformFactor::TransformateFromDev(double x, double& y, uint32_t&) const
{
    y = Digits * x / PowerOfTen;
    if (!std::isfinite(y))
        y = Factor * x;
    return true;
}

bool CTransformFactor::TransformanteToDev(double x, double& y) const
{
    if (Factor == 0.0)
        return false;
    y = x * PowerOfTen / Digits;
    if (!std::isfinite(y))
        y = x / Factor;
    return true;
}

bool CTransformLineScale::TransformateFromDev(double x, double& y, uint32_t& quality) const
{
    y = (x - SrcMin) * (DstMax - DstMin) / (SrcMax - SrcMin) + DstMin;
    if (x < SrcMin || x > SrcMax)
        quality |= QUALITY_BAD;
    return true;
}

bool CTransformLineScale::TransformanteToDev(double x, double& y) const
{
    if (DstMax == DstMin)
        return false;
    // Clamps before mapping. With 0..100 mapped onto 0..10, a written 12 is limited to 10 and
    // gives 100.
    if (x < DstMin)
        x = DstMin;
    if (x > DstMax)
        x = DstMax;
    y = (x - DstMin) * (SrcMax - SrcMin) / (DstMax - DstMin) + SrcMin;
    return true;
}
