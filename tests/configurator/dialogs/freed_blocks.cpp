/*
 * Replaces the program's global operator new and both the unsized and the sized operator delete.
 * New zeroes the whole usable block; delete, while a FreedBlocks is registered, searches the
 * block's full usable size for each registered text and raises a flag on any match, then frees it.
 */
#include "freed_blocks.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include <malloc.h>

namespace {

std::atomic<const QByteArrayList*> g_Texts{nullptr};
std::atomic<bool> g_HeldText{false};

void Search(const void* block)
{
    const QByteArrayList* texts = g_Texts.load();
    if (!texts || !block)
        return;
    // The usable size can be larger than the size asked for; new zeroed that slack too, so only
    // bytes written in this block's own lifetime can match.
    const std::string_view bytes(static_cast<const char*>(block), malloc_usable_size(const_cast<void*>(block)));
    for (const QByteArray& text : *texts)
        if (bytes.find(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))) !=
            std::string_view::npos)
            g_HeldText = true;
}

} // namespace

void* operator new(std::size_t size)
{
    // A request of zero bytes still asks malloc for one byte, so a distinct non-null block comes
    // back.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    std::memset(block, 0, malloc_usable_size(block));
    return block;
}

void operator delete(void* block) noexcept
{
    Search(block);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    Search(block);
    std::free(block);
}

FreedBlocks::FreedBlocks(QByteArrayList texts)
    : m_Texts(std::move(texts))
{
    g_HeldText = false;
    g_Texts = &m_Texts;
}

FreedBlocks::~FreedBlocks()
{
    g_Texts = nullptr;
}

bool FreedBlocks::heldText() const
{
    return g_HeldText;
}
