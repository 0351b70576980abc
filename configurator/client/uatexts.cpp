/*
 * Converts open62541 values into the Qt texts and values the client shows. Strings and security
 * modes become QString. An endpoint description becomes the "policy (mode)" text that the endpoint
 * list holds; EndpointPolicyUri and EndpointSecurityMode split that same text again when
 * connecting, so the " (" separator ties the three together. ValueToVariant turns numeric and
 * boolean variants into QVariant, and MonitoredValueText turns that QVariant into the shown value.
 */
#include "uatexts.h"

#include <charconv>
#include <cstring>

QString UA_StringToQString(const UA_String& text)
{
    // A string with zero length or null data gives an empty QString without reading anything.
    // open62541 strings carry no terminator, so length bounds every read.
    if (text.length == 0 || text.data == nullptr)
        return {};
    const char* bytes = reinterpret_cast<const char*>(text.data);
    // memchr, not strlen, because the bytes are not zero-terminated; it searches only the first
    // length bytes. Example: "ab\0cd" with length 5 finds the zero at offset 2, so the text is
    // "ab".
    const void* zero = std::memchr(bytes, 0, text.length);
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : text.length;
    return QString::fromUtf8(bytes, static_cast<qsizetype>(length));
}

QString UA_SecurityModeToQString(UA_MessageSecurityMode mode)
{
    // Only the three defined modes have names. Any other value gives the empty text, which
    // EndpointText then shows as "uri ()".
    switch (mode) {
    case UA_MESSAGESECURITYMODE_NONE:
        return QStringLiteral("None");
    case UA_MESSAGESECURITYMODE_SIGN:
        return QStringLiteral("Sign");
    case UA_MESSAGESECURITYMODE_SIGNANDENCRYPT:
        return QStringLiteral("Sign and Encrypt");
    default:
        return {};
    }
}

QString EndpointText(const UA_EndpointDescription& endpoint)
{
    // Example: policy URI "...#Basic256Sha256" with mode SignAndEncrypt gives "...#Basic256Sha256
    // (Sign and Encrypt)". The two parsers below rely on this exact shape.
    return QStringLiteral("%1 (%2)").arg(UA_StringToQString(endpoint.securityPolicyUri),
                                         UA_SecurityModeToQString(endpoint.securityMode));
}

QString EndpointPolicyUri(const QString& endpointText)
{
    return endpointText.section(QStringLiteral(" ("), 0, 0);
}

UA_MessageSecurityMode EndpointSecurityMode(const QString& endpointText)
{
    // The search covers the whole text, policy URI included, and is case-sensitive.
    return endpointText.contains(QLatin1String("None")) ? UA_MESSAGESECURITYMODE_NONE
                                                        : UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
}

QString StatusName(UA_StatusCode status)
{
    // Nearly every monitored value is Good: one shared text for it.
    static const QString good = QString::fromLatin1(UA_StatusCode_name(UA_STATUSCODE_GOOD));
    return status == UA_STATUSCODE_GOOD ? good : QString::fromLatin1(UA_StatusCode_name(status));
}

namespace {

template <typename Scalar>
Scalar ScalarOf(const UA_Variant& value)
{
    // Reads the value at value.data as Scalar. The caller has matched Scalar to value.type, and
    // ValueToVariant has already rejected null data.
    return *static_cast<const Scalar*>(value.data);
}

} // namespace

QVariant ValueToVariant(const UA_Variant& value)
{
    // Rejects a variant with no type, no data, empty content or a zero-length array before any
    // read. A non-empty array passes, and ScalarOf then reads its first element.
    if (value.type == nullptr || value.data == nullptr || UA_Variant_isEmpty(&value) ||
        (!UA_Variant_isScalar(&value) && value.arrayLength == 0))
        return {};
    switch (value.type->typeKind) {
    case UA_DATATYPEKIND_BOOLEAN:
        // UA_Boolean is a byte; any non-zero byte becomes true.
        return QVariant(ScalarOf<UA_Boolean>(value) != 0);
    case UA_DATATYPEKIND_SBYTE:
        // SByte through UInt16 and Int32 all fit in int, so they share one QVariant type.
        return QVariant(static_cast<int>(ScalarOf<UA_SByte>(value)));
    case UA_DATATYPEKIND_BYTE:
        return QVariant(static_cast<int>(ScalarOf<UA_Byte>(value)));
    case UA_DATATYPEKIND_INT16:
        return QVariant(static_cast<int>(ScalarOf<UA_Int16>(value)));
    case UA_DATATYPEKIND_UINT16:
        return QVariant(static_cast<int>(ScalarOf<UA_UInt16>(value)));
    case UA_DATATYPEKIND_INT32:
        return QVariant(static_cast<int>(ScalarOf<UA_Int32>(value)));
    case UA_DATATYPEKIND_UINT32:
        // UInt32 stays uint, so values above 2147483647 stay positive instead of wrapping in int.
        return QVariant(static_cast<uint>(ScalarOf<UA_UInt32>(value)));
    case UA_DATATYPEKIND_INT64:
        return QVariant(static_cast<qint64>(ScalarOf<UA_Int64>(value)));
    case UA_DATATYPEKIND_UINT64:
        return QVariant(static_cast<quint64>(ScalarOf<UA_UInt64>(value)));
    case UA_DATATYPEKIND_FLOAT:
        // Float stays float, so MonitoredValueText prints it with float precision and not as a
        // widened double.
        return QVariant(ScalarOf<UA_Float>(value));
    case UA_DATATYPEKIND_DOUBLE:
        return QVariant(ScalarOf<UA_Double>(value));
    default:
        // Strings, node ids and every other kind give an invalid QVariant.
        return {};
    }
}

namespace {

// A Double carries more digits than its source often had (a Float widened
// on the way, a sum of decimal steps): 15 significant digits, the most a
// Double holds for every decimal text, read as the number meant.
constexpr int kDoubleDigits = 15;

QString ShortestText(float number)
{
    char text[64];
    // to_chars without a format writes the shortest text that reads back to the same float.
    // Example: 0.1f widened to double prints 0.100000001490116; here it prints "0.1".
    const auto end = std::to_chars(text, text + sizeof text, number);
    // The buffer is not zero-terminated, so the length comes from end.ptr.
    return QString::fromLatin1(text, end.ptr - text);
}

} // namespace

QString MonitoredValueText(const QVariant& value)
{
    // Dispatch is on the stored type, so a value ValueToVariant stored as Float never takes the
    // 15-digit Double path.
    switch (value.typeId()) {
    case QMetaType::Float:
        return ShortestText(value.toFloat());
    case QMetaType::Double:
        // Example: 0.1+0.2 (0.30000000000000004) prints "0.3", and 1e20 prints "1e+20" because its
        // exponent reaches the precision.
        return QString::number(value.toDouble(), 'g', kDoubleDigits);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return value.toString();
    }
}
