/*
 * Runs the Modbus exchange of one slave device on its channel and publishes the device's service
 * values: the emulation and exchange switches, the connection state, and the response and scan
 * times. DataExchange repeats cycles under the channel lock. In each cycle, RunCycle has
 * CreatePacketsReadDA or CreatePacketsWriteDA frame a request into a transaction,
 * OperateTransactions sends it with retries through TransmitAndReceive and RunAttempt,
 * ReceiveAnswer and ValidateFrame check the answer, Modbus.AnaliseResponse fills the tags, and
 * EraseProcesedTag drops the settled ones. The shared Modbus packet buffer points at scratch or
 * receive memory for one call only and is then detached. m_bPollFoundLinkDown ties polls to
 * writes: a silent poll sets it, an answer clears it, and a write fails at once while it is set.
 */
#include "device.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "channel.h"
#include "global.h"
#include "group.h"
#include "logger.h"
#include "serveridentity.h"

namespace {

constexpr uint16_t kAnswerBufferSize = 512;
constexpr uint32_t kFrameScratchSize = 550;
constexpr uint16_t kWriteAnswerBody = 6;

using Clock = std::chrono::steady_clock;

// Elapsed time in fractional milliseconds on the steady clock, as used for the response and scan
// times.
double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Whether the tag holds a scalar of the type equal to `expected`.
template <typename T>
bool HoldsValue(COPCTag& tag, const UA_DataType* type, T expected)
{
    // Reads a copy of the tag's value and clears it afterwards. A value of any other type counts
    // as not holding expected.
    UA_Variant value;
    UA_Variant_init(&value);
    uint32_t quality = 0;
    tag.GetValue(value, quality);
    const bool result = UA_Variant_hasScalarType(&value, type) && *static_cast<const T*>(value.data) == expected;
    UA_Variant_clear(&value);
    return result;
}

template <typename T>
void Publish(COPCTag& tag, T value, const UA_DataType* type, uint32_t quality)
{
    // The variant only borrows the local value and is never cleared here, so it is valid only
    // during SetValue.
    UA_Variant variant;
    UA_Variant_setScalar(&variant, &value, type);
    tag.SetValue(variant, quality);
}

// Calls `function` with every tag of every group of the device.
template <typename Function>
void ForEachTag(const CDevice& device, Function function)
{
    // Each device child is treated as a container of tags. Entries that are not CDATag are skipped
    // by the dynamic_cast.
    for (const auto& group : device)
        for (const auto& entry : *group.second)
            if (auto* tag = dynamic_cast<CDATag*>(entry.second))
                function(*tag);
}

} // namespace

CDevice::CDevice(const CDevice* source)
    : CDeviceInfo(source),
      _Emulation(kEmulationValue, this),
      _Exchange(kExchangeValue, this),
      _Connection(kConnectionValue, this, &UA_TYPES[UA_TYPES_INT32], ACCESS_READ),
      _ResponseTime(kResponseTimeValue, this, &UA_TYPES[UA_TYPES_FLOAT], ACCESS_READ),
      _ScanTime(kScanTimeValue, this, &UA_TYPES[UA_TYPES_FLOAT], ACCESS_READ)
{
    // The two switches show the configured bEmulation and bExchange, Good, from construction on.
    Publish<UA_Boolean>(_Emulation, bEmulation, &UA_TYPES[UA_TYPES_BOOLEAN], QUALITY_GOOD);
    Publish<UA_Boolean>(_Exchange, bExchange, &UA_TYPES[UA_TYPES_BOOLEAN], QUALITY_GOOD);
}

CDevice::~CDevice()
{
    DeleteAllChildren();
}

CItem* CDevice::CreateNode(enItemType kind, const CItem* source) const
{
    // Only devices and groups can be created under a device; any other kind gives nullptr.
    if (kind == ITEM_DEVICE)
        return new CDevice(dynamic_cast<const CDevice*>(source));
    if (kind == ITEM_GROUP)
        return new CGroup(dynamic_cast<const CGroup*>(source));
    return nullptr;
}

