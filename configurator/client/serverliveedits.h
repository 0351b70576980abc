#pragma once

#include "liveedits.h"

class OPCUAWrapper;

// The live edits sent through the client's session with the running server.
// Safe from any thread; the client serialises the calls.
class ServerLiveEdits : public LiveEdits {
public:
    explicit ServerLiveEdits(OPCUAWrapper& client) : m_Client(client) {}

    bool isUsable() const override;
    bool addNode(const QStringList& fields) override;
    bool editNode(const QStringList& fields) override;
    Deletion deleteNode(const QString& fullName) override;
    bool startExchange() override;
    bool stopExchange() override;

private:
    bool callExchange(bool stop);

    OPCUAWrapper& m_Client;
};
