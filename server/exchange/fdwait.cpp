#include "fdwait.h"

#include <climits>
#include <poll.h>

namespace {

EFdWait WaitFor(int fd, short events, uint64_t ms)
{
    pollfd pfd{fd, events, 0};
    const int timeout = ms > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
    const int rc = poll(&pfd, 1, timeout);
    if (rc < 0)
        return EFdWait::Failed;
    // Errors and hang-ups count as ready: the following read or write
    // reports them.
    return rc == 0 ? EFdWait::TimedOut : EFdWait::Ready;
}

} // namespace

EFdWait WaitReadable(int fd, uint64_t ms)
{
    return WaitFor(fd, POLLIN, ms);
}

EFdWait WaitWritable(int fd, uint64_t ms)
{
    return WaitFor(fd, POLLOUT, ms);
}
