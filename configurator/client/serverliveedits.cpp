/*
 * Forwards each live edit to the matching OPCUAWrapper call and returns its result unchanged; the
 * edits are usable exactly while the client's connected flag is set.
 */
#include "serverliveedits.h"

#include "opcuawrapper.h"

bool ServerLiveEdits::isUsable() const
{
    return m_Client.connected;
}

bool ServerLiveEdits::addNode(const QStringList& fields)
{
    return m_Client.callAddNode(fields);
}

bool ServerLiveEdits::editNode(const QStringList& fields)
{
    return m_Client.callEditNode(fields);
}

LiveEdits::Deletion ServerLiveEdits::deleteNode(const QString& fullName)
{
    return m_Client.callDeleteNode(fullName);
}

bool ServerLiveEdits::startExchange()
{
    return callExchange(false);
}

bool ServerLiveEdits::stopExchange()
{
    return callExchange(true);
}

bool ServerLiveEdits::callExchange(bool stop)
{
    // startExchange stores false and stopExchange stores true in exchangeRunning before the call.
    m_Client.exchangeRunning = stop;
    return m_Client.callMethodStartStopExchange();
}
