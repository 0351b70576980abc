/*
 * Follows the unsecured OPC UA binary stream of one connection in both directions. fromClient cuts
 * the client's bytes into whole messages and remembers, by request id, the request handle of each
 * read of a single node's NodeClass. fromServer cuts the server's bytes into whole messages and
 * replaces each service message carrying a remembered request id with a newly encoded ReadResponse
 * carrying m_Status, then forgets that id. Both buffers keep partial messages between calls, so
 * messages split across TCP reads are joined. A request must pass through fromClient before its
 * answer reaches fromServer to be replaced.
 */
#include "failed_reads.h"

#include <open62541/nodeids.h>

#include <optional>

namespace {

// Message type, chunk type and size; then, in a service message, the
// secure channel, the token, the sequence number and the request id.
constexpr qsizetype kSizeAt = 4;
// 8 bytes of message header plus 4 each for the channel id, the token id and the sequence number
// put the request id at 20.
constexpr qsizetype kRequestIdAt = 20;
// The 4-byte request id ends the header at 24, where the body's type id starts.
constexpr qsizetype kServiceHeaderSize = 24;

// Reads four bytes little-endian: bytes 10 00 00 00 give 16. The caller must ensure at + 4 bytes
// exist.
UA_UInt32 UInt32At(const QByteArray& bytes, qsizetype at)
{
    UA_UInt32 value = 0;
    for (int byte = 0; byte < 4; ++byte)
        value |= UA_UInt32(static_cast<unsigned char>(bytes[at + byte])) << (8 * byte);
    return value;
}

// Overwrites four existing bytes little-endian; it does not grow the array.
void PutUInt32(QByteArray& bytes, qsizetype at, UA_UInt32 value)
{
    for (int byte = 0; byte < 4; ++byte)
        bytes[at + byte] = static_cast<char>((value >> (8 * byte)) & 0xFF);
}

// Takes the first whole message off the buffer; false while none is whole.
bool TakeMessage(QByteArray& buffer, QByteArray& message)
{
    // The size field occupies bytes 4 to 7 and counts the whole message, header included. A
    // 100-byte buffer whose field reads 60 yields 60 bytes and keeps 40 for later.
    if (buffer.size() < kSizeAt + 4)
        return false;
    const auto size = static_cast<qsizetype>(UInt32At(buffer, kSizeAt));
    if (buffer.size() < size)
        return false;
    message = buffer.left(size);
    buffer.remove(0, size);
    return true;
}

bool IsServiceMessage(const QByteArray& message)
{
    // Only final chunks of MSG messages that are longer than the header, so that a type id
    // follows, are service messages. Channel opening and closing messages do not match.
    return message.size() > kServiceHeaderSize && message.startsWith("MSGF");
}

UA_ByteString View(const QByteArray& message, qsizetype from)
{
    // The view points into the message without copying and is valid only while the message stays
    // unchanged. Decoding only reads through it despite the const_cast.
    return {static_cast<size_t>(message.size() - from),
            reinterpret_cast<UA_Byte*>(const_cast<char*>(message.constData() + from))};
}

// The encoding id of a service message's body and where the body starts.
bool ServiceType(const QByteArray& message, UA_UInt32& encoding, qsizetype& bodyAt)
{
    const UA_ByteString view = View(message, kServiceHeaderSize);
    UA_NodeId type;
    // The body starts after the encoded type id. For example, a namespace-0 numeric id below 65536
    // encodes in four bytes, which puts the body at 28.
    if (UA_decodeBinary(&view, &type, &UA_TYPES[UA_TYPES_NODEID], nullptr) != UA_STATUSCODE_GOOD)
        return false;
    const bool numeric = type.namespaceIndex == 0 && type.identifierType == UA_NODEIDTYPE_NUMERIC;
    encoding = numeric ? type.identifier.numeric : 0;
    bodyAt = kServiceHeaderSize + static_cast<qsizetype>(UA_calcSizeBinary(&type, &UA_TYPES[UA_TYPES_NODEID]));
    // The decoded id is cleared on this path because it may own memory; a non-numeric id gives
    // encoding 0 and false.
    UA_NodeId_clear(&type);
    return numeric;
}

// The request handle of a read of one node's class; none for any other message.
std::optional<UA_UInt32> NodeClassRead(const QByteArray& message)
{
    UA_UInt32 encoding = 0;
    qsizetype bodyAt = 0;
    // Only an unsecured final MSG whose body is a ReadRequest is decoded further.
    if (!IsServiceMessage(message) || !ServiceType(message, encoding, bodyAt) ||
        encoding != UA_NS0ID_READREQUEST_ENCODING_DEFAULTBINARY)
        return std::nullopt;
    const UA_ByteString body = View(message, bodyAt);
    UA_ReadRequest request;
    if (UA_decodeBinary(&body, &request, &UA_TYPES[UA_TYPES_READREQUEST], nullptr) != UA_STATUSCODE_GOOD)
        return std::nullopt;
    // Reads of several nodes or of another attribute pass unchanged. The handle is copied out
    // before the request is cleared.
    const bool nodeClass = request.nodesToReadSize == 1 && request.nodesToRead[0].attributeId == UA_ATTRIBUTEID_NODECLASS;
    const UA_UInt32 handle = request.requestHeader.requestHandle;
    UA_ReadRequest_clear(&request);
    return nodeClass ? std::optional<UA_UInt32>(handle) : std::nullopt;
}

void AppendEncoded(QByteArray& message, const void* value, const UA_DataType& type)
{
    UA_ByteString encoded = UA_BYTESTRING_NULL;
    // Encoding into a null byte string allocates it, so the bytes are copied into the message and
    // then freed.
    UA_encodeBinary(value, &type, &encoded);
    message.append(reinterpret_cast<const char*>(encoded.data), static_cast<qsizetype>(encoded.length));
    UA_ByteString_clear(&encoded);
}

// The server's answer, its header kept, with a read response of the status
// as its body.
QByteArray FailedRead(const QByteArray& answer, UA_UInt32 requestHandle, UA_StatusCode status)
{
    // The answer keeps the server's channel, token, sequence number and request id, so the client
    // matches it to its request. The server's body is dropped and replaced by this type id and a
    // response with no results, so the service result alone carries the status.
    const UA_NodeId type = UA_NODEID_NUMERIC(0, UA_NS0ID_READRESPONSE_ENCODING_DEFAULTBINARY);
    UA_ReadResponse response;
    UA_ReadResponse_init(&response);
    response.responseHeader.timestamp = UA_DateTime_now();
    response.responseHeader.requestHandle = requestHandle;
    response.responseHeader.serviceResult = status;
    QByteArray message = answer.left(kServiceHeaderSize);
    AppendEncoded(message, &type, UA_TYPES[UA_TYPES_NODEID]);
    AppendEncoded(message, &response, UA_TYPES[UA_TYPES_READRESPONSE]);
    // The size field is rewritten with the new length, which differs from the server's original.
    PutUInt32(message, kSizeAt, static_cast<UA_UInt32>(message.size()));
    return message;
}

} // namespace

void FailedNodeClassReads::fromClient(const QByteArray& bytes)
{
    m_FromClient.append(bytes);
    QByteArray message;
    // Every whole message is handled at once; the request id read at offset 20 is the key
    // fromServer looks up.
    while (TakeMessage(m_FromClient, message))
        if (const std::optional<UA_UInt32> handle = NodeClassRead(message))
            m_Reads[UInt32At(message, kRequestIdAt)] = *handle;
}

QByteArray FailedNodeClassReads::fromServer(const QByteArray& bytes)
{
    m_FromServer.append(bytes);
    QByteArray passed, message;
    while (TakeMessage(m_FromServer, message)) {
        // Only service messages are looked up. Each id is replaced once, then erased, so a later
        // message with a reused id passes unchanged.
        const auto read = IsServiceMessage(message) ? m_Reads.find(UInt32At(message, kRequestIdAt)) : m_Reads.end();
        if (read != m_Reads.end()) {
            message = FailedRead(message, read->second, m_Status);
            m_Reads.erase(read);
        }
        passed.append(message);
    }
    return passed;
}
