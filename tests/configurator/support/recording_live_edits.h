#pragma once

#include "liveedits.h"

#include <QMutex>
#include <QStringList>

// A server that records every call as one text ("add:<fields joined by ;>",
// "edit:…", "delete:<name>", "start", "stop") and refuses the calls whose
// position (counted from 1 over all calls) is listed in refused.
class RecordingLiveEdits : public LiveEdits {
public:
    bool usable = true;
    QList<int> refused;

    QStringList calls() const;

    bool isUsable() const override { return usable; }
    bool addNode(const QStringList& fields) override;
    bool editNode(const QStringList& fields) override;
    Deletion deleteNode(const QString& fullName) override;
    bool startExchange() override;
    bool stopExchange() override;

private:
    bool record(const QString& call);

    mutable QMutex m_Mutex;
    QStringList m_Calls;
};
