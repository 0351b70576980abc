#pragma once

#include <QByteArrayList>

// While one lives, every block that operator delete releases is searched
// for the texts before it goes: a buffer that held a secret and went back
// unwiped. Blocks from operator new start zeroed, so that a block shows only
// what was written to it in its own lifetime. One at a time.
class FreedBlocks {
public:
    explicit FreedBlocks(QByteArrayList texts);
    ~FreedBlocks();
    FreedBlocks(const FreedBlocks&) = delete;
    FreedBlocks& operator=(const FreedBlocks&) = delete;

    // A block released so far held one of the texts.
    bool heldText() const;

private:
    const QByteArrayList m_Texts;
};