CChannel* CDevice::Channel() const
{
    return dynamic_cast<CChannel*>(GetParent());
}

std::array<CBaseTag*, 5> CDevice::ServiceTags()
{
    // The five service tags, in the order the constructor declares them.
    return {&_Emulation, &_Exchange, &_Connection, &_ResponseTime, &_ScanTime};
}

void CDevice::Init()
{
    Publish<UA_Boolean>(_Emulation, bEmulation, &UA_TYPES[UA_TYPES_BOOLEAN], QUALITY_GOOD);
    Publish<UA_Boolean>(_Exchange, bExchange, &UA_TYPES[UA_TYPES_BOOLEAN], QUALITY_GOOD);
    // The connection and time values start at 0. Polled tags of a non-emulated device then wait
    // for their first answer, and every other tag is Good.
    PublishNotPolled();
    const bool emulated = bEmulation;
    ForEachTag(*this, [emulated](CDATag& tag) {
        if (tag.bRead && !emulated)
            tag.ResetValue(QUALITY_WAITING);
        else
            tag.SetQuality(QUALITY_GOOD);
    });
    // A new run starts with the link assumed up, so the first write is not refused. Modbus then
    // takes the slave address and request limits in that order.
    m_bPollFoundLinkDown.store(false);
    Modbus.m_Addr = Addr;
    Modbus.Init(MaxRegsInReqv, MaxDiscretsInReqv, MaxFragmentation);
}

// Device items are not read through here; 1 is returned without any work.
int CDevice::Read(CItem*, int*)
{
    return 1;
}

int CDevice::Write(CItem* tag, void* value, int*)
{
    // Only the two switch tags are written here. The result is 0 in every case, including a
    // failure.
    if (value == nullptr || (tag != &_Emulation && tag != &_Exchange))
        return 0;
    try {
        {
            // A poll publishes its outcome under this lock only while the
            // device is not emulated.
            CValueLock lock;
            // The earlier state is captured before the write so that switching emulation off makes
            // polled tags wait for a fresh answer instead of keeping emulated values.
            const bool wasEmulated = IsEmulated();
            static_cast<CBaseTag*>(tag)->SetValueNative(*static_cast<const UA_Variant*>(value), QUALITY_GOOD);
            if (wasEmulated && !IsEmulated())
                AwaitPolledValues();
        }
        // Emulated values are published after the lock is released.
        if (tag == &_Emulation && IsEmulated())
            PublishEmulation();
    } catch (const std::exception& e) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDevice::Write: %s", e.what());
    }
    return 0;
}

void CDevice::PublishEmulation()
{
    CChannel* channel = Channel();
    // Nothing is emulated unless the channel runs and the exchange switch is on.
    if (channel == nullptr || !channel->IsRunning() || !IsExchange())
        return;
    PublishEmulatedState();
    for (const auto& child : *this)
        if (auto* group = dynamic_cast<CGroup*>(child.second))
            group->EmulateTags();
}

void CDevice::PublishNotPolled()
{
    Publish<UA_Int32>(_Connection, 0, &UA_TYPES[UA_TYPES_INT32], QUALITY_GOOD);
    Publish<UA_Float>(_ResponseTime, 0.0f, &UA_TYPES[UA_TYPES_FLOAT], QUALITY_GOOD);
    Publish<UA_Float>(_ScanTime, 0.0f, &UA_TYPES[UA_TYPES_FLOAT], QUALITY_GOOD);
    // Clears the report flag so the next failure publishes the connection state again.
    m_bBadStateReported.store(false);
}

void CDevice::AwaitPolledValues()
{
    PublishNotPolled();
    ForEachTag(*this, [](CDATag& tag) {
        if (tag.bRead)
            tag.ResetValue(QUALITY_WAITING);
    });
}

bool CDevice::MakeNextSettings()
{
    // The uint8_t wrap takes 255 to 0, which is then moved to 1, so the walk never lands on the
    // broadcast address 0.
    Addr = static_cast<uint8_t>(Addr + 1);
    if (Addr == 0)
        Addr = 1;
    return true;
}

