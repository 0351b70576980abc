#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "buffer.h"

// One request frame with the bytes of its answer and the outcome.
class CTransaction
{
public:
    enum : uint8_t {
        StatusNone = 0,       // nothing valid received yet
        StatusDone = 1,
        StatusBad = 2,        // mismatch or checksum error
        StatusIncomplete = 3,
        StatusStopped = 5,    // the channel was stopped
    };

    CTransaction() = default;
    explicit CTransaction(uint16_t size);
    CTransaction(uint16_t size, uint16_t expected);
    CTransaction(uint16_t recvSize, uint16_t sendSize, uint16_t expected);

    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;

    CBuffer RecvBuffer;
    CBuffer SendBuffer;
    uint32_t rs = 0;            // validation result of the answer
    uint16_t ExpectedLen = 0;   // answer bytes to wait for at most; 0: no answer is read
    uint8_t status = StatusNone;
};

// The transactions of one request cycle, owned.
class CBufferContainer
{
public:
    CBufferContainer() = default;
    CBufferContainer(const CBufferContainer&) = delete;
    CBufferContainer& operator=(const CBufferContainer&) = delete;

    // Takes ownership; false for a null pointer.
    bool AddTransaction(CTransaction* transaction);
    void ClearTransactions() { Transactions.clear(); }
    CTransaction* GetFirstTransaction() const;

    uint8_t status = 0; // 1 all succeeded, else the failed transaction's status
    std::vector<std::unique_ptr<CTransaction>> Transactions;
};
