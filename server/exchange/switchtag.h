#pragma once

#include <atomic>
#include <string>

#include "basetag.h"

// A device's Boolean switch (_Emulation, _Exchange): its state is read for
// every tag the polling emulates, so it is kept beside the published value
// and read without a copy. It starts off, as the value does, and SetValue
// changes both under the tag's lock.
class CSwitchTag : public CBaseTag
{
public:
    CSwitchTag(const std::string& name, CItem* parent);

    bool IsOn() const { return m_bOn.load(); }
    void SetValue(const UA_Variant& value, uint32_t quality) override;

private:
    std::atomic<bool> m_bOn{false};
};