void CDevice::SetAllQuality(uint32_t quality)
{
    ForEachTag(*this, [quality](CDATag& tag) { tag.SetQuality(quality); });
}

void CDevice::PublishEmulatedState()
{
    // Connection 1 with LocalOverride; both times 0, Uncertain.
    Publish<UA_Int32>(_Connection, 1, &UA_TYPES[UA_TYPES_INT32], QUALITY_LOCAL_OVERRIDE);
    Publish<UA_Float>(_ResponseTime, 0.0f, &UA_TYPES[UA_TYPES_FLOAT], QUALITY_UNCERTAIN);
    Publish<UA_Float>(_ScanTime, 0.0f, &UA_TYPES[UA_TYPES_FLOAT], QUALITY_UNCERTAIN);
}

void CDevice::SetConnection(int32_t state)
{
    // An emulated device shows the emulation's state, also after the poll
    // that was under way when it was switched on.
    if (IsEmulated())
        return;
    Publish<UA_Int32>(_Connection, state, &UA_TYPES[UA_TYPES_INT32], QUALITY_GOOD);
}

void CDevice::SetServiceTime(CBaseTag& tag, double milliseconds)
{
    if (IsEmulated())
        return;
    Publish<UA_Float>(tag, static_cast<UA_Float>(milliseconds), &UA_TYPES[UA_TYPES_FLOAT], QUALITY_GOOD);
}

void CDevice::PrintStateConnect(bool good)
{
    if (good) {
        // Republishes 1 only when the tag does not already hold Int32 1, so repeated successes
        // publish nothing new.
        if (!HoldsValue<UA_Int32>(_Connection, &UA_TYPES[UA_TYPES_INT32], 1))
            SetConnection(1);
        m_bBadStateReported.store(false);
        return;
    }
    // Within one run of failures the state is published only on the first: 3 when the channel is
    // connected, 0 otherwise.
    if (!m_bBadStateReported.load()) {
        CChannel* channel = Channel();
        SetConnection(channel && channel->IsConnected() ? 3 : 0);
    }
    m_bBadStateReported.store(true);
}

// Returns 0 when every cycle succeeded or there were no tags, 1 otherwise. Each cycle handles the
// tags of one register type, or of one register for a bit or byte write. Settled tags leave
// event.Tags, and the loop stops at the first failed cycle.
int CDevice::DataExchange(CEventContainer& event)
{
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDevice::DataExchange size %d", int(event.Tags.size()));
    if (event.Tags.empty())
        return 0;
    // A write to a device the polling found silent fails at once, also
    // after waiting for the line.
    const auto linkKnownDown = [&] {
        return event.Operation == CEventContainer::OpWrite && m_bPollFoundLinkDown.load();
    };
    if (linkKnownDown())
        return 1;
    CCommandContainer command;
    const auto start = Clock::now();
    int result = 0;
    while (!event.Tags.empty()) {
        bool ok = false;
        {
            CChannelLock lock(Channel());
            // Checked again under the lock, because a poll holding the channel may have found the
            // link down meanwhile.
            if (linkKnownDown())
                return 1;
            // Clears the done marks so IsDone reflects only this cycle.
            for (CDATag* tag : event.Tags)
                tag->ResetStatus();
            command.Buffers.ClearTransactions();
            command.Addr = event.Addr;
            command.Operation = event.Operation;
            command.Kind = event.Kind;
            try {
                ok = RunCycle(event, command);
            } catch (const std::exception& e) {
                UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDevice::DataExchange: %s", e.what());
            }
            // Must come before EraseProcesedTag, which removes done tags from command.Tags.
            if (event.Operation == CEventContainer::OpWrite)
                NoteWrittenQuality(event, command);
            EraseProcesedTag(event, command);
        }
        // Writes waiting for the line go between a poll's requests.
        if (event.Operation == CEventContainer::OpRead && Channel() != nullptr)
            Channel()->ServeWrites();
        if (!ok) {
            result = 1;
            break;
        }
    }
    // A broadcast (address 0) publishes no scan time.
    if (Addr != 0)
        SetServiceTime(_ScanTime, MillisecondsSince(start));
    return result;
}

