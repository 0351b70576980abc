/*
 * Builds transactions whose buffers are sized up front, and keeps the owned transactions of a
 * cycle in the order they were added.
 */
#include "transaction.h"

CTransaction::CTransaction(uint16_t size) : CTransaction(size, size, 0)
{
}

CTransaction::CTransaction(uint16_t size, uint16_t expected) : CTransaction(size, size, expected)
{
}

CTransaction::CTransaction(uint16_t recvSize, uint16_t sendSize, uint16_t expected)
    : RecvBuffer(recvSize), SendBuffer(sendSize), ExpectedLen(expected)
{
}

bool CBufferContainer::AddTransaction(CTransaction* transaction)
{
    if (!transaction)
        return false;
    // Wrapping it in unique_ptr makes the container delete it on ClearTransactions or its own
    // destruction.
    Transactions.emplace_back(transaction);
    return true;
}

CTransaction* CBufferContainer::GetFirstTransaction() const
{
    return Transactions.empty() ? nullptr : Transactions.front().get();
}
