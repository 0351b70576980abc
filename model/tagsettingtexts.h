#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "modbustypes.h"

class CDATagInfo;

// The settings of a tag's transformation and emulation as texts: the form
// the configuration table keeps them in (TAG fields 12 to 15 and 17) and the
// tag payload of addNode/editNode carries them in (fields 16 to 20). The
// table's writer and reader and both ends of the payload go through these
// functions, so that a live edit and a restart on the saved file agree.
struct TagSettingTexts {
    // A linear scale: SrcMin, SrcMax, DstMin, DstMax; a factor: the factor,
    // then empty texts; no transformation, or one the tag cannot have: empty.
    std::array<std::wstring, 4> transform;
    // The constant of a constant, the period of a sine; empty for a random
    // number.
    std::wstring emulation;
};

TagSettingTexts SettingTextsOf(CDATagInfo const& tag);

// The texts of one number of these settings: the shortest that reads back to
// the value stored (a factor or a scale limit is a float, a constant a double).
std::wstring TransformNumberText(float value);
std::wstring ConstantText(double value);

// A constant and a sine keep a setting text; a random number has none.
bool EmulationHasText(en_EmulType kind);

// Gives the tag a new transformation of its TransformType with the model's
// defaults, fitted to its value type, and sets it from the texts a kind
// reads (the rest are ignored). The index of the first text refused;
// nothing when every one was taken.
std::optional<std::size_t> ReadTransformTexts(CDATagInfo& tag, std::array<std::wstring, 4> const& texts);

// Gives the tag a new emulation of its EmulType set from the text: a
// constant within the range of the tag's value, a sine's period (a random
// number ignores it). False when the text is refused.
bool ReadEmulationText(CDATagInfo& tag, std::wstring const& text);