// Taken under the port lock, before a poll can change the tags' quality again.
void CDevice::NoteWrittenQuality(CEventContainer& event, const CCommandContainer& command)
{
    // Keeps the highest severity bits among the tags written in this cycle.
    for (const CDATag* tag : command.Tags)
        event.WrittenQuality = std::max(event.WrittenQuality, tag->GetQuality() & QUALITY_SEVERITY_MASK);
}

bool CDevice::RunCycle(CEventContainer& event, CCommandContainer& command)
{
    // A tags event builds a read or write. Any kind other than tags or raw marks its tags done and
    // sends nothing. Raw events build nothing. Both end the cycle with false.
    bool built = false;
    if (event.Kind == CEventContainer::KindTags) {
        if (event.Operation == CEventContainer::OpRead)
            built = CreatePacketsReadDA(event, command);
        else if (event.Operation == CEventContainer::OpWrite)
            built = CreatePacketsWriteDA(event, command);
    } else if (event.Kind != CEventContainer::KindRaw) {
        for (CDATag* tag : event.Tags)
            tag->SetDone();
    }
    if (!built)
        return false;
    // Tags settled while building send nothing; the caller notes and removes
    // them, and the next cycle goes on with the rest.
    if (std::any_of(event.Tags.begin(), event.Tags.end(), [](const CDATag* tag) { return tag->IsDone(); }))
        return true;
    // On failure, OperateTransactions has already published the connection state and quality where
    // that applies.
    if (!OperateTransactions(command.Buffers, command.Operation))
        return false;
    if (Addr == 0) {
        CompleteBroadcast(command);
        return true;
    }
    // A write the answer does not confirm fails; its device answered, so
    // the device's other tags keep their quality.
    if (!command.Buffers.Transactions.empty() && !AnalyseResponse(command) &&
        command.Operation == CEventContainer::OpWrite)
        return false;
    // An answer that settles none of its tags must not be asked again forever.
    bool anyDone = false;
    for (const CDATag* tag : command.Tags)
        anyDone = anyDone || tag->IsDone();
    if (!anyDone) {
        UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                     "CDevice: answer from device %u settles none of %d tags", unsigned(Addr),
                     int(command.Tags.size()));
        CValueLock lock;
        SettleUncertain(command.Tags);
    }
    return true;
}

bool CDevice::AddRequestTransaction(CBufferContainer& buffers, uint16_t expected)
{
    // Frames into a stack buffer that Modbus.m_Packet borrows only for the Frame call and is
    // detached from right after. The frame is then copied into a new transaction that expects an
    // answer of up to `expected` bytes; 0 means no answer is awaited.
    uint8_t scratch[kFrameScratchSize] = {};
    Modbus.m_Packet.SetOutsideBuffer(scratch, sizeof scratch);
    const bool framed = Modbus.Frame();
    const uint32_t length = Modbus.m_Packet.GetUsedBufferSize();
    Modbus.m_Packet.SetOutsideBuffer(nullptr, 0);
    if (!framed || length == 0)
        return false;
    auto transaction = std::make_unique<CTransaction>(kAnswerBufferSize, uint16_t(length), expected);
    transaction->SendBuffer.SetAt(0, scratch, length);
    return buffers.AddTransaction(transaction.release());
}

namespace {

// The tags of the event whose register type is that of its first tag.
void MakeListSameRegType(const CEventContainer& event, CCommandContainer& command)
{
    // Needs a non-empty event; DataExchange returns early on an empty one. Tags of other register
    // types stay for later cycles.
    command.Tags.clear();
    const en_ModbusRegType regType = event.Tags.front()->RegType;
    for (CDATag* tag : event.Tags)
        if (tag->RegType == regType)
            command.Tags.push_back(tag);
}

} // namespace

bool CDevice::CreatePacketsReadDA(CEventContainer& event, CCommandContainer& command)
{
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDevice::CreatePacketsReadDA");
    command.Buffers.ClearTransactions();
    MakeListSameRegType(event, command);
    // The expected length is the full answer buffer, so ReceiveAnswer stops once ValidateFrame
    // accepts the frame rather than at a fixed byte count.
    if (!Modbus.CreateRequest_Read(command.Tags) || !AddRequestTransaction(command.Buffers, kAnswerBufferSize))
        return false;
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDevice::CreatePacketsReadDA END");
    return !command.Tags.empty();
}

