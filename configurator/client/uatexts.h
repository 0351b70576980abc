#pragma once

#include <QString>
#include <QVariant>

#include <open62541/types.h>

// Texts and values of the client library's types.

// The first length bytes, ending early at a zero byte, as UTF-8.
QString UA_StringToQString(const UA_String& text);
// "None", "Sign", "Sign and Encrypt"; "" for any other mode.
QString UA_SecurityModeToQString(UA_MessageSecurityMode mode);
// The endpoint text that the client lists and connects by: "%1 (%2)" with
// the security policy URI and the mode's name.
QString EndpointText(const UA_EndpointDescription& endpoint);
// What a connection takes from an endpoint text: the policy URI before the
// first " (" (the whole text without one), and mode None when the text
// contains "None", SignAndEncrypt otherwise (a listed Sign endpoint too).
QString EndpointPolicyUri(const QString& endpointText);
UA_MessageSecurityMode EndpointSecurityMode(const QString& endpointText);
// The library's name of a status code ("BadTimeout").
QString StatusName(UA_StatusCode status);
// A scalar of the eleven numeric and boolean types as its QVariant (bool,
// int, uint, qint64, quint64, float, double; small integers as int); an
// invalid QVariant for any other content.
QVariant ValueToVariant(const UA_Variant& value);
// The text of a monitored value: a Float in the shortest form that reads
// back to the same Float, a Double with 15 significant digits (trailing
// zeros dropped, an exponent only beyond them), "true"/"false", integers in
// decimal; "" for an invalid value.
QString MonitoredValueText(const QVariant& value);
