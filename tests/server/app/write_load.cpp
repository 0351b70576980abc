/*
 * Puts concurrent write load on one UInt16 tag and checks it against a recording slave's log. Each
 * Writer has its own patient client and thread, writes values from its own range and keeps the
 * value, status and duration of every write under its mutex. WriteLoad starts several writers with
 * disjoint ranges and gathers their records. WrittenValues reads what the slave logged, and Tally
 * sets the two side by side.
 */
#include "write_load.h"

#include "steady_reader.h"
#include "support/timing.h"
#include "support/ua_connect.h"

#include <algorithm>
#include <fstream>
#include <sstream>

Writer::~Writer()
{
    Stop();
    // Client stays null when Start was never called.
    if (Client != nullptr) {
        UA_Client_disconnect(Client);
        UA_Client_delete(Client);
    }
}

bool Writer::Start(uint16_t port, UA_UInt16 ns, const std::string& node)
{
    Client = NewPatientClient();
    if (!ConnectLoopbackClient(Client, port, std::chrono::seconds(20)))
        return false;
    Node = node;
    // Node is stored in the member first because the node id points into its characters. The
    // Writer outlives the thread, which is joined in Stop.
    Thread = std::thread([this, ns] { Run(UA_NODEID_STRING(ns, const_cast<char*>(Node.c_str()))); });
    return true;
}

void Writer::Stop()
{
    Done = true;
    if (Thread.joinable())
        Thread.join();
}

std::vector<WriteRecord> Writer::Records() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Kept;
}

void Writer::Run(const UA_NodeId& node)
{
    // n runs from 0 to Span - 1 and then wraps, so the values repeat First through First + Span -
    // 1.
    for (uint16_t n = 0; !Done; n = static_cast<uint16_t>((n + 1) % Span)) {
        WriteRecord record;
        record.Value = static_cast<uint16_t>(First + n);
        const auto start = std::chrono::steady_clock::now();
        record.Status = WriteNumber(Client, node, record.Value, &UA_TYPES[UA_TYPES_UINT16]);
        record.Ms = MillisecondsSince(start);
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Kept.push_back(record);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
    }
}

bool WriteLoad::Start(uint16_t port, UA_UInt16 ns, const std::string& node, size_t count, int pauseMs)
{
    // With count 3, span is 21845 and the writers start at 1, 21846 and 43691, with the last one
    // reaching 65535. A count of zero avoids the division and starts nothing.
    const auto span = static_cast<uint16_t>(count == 0 ? 0 : 65535 / count);
    for (size_t i = 0; i < count; ++i) {
        Writers.push_back(std::make_unique<Writer>(static_cast<uint16_t>(1 + i * span), span, pauseMs));
        // After a failed start, the writers started before it keep running until Stop or
        // destruction.
        if (!Writers.back()->Start(port, ns, node))
            return false;
    }
    return true;
}

void WriteLoad::Stop()
{
    for (auto& writer : Writers)
        writer->Stop();
}

std::vector<WriteRecord> WriteLoad::Records() const
{
    std::vector<WriteRecord> all;
    for (const auto& writer : Writers) {
        // Each writer's records are copied under that writer's own lock. The combined list is
        // grouped by writer, not ordered by time.
        const auto records = writer->Records();
        all.insert(all.end(), records.begin(), records.end());
    }
    return all;
}

long WriteLoad::SlowestMs() const
{
    long slowest = 0;
    // The result is zero when no write was recorded.
    for (const auto& record : Records())
        slowest = std::max(slowest, record.Ms);
    return slowest;
}

size_t WriteLoad::Count(UA_StatusCode status) const
{
    const auto records = Records();
    return static_cast<size_t>(
        std::count_if(records.begin(), records.end(), [&](const WriteRecord& r) { return r.Status == status; }));
}

std::multiset<uint16_t> WrittenValues(const std::string& slaveLog, int address)
{
    std::ifstream log(slaveLog);
    std::multiset<uint16_t> values;
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        std::string kind;
        int function = 0;
        int at = -1;
        unsigned value = 0;
        // A line counts only when it parses as kind, function, address and value, with kind W,
        // function 6 and the given address. Other lines are skipped.
        if (fields >> kind >> function >> at >> value && kind == "W" && function == 6 && at == address)
            values.insert(static_cast<uint16_t>(value));
    }
    return values;
}

WriteTally Tally(const std::vector<WriteRecord>& records, const std::multiset<uint16_t>& written)
{
    WriteTally tally;
    for (const auto& record : records) {
        // Counts how often the device log shows this write's value. Each writer's values are its
        // own until its range wraps.
        const size_t done = written.count(record.Value);
        ++tally.Writes;
        tally.DoneTwice += done > 1;
        switch (record.Status) {
        // Good answers leave through continue and skip the FailedButDone check below. For example,
        // a BadTimeout write whose value is logged once counts in both TimedOut and FailedButDone.
        case UA_STATUSCODE_GOOD: ++tally.Good; tally.GoodNotDone += done == 0; continue;
        case kNotWritten: ++tally.NotWritten; break;
        case UA_STATUSCODE_BADTIMEOUT: ++tally.TimedOut; break;
        default: ++tally.OtherBad; break;
        }
        tally.FailedButDone += done > 0;
    }
    return tally;
}