bool CDevice::FetchRegisterForWrite(CCommandContainer& command)
{
    const uint16_t reg = command.Tags.front()->GetAddrReg();
    // Keeps only the byte and bit tags of the first tag's register; the others wait in the event
    // for later cycles.
    command.Tags.remove_if([reg](const CDATag* tag) { return !tag->IsByteOrBit() || tag->GetAddrReg() != reg; });
    if (Addr == 0) {
        // No slave answers a broadcast read: there is no register image to change.
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDevice: a bit or byte of register %u cannot be broadcast",
                     unsigned(reg));
        return false;
    }
    CBufferContainer fetch;
    // Reads the one register with function 3. Passing OpWrite limits it to at most one attempt and
    // keeps the poll-only exits out.
    if (!Modbus.CreateRequest_ReadRange(3, reg, 1) || !AddRequestTransaction(fetch, kAnswerBufferSize))
        return false;
    if (!OperateTransactions(fetch, CEventContainer::OpWrite)) {
        command.Buffers.status = fetch.status;
        return false;
    }
    // After a successful exchange, Modbus holds the answer that ValidateFrame last unframed.
    const uint8_t* body = Modbus.GetBuffer();
    if (Modbus.m_Reqv.Fun != 3 || Modbus.GetUsedBufferSize() < 5 || body[2] != 2) {
        // No register image to change: the write is not sent.
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                     "CDevice: register %u of device %u cannot be read for a bit write", unsigned(reg),
                     unsigned(Addr));
        CValueLock lock;
        // Returns true with the tags done, so RunCycle sends nothing and the caller removes them.
        SettleUncertain(command.Tags);
        return true;
    }
    m_WriteCell[0] = body[3];
    m_WriteCell[1] = body[4];
    return true;
}

bool CDevice::CreatePacketsWriteDA(CEventContainer& event, CCommandContainer& command)
{
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CModbus_Uso::CreatePacketsWriteDA\n");
    command.Buffers.ClearTransactions();
    MakeListSameRegType(event, command);
    CModbus::Sort_Ascending_ByAddr(command.Tags);
    const CDATag* first = command.Tags.front();
    // The read-modify-write is used only for writable byte or bit tags of holding registers.
    const bool byteOrBit = first->IsByteOrBit() && first->RegType == MB_HOLDING_REGISTER && first->bWrite;
    if (byteOrBit) {
        if (!FetchRegisterForWrite(command))
            return false;
        if (command.Tags.front()->IsDone())
            return true;
    }
    // Byte and bit tags change the freshly read register, never a stale image.
    std::vector<std::pair<CDATag*, uint8_t*>> cells;
    if (byteOrBit) {
        for (CDATag* tag : command.Tags) {
            cells.emplace_back(tag, tag->MemoryCell);
            tag->MemoryCell = m_WriteCell;
        }
    }
    const bool built = Modbus.CreateRequest_Write(command.Tags);
    for (auto& [tag, cell] : cells) {
        if (cell != nullptr && built) {
            cell[0] = m_WriteCell[0];
            cell[1] = m_WriteCell[1];
        }
        tag->MemoryCell = cell;
    }
    // The answer length is what CalcPacketSize gives for kWriteAnswerBody body bytes.
    if (!built || !AddRequestTransaction(command.Buffers, uint16_t(Modbus.CalcPacketSize(kWriteAnswerBody))))
        return false;
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CModbus_Uso::CreatePacketsWriteDA END\n");
    return !command.Tags.empty();
}

unsigned CDevice::AttemptsOf(const CChannel& channel, uint8_t operation) const
{
    // A broadcast is sent once: no slave answers it, so no attempt can fail visibly.
    if (Addr == 0 || operation == CEventContainer::OpWrite)
        return std::min<unsigned>(channel.QuanRetry, 1);
    return channel.QuanRetry;
}

