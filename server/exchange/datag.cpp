/*
 * Runtime side of a Modbus tag: it turns configured settings into access rights, a value type and
 * optional scaling and emulation objects, and converts values between device and client forms.
 * Init resets the runtime state and builds these objects, and DeInit drops them. Device values
 * pass through Transformate_FromDev and client writes through Transformate_ToDev. PublishWritten
 * replays a pending write through both directions, so the published value matches what the
 * device's type can hold.
 */
#include "datag.h"

#include <cmath>

#include "dataconversion.h"
#include "datatype.h"
#include "devicedata.h"
#include "valueconvert.h"

CDATag::CDATag(const CDATag* source) : CDATagInfo(source)
{
}

CItem* CDATag::CreateNode(enItemType kind, const CItem* source) const
{
    // Only tags can be children of a tag.
    if (kind != ITEM_TAG)
        return nullptr;
    return new CDATag(dynamic_cast<const CDATag*>(source));
}

bool CDATag::Set_ConfiguredAddr(const std::wstring& text)
{
    CDATagData data(this);
    if (!data.Set_Addr(text))
        return false;
    // The address Set_Addr stored is lowered by one, so a configured 40 is kept as 39.
    Addr = static_cast<uint16_t>(Addr - 1);
    return true;
}

int CDATag::GetRegsCount() const
{
    // Coils and discrete inputs count as one register.
    return IsRegister() ? DataType::GetRegsCount(ValType) : 1;
}

bool CDATag::ParentDeviceEmulated() const
{
    const CItem* group = GetParent();
    const auto* device = group ? dynamic_cast<const CDeviceInfo*>(group->GetParent()) : nullptr;
    // False when the tag has no group or the group's parent is not a device.
    return device != nullptr && device->bEmulation;
}

void CDATag::MakeRuntimeObjects()
{
    // Rebuilt from scratch each time, so a setting that was removed leaves no object behind.
    m_pTransformation.reset();
    // Only register tags are scaled; bit tags ignore Transform.
    if (IsRegister()) {
        if (const auto* factor = dynamic_cast<const CTransform_FactorData*>(Transform.get()))
            m_pTransformation = std::make_unique<CTransformFactor>(DataConversion::WidenShortest(factor->Factor));
        else if (const auto* scale = dynamic_cast<const CTransform_LineScaleData*>(Transform.get()))
            m_pTransformation = std::make_unique<CTransformLineScale>(
                DataConversion::WidenShortest(scale->SrcMin), DataConversion::WidenShortest(scale->SrcMax),
                DataConversion::WidenShortest(scale->DstMin), DataConversion::WidenShortest(scale->DstMax));
    }
    m_pEmulator.reset();
    if (const auto* constant = dynamic_cast<const CEmulData_Const*>(Emul.get())) {
        const tagVARIANT& v = constant->Const;
        // The constant is read as a float when stored as VT_R4, otherwise as a double.
        m_pEmulator = std::make_unique<CEmulatorConst>(v.vt == VT_R4 ? v.fltVal : v.dblVal);
    } else if (dynamic_cast<const CEmulData_Random*>(Emul.get())) {
        m_pEmulator = std::make_unique<CEmulatorRandom>();
    } else if (const auto* sine = dynamic_cast<const CEmulData_Sin*>(Emul.get())) {
        m_pEmulator = std::make_unique<CEmulatorSin>(sine->Period);
    }
}

void CDATag::Init()
{
    COPCTag::Init();
    Access = bRead ? ACCESS_READ : 0;
    MemoryCell = nullptr;
    PendingValue = nullptr;
    // Write access is granted only to coils and holding registers, even when bWrite is set.
    if (bWrite && (RegType == MB_COIL || RegType == MB_HOLDING_REGISTER))
        Access |= ACCESS_WRITE;
    // Bit registers always hold bool, whatever value type was configured.
    if (RegType == MB_DISCRETE_INPUT || RegType == MB_COIL)
        ValType = MB_BOOL;
    MakeRuntimeObjects();
    // A transformed tag publishes doubles whatever its register type.
    UAType = m_pTransformation ? &UA_TYPES[UA_TYPES_DOUBLE] : DataType::GetVT(ValType);
    // Only read tags of real devices wait for their first value; the rest start good.
    ResetValue(bRead && !ParentDeviceEmulated() ? QUALITY_WAITING : QUALITY_GOOD);
}

void CDATag::DeInit()
{
    m_pTransformation.reset();
    m_pEmulator.reset();
}

int CDATag::Emulate()
{
    // Returns 0 without an emulator and 1 once it has set a value or a quality.
    if (!m_pEmulator)
        return 0;
    UA_Variant value;
    UA_Variant_init(&value);
    // A result that cannot be expressed in UAType leaves the tag with bad quality instead of a
    // value.
    if (ValueConvert::FromDouble(m_pEmulator->Emulate(), UAType, value))
        SetValueNative(value, QUALITY_GOOD);
    else
        SetQuality(QUALITY_BAD);
    UA_Variant_clear(&value);
    return 1;
}

bool CDATag::Transformate_FromDev(UA_Variant& value, uint32_t& quality)
{
    double x = 0, y = 0;
    // Any failure returns false and leaves value unchanged.
    if (!m_pTransformation || !ValueConvert::ToDecimalDouble(value, x) ||
        !m_pTransformation->TransformateFromDev(x, y, quality))
        return false;
    // A non-finite result is still published, but with bad quality.
    if (!std::isfinite(y))
        quality = QUALITY_BAD;
    UA_Variant result;
    UA_Variant_init(&result);
    if (UA_Variant_setScalarCopy(&result, &y, &UA_TYPES[UA_TYPES_DOUBLE]) != UA_STATUSCODE_GOOD)
        return false;
    // Value is replaced only after the copy succeeded.
    UA_Variant_clear(&value);
    value = result;
    return true;
}

bool CDATag::Transformate_ToDev(UA_Variant& value)
{
    double x = 0;
    if (!ValueConvert::ToDouble(value, x))
        return false;
    double y = x;
    // Without a transformation the value goes unchanged to the conversion into the register type.
    if (m_pTransformation && !m_pTransformation->TransformanteToDev(x, y))
        return false;
    return ValueConvert::FromDouble(y, DataType::GetVT(ValType), value);
}

void CDATag::PublishWritten(uint32_t quality)
{
    UA_Variant value;
    // Nothing is published without a pending value or when it cannot be copied.
    if (PendingValue == nullptr || UA_Variant_copy(PendingValue, &value) != UA_STATUSCODE_GOOD)
        return;
    // A scaled write of 12.34 is scaled and converted to the register type, then scaled back, so
    // the published value shows the register's precision.
    const bool received = Transformate_ToDev(value) &&
        (m_pTransformation ? Transformate_FromDev(value, quality) : ValueConvert::ToType(value, UAType));
    // A value that fails either conversion is not published.
    if (received)
        SetValueNative(value, quality);
    UA_Variant_clear(&value);
}

// Gives every tag in the list uncertain quality and marks each one done.
void SettleUncertain(const TagList& tags)
{
    for (CDATag* tag : tags) {
        tag->SetQuality(QUALITY_UNCERTAIN);
        tag->SetDone();
    }
}
