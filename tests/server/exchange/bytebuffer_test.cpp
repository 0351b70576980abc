/*
 * Checks the byte buffers and transaction containers of the exchange layer. CByteBuffer writes
 * values little-endian at an offset and returns the end offset, or 0 when the value would not fit.
 * It grows its used size to that end and switches between owned and borrowed storage. Its variant
 * overloads encode and decode register values within the same bounds. CBuffer starts zeroed, and
 * CTransaction and the containers hold buffers and transactions.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "buffer.h"
#include "bytebuffer.h"
#include "containers.h"
#include "transaction.h"

TEST(ByteBuffer, BoundedLittleEndianStoresChain)
{
    CByteBuffer buffer(6);
    // Offset 5 plus 2 bytes would end at 7, past the 6-byte buffer, so nothing is stored and 0 is
    // returned.
    EXPECT_EQ(buffer.SetAt(5, uint16_t(0x1234)), 0u);
    EXPECT_EQ(buffer.GetUsedBufferSize(), 0u);
    // 4 + 2 = 6 fits exactly, and the low byte 0x34 goes first.
    EXPECT_EQ(buffer.SetAt(4, uint16_t(0x1234)), 6u);
    EXPECT_EQ(buffer.GetBuffer()[4], 0x34);
    EXPECT_EQ(buffer.GetBuffer()[5], 0x12);
    EXPECT_EQ(buffer.GetUsedBufferSize(), 6u);

    const uint8_t bytes[] = {7, 8, 9};
    // Writing one byte at 0 returns 1, the offset for the next store. The three bytes then land at
    // 1 to 3, and the chain ends at 4.
    EXPECT_EQ(buffer.SetAt(buffer.SetAt(0, uint8_t(0xAB)), bytes, 3), 4u);
    EXPECT_EQ(buffer.GetBuffer()[0], 0xAB);
    EXPECT_EQ(buffer.GetBuffer()[3], 9);
    EXPECT_EQ(buffer.SetAt(4, bytes, 3), 0u);
    EXPECT_EQ(buffer.SetAt(0xFFFFFFFF, bytes, 3), 0u); // no wrap-around of offset + width

    CByteBuffer empty;
    // A default buffer has no storage, so even a one-byte store and a used size of 0 are refused.
    EXPECT_EQ(empty.SetAt(0, uint8_t(1)), 0u);
    EXPECT_FALSE(empty.SetUsedBufferSize(0));
}

TEST(ByteBuffer, StorageAndUsedSize)
{
    CByteBuffer buffer(4);
    EXPECT_FALSE(buffer.IsBorrowed());
    EXPECT_TRUE(buffer.SetUsedBufferSize(4));
    EXPECT_FALSE(buffer.SetUsedBufferSize(5));
    // A smaller size does not lower the used size, which stays 4.
    buffer.UpdateUsedBufferSize(2);
    EXPECT_EQ(buffer.GetUsedBufferSize(), 4u);
    buffer.Clear();
    EXPECT_EQ(buffer.GetUsedBufferSize(), 0u);
    // Clear zeroes the contents as well as the used size.
    EXPECT_EQ(buffer.GetBuffer()[3], 0);

    uint8_t packet[5] = {1, 2, 3, 4, 5};
    buffer.SetOutsidePacket(packet, sizeof(packet)); // releases the owned storage
    EXPECT_TRUE(buffer.IsBorrowed());
    EXPECT_EQ(buffer.GetUsedBufferSize(), 5u);
    // Unlike SetOutsidePacket, SetOutsideBuffer starts with nothing used.
    buffer.SetOutsideBuffer(packet, sizeof(packet));
    EXPECT_EQ(buffer.GetUsedBufferSize(), 0u);
    buffer.Reset();
    // Reset drops the borrowed pointer without touching packet.
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    EXPECT_EQ(packet[0], 1); // borrowed storage is left alone
    buffer.New(3);
    EXPECT_FALSE(buffer.IsBorrowed());
    EXPECT_EQ(buffer.GetBufferSize(), 3u);
}

TEST(ByteBuffer, VariantAccessIsBounded)
{
    CByteBuffer buffer(6);
    UA_Variant value;
    UA_Float ten = 10.0f;
    UA_Variant_setScalar(&value, &ten, &UA_TYPES[UA_TYPES_FLOAT]);
    // Float32 takes 4 bytes. Offset 3 would end at 7 > 6, so the store is refused and nothing
    // counts as used.
    EXPECT_EQ(buffer.SetAt(3, value, MB_FLOAT32, 3, nullptr), 0u);
    EXPECT_EQ(buffer.GetUsedBufferSize(), 0u);
    EXPECT_EQ(buffer.SetAt(2, &value, MB_FLOAT32, 3, nullptr), 6u);
    // 10.0f has the bits 0x41200000, and order 3 stores them high byte first at offsets 2 to 5.
    EXPECT_EQ(buffer.GetBuffer()[2], 0x41);
    EXPECT_EQ(buffer.GetBuffer()[3], 0x20);

    UA_Variant out;
    UA_Variant_init(&out);
    EXPECT_EQ(buffer.GetAt(4, &out, MB_FLOAT32, 3, nullptr), 0u);
    EXPECT_TRUE(UA_Variant_isEmpty(&out));
    EXPECT_EQ(buffer.GetAt(2, &out, MB_FLOAT32, 3, nullptr), 6u);
    ASSERT_TRUE(UA_Variant_hasScalarType(&out, &UA_TYPES[UA_TYPES_FLOAT]));
    EXPECT_EQ(*static_cast<UA_Float*>(out.data), 10.0f);
    // A failed conversion leaves the previous value and still moves on.
    EXPECT_EQ(buffer.GetAt(0, &out, static_cast<en_ModbusValType>(24), 0, nullptr), 2u);
    EXPECT_EQ(*static_cast<UA_Float*>(out.data), 10.0f);
    UA_Variant_clear(&out);
}

TEST(Buffer, StartsZeroed)
{
    CBuffer buffer(16);
    EXPECT_EQ(buffer.GetBufferSize(), 16u);
    EXPECT_EQ(buffer.GetUsedBufferSize(), 0u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(buffer.GetBuffer()[i], 0);
}

TEST(Transaction, BuffersAndOwnership)
{
    auto* transaction = new CTransaction(512, 8, 8);
    EXPECT_EQ(transaction->RecvBuffer.GetBufferSize(), 512u);
    EXPECT_EQ(transaction->SendBuffer.GetBufferSize(), 8u);
    EXPECT_EQ(transaction->ExpectedLen, 8);
    EXPECT_EQ(transaction->status, CTransaction::StatusNone);
    // A single argument gives ExpectedLen 0. With two arguments, the send buffer takes the first
    // size, 32.
    EXPECT_EQ(CTransaction(32).ExpectedLen, 0);
    EXPECT_EQ(CTransaction(32, 12).SendBuffer.GetBufferSize(), 32u);
    // A default transaction has no receive storage.
    EXPECT_EQ(CTransaction().RecvBuffer.GetBuffer(), nullptr);

    CCommandContainer command;
    EXPECT_EQ(command.Buffers.GetFirstTransaction(), nullptr);
    // A null transaction is refused.
    EXPECT_FALSE(command.Buffers.AddTransaction(nullptr));
    EXPECT_TRUE(command.Buffers.AddTransaction(transaction));
    EXPECT_TRUE(command.Buffers.AddTransaction(new CTransaction(4)));
    // The first transaction added stays first.
    EXPECT_EQ(command.Buffers.GetFirstTransaction(), transaction);
    EXPECT_EQ(command.Buffers.Transactions.size(), 2u);
    command.Buffers.ClearTransactions();
    EXPECT_TRUE(command.Buffers.Transactions.empty());
    EXPECT_TRUE(command.Buffers.AddTransaction(new CTransaction(4))); // freed with the container

    CEventContainer event(17, CEventContainer::OpRead, CEventContainer::KindTags);
    EXPECT_EQ(event.Addr, 17u);
    // The values 1 and 1 are the numeric values of OpRead and KindTags.
    EXPECT_EQ(event.Operation, 1);
    EXPECT_EQ(event.Kind, 1);
    EXPECT_TRUE(event.Tags.empty());
}