bool CDevice::OperateTransactions(CBufferContainer& buffers, uint8_t operation)
{
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDevice::OperateTransactions <%d>",
                 int(buffers.Transactions.size()));
    for (auto& transaction : buffers.Transactions) {
        // Transactions already done are not sent again.
        if (transaction->status == CTransaction::StatusDone)
            continue;
        if (!TransmitAndReceive(*transaction, operation)) {
            buffers.status = transaction->status;
            // Broadcasts and stopped runs touch no quality. A poll on a device switched to
            // emulation meanwhile leaves the emulated values in place. Any other failure reports
            // the connection and marks every tag of the device CommFailed.
            if (Addr == 0 || transaction->status == CTransaction::StatusStopped)
                return false;
            CValueLock lock;
            if (PollOverridden(operation))
                return false;
            PrintStateConnect(false);
            SetAllQuality(QUALITY_COMM_FAILED);
            return false;
        }
        // A transaction with ExpectedLen 0 gets no answer, so sending it does not prove the
        // connection.
        if (transaction->ExpectedLen != 0)
            PrintStateConnect(true);
    }
    buffers.status = CTransaction::StatusDone;
    return true;
}

bool CDevice::TransmitAndReceive(CTransaction& transaction, uint8_t operation)
{
    CChannel* channel = Channel();
    // Without a ready port, nothing is sent and the transaction's status is left as it was.
    if (channel == nullptr || channel->PortState.load() != CChannel::PORT_READY)
        return false;
    const auto start = Clock::now();
    const bool broadcast = Addr == 0;
    const bool poll = operation == CEventContainer::OpRead;
    const unsigned attempts = AttemptsOf(*channel, operation);
    // The loop ends on the first attempt that completes the transaction, so a success on attempt 0
    // skips the remaining retries.
    for (unsigned attempt = 0; attempt < attempts && transaction.status != CTransaction::StatusDone; ++attempt) {
        // A waiting write ends the retries of a poll that found the device
        // silent; an emulation switched on ends them too.
        if (poll && ((m_bPollFoundLinkDown.load() && channel->WritesPending()) || IsEmulated()))
            break;
        CFailureLines lines;
        const EAttempt outcome = RunAttempt(*channel, transaction, attempt, !poll);
        if (outcome == EAttempt::Stopped)
            return false;
        if (outcome == EAttempt::Answered) {
            m_bPollFoundLinkDown.store(false);
            NoteSuccess(lines);
            continue;
        }
        // Not sent or not answered: the device is silent.
        if (poll && transaction.status == CTransaction::StatusNone)
            m_bPollFoundLinkDown.store(true);
        NoteFailure(outcome, lines);
    }
    if (!broadcast)
        SetServiceTime(_ResponseTime, MillisecondsSince(start));
    return transaction.status == CTransaction::StatusDone;
}

void CDevice::NoteFailure(EAttempt outcome, CFailureLines& lines)
{
    const std::string subject = LogSubject();
    // m_Failures is indexed by the outcome's offset from NotSent, so the enum order from NotSent
    // onward must match the array. Answered and Stopped never reach this point.
    CFailureLog& log = m_Failures[size_t(outcome) - size_t(EAttempt::NotSent)];
    if (log.Failed(subject))
        lines.Write(subject);
}

void CDevice::NoteSuccess(CFailureLines& lines)
{
    // The name is built only when there is something to log.
    const bool inRun =
        std::any_of(m_Failures.begin(), m_Failures.end(), [](const CFailureLog& log) { return log.InRun(); });
    if (!inRun && lines.Empty())
        return;
    const std::string subject = LogSubject();
    lines.Write(subject);
    for (CFailureLog& log : m_Failures)
        log.Succeeded(subject);
}

