#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "basetag.h"
#include "containers.h"
#include "datag.h"
#include "devicedata.h"
#include "failurelog.h"
#include "logger.h"
#include "modbus.h"
#include "switchtag.h"

class CChannel;
class CGroup;

// The server's runtime Modbus slave: the device settings, its protocol
// object, five published service values and the exchange that carries a
// group's read or a tag's write over the channel's line.
class CDevice : public CDeviceInfo
{
public:
    explicit CDevice(const CDevice* source = nullptr);
    ~CDevice() override;

    // Service values from the settings, the tags' qualities reset (polled
    // tags of a device not emulated drop their values and wait for their
    // first answer), protocol limits and address.
    void Init() override;

    // Current published switches (not the settings).
    bool IsEmulated() const { return _Emulation.IsOn(); }
    bool IsExchange() const { return _Exchange.IsOn(); }

    int Read(CItem* tag, int* status) override;
    // Stores a written value into _Emulation or _Exchange; other tags ignored.
    int Write(CItem* tag, void* value, int* status) override;
    bool MakeNextSettings() override;

    // Quality of every tag of every group (not of the service values).
    void SetAllQuality(uint32_t quality);
    // Publishes the service values of an emulated device.
    void PublishEmulatedState();
    // Emulation takes effect when it is switched on, not after the channel's
    // poll under way: the emulated values are published while polling runs.
    void PublishEmulation();
    // Emulation switched off: the polled tags and the service values show a
    // device not polled yet until its next outcome, so no emulated value is
    // left for a failed poll to publish. Taken under the value lock.
    void AwaitPolledValues();
    // A poll found the device silent and nothing answered since: a write
    // fails at once.
    bool LinkKnownDown() const { return m_bPollFoundLinkDown.load(); }

    // Runs requests until every tag of the event is handled (0) or a request
    // failed (1). Each request cycle holds the channel's port lock.
    int DataExchange(CEventContainer& event);

    CChannel* Channel() const;
    // _Emulation, _Exchange, _Connection, _ResponseTime, _ScanTime.
    std::array<CBaseTag*, 5> ServiceTags();

    CModbus Modbus;
    CSwitchTag _Emulation;
    CSwitchTag _Exchange;
    CBaseTag _Connection;
    CBaseTag _ResponseTime;
    CBaseTag _ScanTime;

protected:
    CItem* CreateNode(enItemType kind, const CItem* source) const override;

private:
    // One request cycle under the port lock; false when the exchange fails.
    bool RunCycle(CEventContainer& event, CCommandContainer& command);
    // A write makes one attempt, a poll the channel's retry count: a write's
    // client waits for it.
    unsigned AttemptsOf(const CChannel& channel, uint8_t operation) const;
    void NoteWrittenQuality(CEventContainer& event, const CCommandContainer& command);
    bool CreatePacketsReadDA(CEventContainer& event, CCommandContainer& command);
    bool CreatePacketsWriteDA(CEventContainer& event, CCommandContainer& command);
    // Reads the register of the byte or bit tags at the head of the command
    // list, so that their write changes only their own bits.
    bool FetchRegisterForWrite(CCommandContainer& command);
    // Frames the request buffer into a new transaction.
    bool AddRequestTransaction(CBufferContainer& buffers, uint16_t expected);
    bool OperateTransactions(CBufferContainer& buffers, uint8_t operation);
    // Sends the request with the operation's attempts until it is answered.
    bool TransmitAndReceive(CTransaction& transaction, uint8_t operation);
    // How an attempt ended; the failures are those the failure logs count.
    enum class EAttempt { Answered, Stopped, NotSent, Unanswered, WrongAnswer, WrongChecksum };
    EAttempt RunAttempt(CChannel& channel, CTransaction& transaction, unsigned attempt, bool write);
    EAttempt FailedAnswer(const CTransaction& transaction) const;
    // Logs the attempt's failure lines when they open a run of their kind.
    void NoteFailure(EAttempt outcome, CFailureLines& lines);
    void NoteSuccess(CFailureLines& lines);
    // "Device " and the full name, which names the channel too.
    std::string LogSubject() const;
    void ReceiveAnswer(CChannel& channel, CTransaction& transaction);
    bool ValidateFrame(CTransaction& transaction);
    // Publishes what the answer tells; false when it does not hold (the
    // request's tags are then Uncertain).
    bool AnalyseResponse(CCommandContainer& command);
    void CompleteBroadcast(CCommandContainer& command);
    static bool EraseProcesedTag(CEventContainer& event, CCommandContainer& command);
    // Taken under the value lock when the exchange failed.
    void PrintStateConnect(bool good);
    // The service values of a device not polled yet.
    void PublishNotPolled();
    // A poll whose device was switched to emulation meanwhile publishes
    // nothing: the emulation's values stand. Checked under the value lock.
    bool PollOverridden(uint8_t operation);
    void SetConnection(int32_t state);
    void SetServiceTime(CBaseTag& tag, double milliseconds);

    // One per failing kind of attempt, in the order of EAttempt.
    std::array<CFailureLog, 4> m_Failures{CFailureLog("requests not sent"), CFailureLog("unanswered requests"),
                                          CFailureLog("answers that do not match the request"),
                                          CFailureLog("answers with a wrong checksum")};
    std::atomic<bool> m_bBadStateReported{false};
    // A poll attempt found the device silent and no exchange succeeded since:
    // writes answer at once without traffic until a poll reaches it again.
    std::atomic<bool> m_bPollFoundLinkDown{false};
    uint8_t m_WriteCell[2] = {0, 0};
};
