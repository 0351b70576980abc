#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "groupdata.h"
#include "timecontrol.h"

class CDevice;

// The server's runtime polling group: the tags of one device read together
// on the group's own timer, and the entry point of a tag's OPC UA write.
class CGroup : public CGroupInfo
{
public:
    explicit CGroup(const CGroup* source = nullptr);

    // Polling period in milliseconds (0 for an unknown unit).
    uint32_t GetUpdateRate() const;
    // Arms the update timer with the period, due at once.
    void SetUpdateRate();
    bool IsDue() const { return m_Timer.IsEvent(); }
    void ResetTimer() { m_Timer.Reset(); }

    // Memory cells shared by the byte and bit tags of one register; made
    // when polling starts, freed when it ends (under the channel's port lock).
    void InitTags();
    void DeInitTags();

    // Publishes an emulated value in every readable tag that has an emulation.
    void EmulateTags();
    // One poll: emulates the readable tags of an emulated device, else reads
    // them from the device. 0 after emulation, 1 without tags to read,
    // otherwise the device exchange's result.
    int Read();
    // The OPC UA read hook: answers 1 and does nothing else (no traffic).
    int Read(CItem* tag, int* status) override;
    // The OPC UA write of one tag, carried to the device by the channel's
    // polling thread (see CChannel::SubmitWrite); the status
    // cell receives the OPC UA status code of the outcome.
    int Write(CItem* tag, void* value, int* status) override;

    CDevice* Device() const;

protected:
    CItem* CreateNode(enItemType kind, const CItem* source) const override;

private:
    int WriteTag(CItem* item, const void* value, uint32_t& outcome);

    CTimeControl m_Timer;
    // Register key (register type << 16 | address) to the register's two bytes.
    std::map<uint32_t, std::array<uint8_t, 2>> m_Cells;
};