CDevice::EAttempt CDevice::RunAttempt(CChannel& channel, CTransaction& transaction, unsigned attempt, bool write)
{
    if (channel.RunEnded()) {
        transaction.status = CTransaction::StatusStopped;
        return EAttempt::Stopped;
    }
    // Resetting to None means any failure before an answer arrives reads as no answer.
    transaction.status = CTransaction::StatusNone;
    if (channel.TimeBusy > 0 && !channel.SleepWhileRunning(channel.TimeBusy)) {
        transaction.status = CTransaction::StatusStopped;
        return EAttempt::Stopped;
    }
    // Discards stale input so old bytes are not taken as this answer.
    channel.Read(static_cast<uint8_t*>(nullptr), nullptr); // discards what is pending
    if (!channel.IsConnected()) {
        CValueLock lock;
        SetConnection(2);
    }
    transaction.RecvBuffer.Clear();
    // A write that cannot register with the channel counts as stopped, not as a device failure.
    if (write && !channel.BeginWriteRequest()) {
        transaction.status = CTransaction::StatusStopped;
        return EAttempt::Stopped;
    }
    // A write sent is answered or timed out, also when polling stops meanwhile.
    const CChannel::CWriteInFlight inFlight(channel, write);
    const unsigned int sendLength = transaction.SendBuffer.GetUsedBufferSize();
    unsigned int length = sendLength;
    const uint32_t rc = channel.Write(transaction.SendBuffer.GetBuffer(), &length);
    // A short write counts as not sent.
    if (rc != PORT_OK || length != sendLength) {
        // A stop that abandoned the connection's set-up is no device failure.
        if (channel.RunEnded()) {
            transaction.status = CTransaction::StatusStopped;
            return EAttempt::Stopped;
        }
        UA_LOG_FAILURE("request not sent (attempt %d)", int(attempt));
        SetConnection(channel.IsConnected() ? 3 : 0);
        return EAttempt::NotSent;
    }
    // A broadcast, or a request with no expected answer, is complete once it has been sent.
    if (Addr == 0 || transaction.ExpectedLen == 0) {
        transaction.status = CTransaction::StatusDone;
        return EAttempt::Answered;
    }
    ReceiveAnswer(channel, transaction);
    switch (transaction.status) {
    case CTransaction::StatusDone: SetConnection(1); return EAttempt::Answered;
    case CTransaction::StatusStopped: return EAttempt::Stopped;
    case CTransaction::StatusNone: {
        UA_LOG_FAILURE("ERROR_DATA_TIMEOUIT %d\n", int(attempt));
        UA_LOG_FAILURE("ERROR_DATA_TIMEOUIT QuanRetry %u Transaction.status %u", attempt, unsigned(transaction.status));
        CValueLock lock;
        SetConnection(channel.IsConnected() ? 3 : 0);
        return EAttempt::Unanswered;
    }
    default: {
        UA_LOG_FAILURE("ERROR_DATA %d", int(attempt));
        UA_LOG_FAILURE("Error Data QuanRetry %u Transaction.status %u", attempt, unsigned(transaction.status));
        CValueLock lock;
        // A bad frame still proves the line carries data; the state is published only while
        // connected.
        if (channel.IsConnected())
            SetConnection(3);
        return FailedAnswer(transaction);
    }
    }
}

CDevice::EAttempt CDevice::FailedAnswer(const CTransaction& transaction) const
{
    // An answer cut short is one that did not come.
    if (transaction.status == CTransaction::StatusIncomplete)
        return EAttempt::Unanswered;
    // rs was recorded by ValidateFrame; any rejection other than a checksum one is a wrong answer.
    return transaction.rs == uint32_t(CModbus::rsChecksum) ? EAttempt::WrongChecksum : EAttempt::WrongAnswer;
}

bool CDevice::PollOverridden(uint8_t operation)
{
    // Only polls give way to emulation; writes go on.
    return operation == CEventContainer::OpRead && IsEmulated();
}

std::string CDevice::LogSubject() const
{
    std::string name;
    GetFullName(name);
    return "Device " + name;
}

