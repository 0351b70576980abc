#pragma once

#include <cstdint>

#include <open62541/types.h>

// Conversion between a device value and the published value of a register
// tag. Both directions work on 64-bit floats; the caller gives the result
// its OPC UA type.
class CTransformation
{
public:
    virtual ~CTransformation() = default;
    // Device value x to the published value; may add Bad to the quality.
    // False when x is not numeric.
    virtual bool TransformateFromDev(double x, double& y, uint32_t& quality) const = 0;
    // Published value x to the device value; false when no inverse exists.
    virtual bool TransformanteToDev(double x, double& y) const = 0;
};

// y = Factor * x. A decimal factor such as 0.1 is applied as Digits / 10^Places
// (x * 1 / 10), so that 194 gives the double nearest 19.4 and a written 19.4
// gives 194, where a multiplication by the double 0.1 is one step off.
class CTransformFactor : public CTransformation
{
public:
    explicit CTransformFactor(double factor);
    bool TransformateFromDev(double x, double& y, uint32_t& quality) const override;
    bool TransformanteToDev(double x, double& y) const override;

    double Factor;

private:
    // Factor == Digits / PowerOfTen, both exact doubles; PowerOfTen is 1 for
    // a factor without such a form.
    double Digits;
    double PowerOfTen = 1.0;
};

// Linear map of SrcMin..SrcMax onto DstMin..DstMax. A device value outside
// the source range is extrapolated and marked Bad; a written value is limited
// to the published range. Equal published limits have no inverse: every
// device value publishes DstMin and nothing can be written.
class CTransformLineScale : public CTransformation
{
public:
    CTransformLineScale(double srcMin, double srcMax, double dstMin, double dstMax)
        : SrcMin(srcMin), SrcMax(srcMax), DstMin(dstMin), DstMax(dstMax) {}
    bool TransformateFromDev(double x, double& y, uint32_t& quality) const override;
    bool TransformanteToDev(double x, double& y) const override;

    double SrcMin, SrcMax, DstMin, DstMax;
};
