/*
 * record turns each LiveEdits call into one text, appends it under the mutex and answers according
 * to the call's position.
 */
#include "recording_live_edits.h"

QStringList RecordingLiveEdits::calls() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Calls;
}

bool RecordingLiveEdits::record(const QString& call)
{
    QMutexLocker lock(&m_Mutex);
    m_Calls << call;
    // The position is the count after appending, so refused = {2} fails the second call of any
    // kind: "add" followed by "edit" refuses the edit.
    return !refused.contains(m_Calls.size());
}

bool RecordingLiveEdits::addNode(const QStringList& fields)
{
    return record("add:" + fields.join(';'));
}

bool RecordingLiveEdits::editNode(const QStringList& fields)
{
    return record("edit:" + fields.join(';'));
}

LiveEdits::Deletion RecordingLiveEdits::deleteNode(const QString& fullName)
{
    // The boolean from record maps onto the two Deletion values.
    return record("delete:" + fullName) ? Deletion::Deleted : Deletion::Refused;
}

bool RecordingLiveEdits::startExchange()
{
    return record("start");
}

bool RecordingLiveEdits::stopExchange()
{
    return record("stop");
}