void CDevice::ReceiveAnswer(CChannel& channel, CTransaction& transaction)
{
    CBuffer& buffer = transaction.RecvBuffer;
    // Reads at most the smaller of the expected length and the buffer size, over as many chunks as
    // the port delivers.
    const uint32_t room = std::min<uint32_t>(transaction.ExpectedLen, buffer.GetBufferSize());
    uint32_t received = 0;
    uint32_t lateDue = 0;
    while (received < room) {
        unsigned int length = room - received;
        // A failed read delivers nothing, whatever it left in the length.
        if (channel.Read(buffer.GetBuffer() + received, &length) != PORT_OK || length == 0 ||
            length > room - received)
            break;
        // A late answer to an earlier request is no failure: the wait for
        // this one goes on.
        received = Modbus.DropLateAnswers(buffer.GetBuffer(), received + length, lateDue);
        buffer.SetUsedBufferSize(received);
        if (received == 0 || Modbus.StartsLateHeader(buffer.GetBuffer(), received)) {
            transaction.status = CTransaction::StatusNone; // nothing of this answer yet
            continue;
        }
        ValidateFrame(transaction);
        if (transaction.status != CTransaction::StatusIncomplete)
            break;
    }
    // A stop during the wait turns any unfinished answer into Stopped, so it is not counted as a
    // device failure.
    if (transaction.status != CTransaction::StatusDone && channel.RunEnded())
        transaction.status = CTransaction::StatusStopped;
}

bool CDevice::ValidateFrame(CTransaction& transaction)
{
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDevice::ValidateFrame");
    // The packet borrows the receive buffer only for unframing and validation and is detached
    // before returning.
    Modbus.m_Packet.SetOutsidePacket(transaction.RecvBuffer.GetBuffer(), transaction.RecvBuffer.GetUsedBufferSize());
    const bool valid = Modbus.UnFrame() && Modbus.ValidateResponse();
    Modbus.m_Packet.SetOutsideBuffer(nullptr, 0);
    // rs is kept for FailedAnswer, which tells checksum errors apart.
    transaction.rs = uint32_t(Modbus.rs);
    switch (Modbus.rs) {
    case CModbus::rsValid: transaction.status = CTransaction::StatusDone; break;
    case CModbus::rsIncomplete: transaction.status = CTransaction::StatusIncomplete; break;
    default:
        UA_LOG_FAILURE("CDevice::ValidateFrame rs = %u", unsigned(Modbus.rs));
        transaction.status = CTransaction::StatusBad;
        break;
    }
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CDevice::ValidateFrame END");
    return valid;
}

bool CDevice::AnalyseResponse(CCommandContainer& command)
{
    const bool read = command.Operation == CEventContainer::OpRead;
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                 read ? "CDevice::AnalyseResponseDA" : "CDevice::AnalyseResponseWriteDA");
    CFailureLines lines;
    bool held = true;
    {
        CValueLock lock;
        // When emulation was switched on during this poll, its tags are settled without taking the
        // answer's values.
        if (PollOverridden(command.Operation)) {
            for (CDATag* tag : command.Tags)
                tag->SetDone();
            return true;
        }
        // When Modbus.AnaliseResponse refuses the answer, the tags are settled Uncertain so the
        // cycle does not ask again for them.
        held = Modbus.AnaliseResponse(command.Tags);
        if (!held)
            SettleUncertain(command.Tags);
    }
    // lines is written only when something was collected into it.
    if (!lines.Empty())
        lines.Write(LogSubject());
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND,
                 read ? "CDevice::AnalyseResponseDA END" : "CDevice::AnalyseResponseWriteDA END");
    return held;
}

void CDevice::CompleteBroadcast(CCommandContainer& command)
{
    // No slave confirms a broadcast: the value sent is kept, Uncertain.
    CValueLock lock;
    for (CDATag* tag : command.Tags)
        tag->PublishWritten(QUALITY_UNCERTAIN);
    SettleUncertain(command.Tags);
}

bool CDevice::EraseProcesedTag(CEventContainer& event, CCommandContainer& command)
{
    // Done tags leave both lists; the event's tags are also cleared of their done mark. The return
    // value tells whether any tag left the event.
    command.Tags.remove_if([](const CDATag* tag) { return tag->IsDone(); });
    bool removed = false;
    event.Tags.remove_if([&removed](CDATag* tag) {
        if (!tag->IsDone())
            return false;
        tag->ResetStatus();
        removed = true;
        return true;
    });
    return removed;
}
