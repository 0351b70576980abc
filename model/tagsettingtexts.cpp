/*
 * Turns a tag's transformation and emulation settings into texts and back. SettingTextsOf gives
 * texts only when the tag's kind code and the class of the stored settings object agree. The two
 * Read functions first replace the settings with a fresh object chosen by the tag's kind code,
 * then pass the texts through that object's validating setters. Every number is written by
 * CCsvLoader::FormatReal, whose flag is true for a float and false for a double.
 */
#include "tagsettingtexts.h"

#include "csvimporter.h"
#include "datagdata.h"
#include "serializedata.h"

namespace {

std::array<std::wstring, 4> TransformTextsOf(CDATagInfo const& tag)
{
    // When the register and value types admit no transformation, the result is four empty texts,
    // even if a transformation object is stored.
    if (!ModbusTypes::HasTransformation(tag.RegType, tag.ValType))
        return {};
    auto const* transform = tag.Transform.get();
    auto const* scale = dynamic_cast<CTransform_LineScaleData const*>(transform);
    // The kind code and the object's class must both match; a mismatch yields empty texts, never
    // the texts of another kind.
    if (tag.TransformType == TRANSFORM_LINE_SCALE && scale)
        return {TransformNumberText(scale->SrcMin), TransformNumberText(scale->SrcMax),
                TransformNumberText(scale->DstMin), TransformNumberText(scale->DstMax)};
    auto const* factor = dynamic_cast<CTransform_FactorData const*>(transform);
    // A factor fills only the first text; brace initialisation leaves the other three empty.
    if (tag.TransformType == TRANSFORM_FACTOR && factor)
        return {TransformNumberText(factor->Factor)};
    return {};
}

std::wstring EmulationTextOf(CDATagInfo const& tag)
{
    // The constant is read as dblVal whatever Const.vt holds, because Set_Const stores the number
    // as VT_R8.
    if (auto const* constant = dynamic_cast<CEmulData_Const const*>(tag.Emul.get());
        constant && tag.EmulType == EMUL_CONST)
        return ConstantText(constant->Const.dblVal);
    if (auto const* sine = dynamic_cast<CEmulData_Sin const*>(tag.Emul.get()); sine && tag.EmulType == EMUL_SIN)
        return std::to_wstring(sine->Period);
    return {};
}

} // namespace

TagSettingTexts SettingTextsOf(CDATagInfo const& tag)
{
    return {TransformTextsOf(tag), EmulationTextOf(tag)};
}

std::wstring TransformNumberText(float value)
{
    return CCsvLoader::FormatReal(value, true);
}

std::wstring ConstantText(double value)
{
    return CCsvLoader::FormatReal(value, false);
}

bool EmulationHasText(en_EmulType kind)
{
    return kind == EMUL_CONST || kind == EMUL_SIN;
}

std::optional<std::size_t> ReadTransformTexts(CDATagInfo& tag, std::array<std::wstring, 4> const& texts)
{
    // Settings are replaced before any text is read, so a refused text leaves the earlier texts
    // applied and the later fields at their defaults: a refused SrcMax keeps the new SrcMin with
    // default DstMin and DstMax.
    tag.ResetTransform();
    if (auto* scale = dynamic_cast<CTransform_LineScaleData*>(tag.Transform.get())) {
        // SrcMin must be set before SrcMax, because a maximum equal to the minimum is refused
        // against the minimum already stored.
        if (!scale->Set_SrcMin(texts[0]))
            return 0;
        if (!scale->Set_SrcMax(texts[1]))
            return 1;
        if (!scale->Set_DstMin(texts[2]))
            return 2;
        if (!scale->Set_DstMax(texts[3]))
            return 3;
    } else if (auto* factor = dynamic_cast<CTransform_FactorData*>(tag.Transform.get())) {
        if (!factor->Set_Factor(texts[0]))
            return 0;
    }
    return std::nullopt;
}

bool ReadEmulationText(CDATagInfo& tag, std::wstring const& text)
{
    // The emulation is replaced before the text is read, so a refused text still leaves the tag
    // with a fresh emulation of its EmulType.
    tag.Emul = CDATagInfo::New_Emul(tag.EmulType, nullptr);
    if (auto* constant = dynamic_cast<CEmulData_Const*>(tag.Emul.get())) {
        // The type code must be set before Set_Const, because the constant is validated against
        // the range of Const's current type code.
        constant->Const.vt = ModbusTypes::GetValueVT(tag.RegType, tag.ValType);
        return constant->Set_Const(text);
    }
    if (auto* sine = dynamic_cast<CEmulData_Sin*>(tag.Emul.get()))
        return sine->Set_Period(text);
    // A random number, or any other emulation with no setting text, ignores the text and reports
    // it as taken.
    return true;
}
