/*
 * Builds UTF-8 padding text of an exact byte size, and lowers this process's file-size limit for a
 * scope, saving the old limit and SIGXFSZ action so the destructor can put them back.
 */
#include "support/file_limit.h"

#include "configtext.h"

namespace {

constexpr wchar_t kFourBytes = 0x1F600;
constexpr wchar_t kThreeBytes = 0x4E00;
constexpr wchar_t kTwoBytes = 0x0436;

} // namespace

std::wstring FillerText(std::size_t bytes)
{
    std::wstring text(bytes / 4, kFourBytes);
    // Whole four-byte characters come first, then the remainder: 9 bytes gives 4+3+2, 6 gives 4+2
    // and 7 gives 4+3.
    switch (bytes % 4) {
    case 1: // 4 + 1 = 3 + 2
        text.pop_back();
        text += kThreeBytes;
        text += kTwoBytes;
        break;
    case 2:
        text += kTwoBytes;
        break;
    case 3:
        text += kThreeBytes;
        break;
    }
    return text;
}

std::string FillerUtf8(std::size_t bytes)
{
    return EncodeUtf8(FillerText(bytes));
}

FileSizeLimit::FileSizeLimit(std::size_t bytes)
{
    // Nothing is changed when the old state cannot be saved, and Lowered() stays false.
    if (::getrlimit(RLIMIT_FSIZE, &Saved) != 0 || ::sigaction(SIGXFSZ, nullptr, &SavedAction) != 0)
        return;
    FailWritesPastFileSizeLimit();
    rlimit lowered = Saved;
    lowered.rlim_cur = bytes;
    IsLowered = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    // The destructor restores only a limit that was lowered, so a failed lowering puts the signal
    // action back here.
    if (!IsLowered)
        ::sigaction(SIGXFSZ, &SavedAction, nullptr);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!IsLowered)
        return;
    ::setrlimit(RLIMIT_FSIZE, &Saved);
    ::sigaction(SIGXFSZ, &SavedAction, nullptr);
}
