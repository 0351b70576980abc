/*
 * Waits on a descriptor with poll, alongside an optional eventfd that another thread can signal;
 * WaitReadable and WaitWritable only choose the event. Each loop pass first asks the abort's
 * predicate, so a Wake ends the wait only when that predicate says abandoned. Otherwise the
 * wake-up is consumed and the wait resumes toward the same deadline.
 */
#include "fdwait.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

int PollTimeout(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

EFdWait WaitFor(int fd, short events, uint64_t ms, const CWaitAbort* abort)
{
    // Waits above INT_MAX ms get no deadline, so each poll is capped at INT_MAX.
    const auto deadline = ms > uint64_t(INT_MAX) ? Clock::time_point::max()
                                                 : Clock::now() + std::chrono::milliseconds(ms);
    // Without an abort the second slot holds -1, which poll ignores, so only the device is
    // watched.
    pollfd fds[2] = {{fd, events, 0}, {abort != nullptr ? abort->Fd() : -1, POLLIN, 0}};
    for (;;) {
        if (abort != nullptr && abort->Abandoned())
            return EFdWait::Abandoned;
        fds[0].revents = fds[1].revents = 0;
        // The timeout is recomputed from the deadline on each pass, so neither EINTR nor a
        // consumed wake-up lengthens the wait.
        const int rc = poll(fds, 2, PollTimeout(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return EFdWait::Failed;
        // Errors and hang-ups count as ready: the following read or write
        // reports them.
        if (fds[0].revents != 0)
            return EFdWait::Ready;
        if (fds[1].revents != 0) {
            abort->Consume();
            continue;
        }
        if (rc == 0)
            return EFdWait::TimedOut;
    }
}

} // namespace

CWaitAbort::CWaitAbort(std::function<bool()> abandoned)
    : m_Abandoned(std::move(abandoned)), m_Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

CWaitAbort::~CWaitAbort()
{
    if (m_Fd >= 0)
        close(m_Fd);
}

void CWaitAbort::Wake() const
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_Fd, &one, sizeof one);
}

void CWaitAbort::Consume() const
{
    uint64_t count = 0;
    // The nonblocking read empties the eventfd counter, however many Wake calls added to it.
    [[maybe_unused]] const ssize_t read = ::read(m_Fd, &count, sizeof count);
}

EFdWait WaitReadable(int fd, uint64_t ms, const CWaitAbort* abort)
{
    return WaitFor(fd, POLLIN, ms, abort);
}

EFdWait WaitWritable(int fd, uint64_t ms, const CWaitAbort* abort)
{
    return WaitFor(fd, POLLOUT, ms, abort);
}
