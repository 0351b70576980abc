#include "transform.h"

#include "basetag.h"

bool CTransformFactor::TransformateFromDev(double x, double& y, uint32_t&) const
{
    y = Factor * x;
    return true;
}

bool CTransformFactor::TransformanteToDev(double x, double& y) const
{
    if (Factor == 0.0)
        return false;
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
    if (x < DstMin)
        x = DstMin;
    if (x > DstMax)
        x = DstMax;
    y = (x - DstMin) * (SrcMax - SrcMin) / (DstMax - DstMin) + SrcMin;
    return true;
}
