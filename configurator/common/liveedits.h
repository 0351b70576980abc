#pragma once

#include <QString>
#include <QStringList>

// The running server's side of each edit of the tree: the five methods of
// the server, called while a client connection is usable. Each call answers
// true only when the server reported success. Implementations may be called
// from a worker thread (adding tags), one call at a time.
class LiveEdits {
public:
    enum class Deletion {
        Deleted,
        NotOnServer, // refused, and the server has no node of that name
        Refused,
    };

    virtual ~LiveEdits() = default;

    // Whether edits are to be sent at all (a usable client connection).
    virtual bool isUsable() const = 0;
    // fields: the parent's full name, the item kind and the item's settings.
    virtual bool addNode(const QStringList& fields) = 0;
    // fields: the item's own full name, the item kind and its new settings.
    virtual bool editNode(const QStringList& fields) = 0;
    virtual Deletion deleteNode(const QString& fullName) = 0;
    virtual bool startExchange() = 0;
    virtual bool stopExchange() = 0;
};

// No server connected: nothing is sent.
class NoLiveEdits : public LiveEdits {
public:
    bool isUsable() const override { return false; }
    bool addNode(const QStringList&) override { return false; }
    bool editNode(const QStringList&) override { return false; }
    Deletion deleteNode(const QString&) override { return Deletion::Refused; }
    bool startExchange() override { return false; }
    bool stopExchange() override { return false; }
};
