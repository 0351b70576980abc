#include "portio_com.h"

#include "fdwait.h"
#include "logger.h"
#include "serial_speed.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The standard speed constant for a rate; 0 when there is none.
speed_t StandardSpeed(uint64_t baudRate)
{
    switch (baudRate) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

tcflag_t CharacterSize(uint8_t dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

tcflag_t ParityFlags(uint8_t parity)
{
    switch (parity) {
    case 0: return 0;                              // none
    case 1: return PARENB | PARODD;                // odd
    case 3: return CMSPAR | PARENB | PARODD;       // mark
    case 4: return CMSPAR | PARENB;                // space
    default: return PARENB;                        // even
    }
}

std::string ErrorText(int error)
{
    char text[256];
    return strerror_r(error, text, sizeof text);
}

} // namespace

CPortIO_COM::CPortIO_COM(CPortIO_COM const* source) : CPortIO_COMInfo(source)
{
}

CPortIO_COM::~CPortIO_COM()
{
    CloseDevice();
}

bool CPortIO_COM::MakeNextSettings()
{
    ++ComNo;
    return true;
}

std::string CPortIO_COM::DevicePath() const
{
    return "/dev/ttyS" + std::to_string(static_cast<uint32_t>(ComNo - 1));
}

unsigned int CPortIO_COM::GapTime(uint64_t baudRate)
{
    switch (baudRate) {
    case 1200: case 2400: return 32;
    case 4800: case 9600: return 16;
    case 19200: case 38400: return 8;
    case 57600: case 115200: return 4;
    default: return 50;
    }
}

namespace {

// Only a character device can be a terminal: anything else (a regular
// file, a FIFO, a directory) is refused before it is opened, with ENOTTY.
bool MayBeTerminal(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    if (!S_ISCHR(status.st_mode)) {
        errno = ENOTTY;
        return false;
    }
    return true;
}

// A privileged open passes another program's exclusive mode: it is seen
// here instead.
bool InExclusiveMode(int fd)
{
    int exclusive = 0;
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// Keeps a terminal's line to this descriptor: a lock that every open of
// this program also takes (so a second server fails, privileged or not),
// then the terminal's exclusive mode, in which the kernel refuses any
// further open by an unprivileged program. A device that is no terminal
// fails with ENOTTY, a line held elsewhere with EBUSY.
bool HoldLineAlone(int fd)
{
    if (!isatty(fd)) {
        errno = ENOTTY;
        return false;
    }
    if (InExclusiveMode(fd)) {
        errno = EBUSY;
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            errno = EBUSY;
        return false;
    }
    return ioctl(fd, TIOCEXCL) == 0;
}

// Why an open failed; a line held elsewhere and a path that is no serial
// line say so.
std::string OpenFailureText(int error)
{
    switch (error) {
    case EBUSY: return ErrorText(error) + ": the line is held by another program";
    case ENOTTY: return "not a serial line";
    default: return ErrorText(error);
    }
}

} // namespace

void CPortIO_COM::CloseDevice()
{
    if (PortFd >= 0) {
        // Set by this port's open (a line found in exclusive mode is refused);
        // the terminal keeps it beyond this descriptor.
        ioctl(PortFd, TIOCNXCL);
        close(PortFd);
        PortFd = -1;
    }
}

bool CPortIO_COM::OpenDevice(const std::string& path)
{
    if (!MayBeTerminal(path))
        return false;
    // Non-blocking, so that a line without carrier cannot hang the open;
    // reads and writes then block (bounded by the waits before them).
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!HoldLineAlone(fd)) {
        // Closed as it is: the exclusive mode may be the holder's.
        const int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    PortFd = fd;
    const int flags = fcntl(PortFd, F_GETFL, 0);
    if (flags < 0 || fcntl(PortFd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        CloseDevice();
        errno = error;
        return false;
    }
    return true;
}

bool CPortIO_COM::PortInit(unsigned long timeoutMs)
{
    SavedTimeout = timeoutMs;
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CPortIO_COM::PortInit");
    const std::string path = DevicePath();
    CloseDevice();
    bool result = OpenDevice(path);
    if (!result) {
        UA_LOG_FAILURE("CPortIO_COM::PortInit: open  %s failed %s", path.c_str(), OpenFailureText(errno).c_str());
    } else if (!SetConfig()) {
        CloseDevice();
        result = false;
    }
    bOpened = result;
    IoState = IO_OPENED;
    return result;
}

bool CPortIO_COM::SetConfig()
{
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CComPortIO::SetConfig()\n");
    if (PortFd < 0)
        return false;

    const termios settings = LineSettings();
    tcflush(PortFd, TCOFLUSH);
    tcsetattr(PortFd, TCSANOW, &settings);

    // Rates without a standard constant are set as themselves, not as 9600.
    if (StandardSpeed(BaudRate) == 0 && (BaudRate > UINT32_MAX || !SetSerialSpeed(PortFd, static_cast<uint32_t>(BaudRate)))) {
        UA_LOG_FAILURE("CComPortIO::SetConfig: COM%u does not take %llu bit/s", static_cast<unsigned>(ComNo),
                       static_cast<unsigned long long>(BaudRate));
        return false;
    }
    return true;
}

termios CPortIO_COM::LineSettings() const
{
    termios settings{};
    settings.c_lflag = IEXTEN;
    settings.c_cflag = CLOCAL | CREAD | CharacterSize(DataBits) | ParityFlags(Parity);
    if (StopBits == 2)
        settings.c_cflag |= CSTOPB;
    const speed_t standard = StandardSpeed(BaudRate);
    cfsetispeed(&settings, standard != 0 ? standard : B9600);
    cfsetospeed(&settings, standard != 0 ? standard : B9600);
    return settings;
}

void CPortIO_COM::PortDeInit()
{
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "PortDeInit()");
    CloseDevice();
    bOpened = false;
}

void CPortIO_COM::LogDump(const char* operation, const unsigned char* bytes, unsigned int count) const
{
    if (!LogWrites(UA_LOGLEVEL_DEBUG))
        return;
    std::string line = "PORT " + std::to_string(ComNo) + ": CPortIO_COM::" + operation + "(" +
                       std::to_string(count) + "): ";
    static const char HEX[] = "0123456789abcdef";
    for (unsigned int i = 0; i < count; ++i) {
        const char hex[] = {'0', 'x', HEX[bytes[i] >> 4], HEX[bytes[i] & 0x0F], ' '};
        line.append(hex, sizeof hex);
    }
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "%s", line.c_str());
}

uint32_t CPortIO_COM::Read(unsigned char* buf, unsigned int* size)
{
    if (buf == nullptr) {
        if (PortFd >= 0) {
            tcflush(PortFd, TCIFLUSH);
            tcflush(PortFd, TCOFLUSH);
        }
        IoState = IO_COMPLETED;
        return PORT_OK;
    }

    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CPortIO_COM::Read");
    if (PortFd < 0 && !PortInit(static_cast<unsigned long>(SavedTimeout)))
        return PORT_E_FAIL;

    const unsigned int gap = GapTime(BaudRate);
    uint64_t wait = SavedTimeout;
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CPortIO_COM::Read timeout <%d %d>\n",
                 static_cast<int>(wait / 1000), static_cast<int>(wait % 1000));
    if (size == nullptr || *size == 0 || *size > static_cast<unsigned int>(INT_MAX)) {
        UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CPortIO_COM::Read result %d", 1);
        return PORT_FAIL;
    }

    const unsigned int requested = *size;
    unsigned int received = 0;
    while (received < requested) {
        const EFdWait ready = WaitReadable(PortFd, wait, Abort);
        if (ready == EFdWait::TimedOut)
            break;
        if (ready == EFdWait::Abandoned) {
            // What arrived so far is no answer to the next request.
            tcflush(PortFd, TCIFLUSH);
            *size = 0;
            return PORT_FAIL;
        }
        if (ready == EFdWait::Failed) {
            *size = received;
            return PORT_E_FAIL;
        }
        ssize_t n;
        do {
            n = read(PortFd, buf + received, requested - received);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            UA_LOG_FAILURE("CPortIO_COM::Read : read error %d", errno);
            IoState = IO_READ_FAILED;
            UA_LOG_FAILURE("CPortIO_COM::Read COM%d TimeOut\n", static_cast<int>(ComNo));
            UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CPortIO_COM::Read result %d",
                         static_cast<int>(PORT_E_FAIL));
            *size = received;
            return PORT_E_FAIL;
        }
        if (n == 0) {
            UA_LOG_FAILURE("CPortIO_COM::Read COM%d TimeOut\n", static_cast<int>(ComNo));
            break;
        }
        received += static_cast<unsigned int>(n);
        wait = gap;
    }
    LogDump("Read", buf, requested);
    IoState = IO_COMPLETED;
    *size = received;
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CPortIO_COM::Read result %d", 0);
    return PORT_OK;
}

uint32_t CPortIO_COM::Write(unsigned char* buf, unsigned int* size)
{
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CPortIO_COM::Write");
    if (buf == nullptr || size == nullptr)
        return PORT_FAIL;
    if (PortFd < 0 && !PortInit(static_cast<unsigned long>(SavedTimeout)))
        return PORT_E_FAIL;

    LogDump("Write", buf, *size);
    // A short write is continued: a frame never leaves truncated.
    const unsigned int total = *size;
    unsigned int written = 0;
    int error = 0;
    while (written < total) {
        const ssize_t n = write(PortFd, buf + written, total - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<unsigned int>(n);
    }
    WaitWritable(PortFd, SavedTimeout, Abort);
    *size = written;

    uint32_t result = PORT_OK;
    if (written < total) {
        UA_LOG_FAILURE("\t!!!CComPortIO write error: %d\n", error);
        IoState = IO_WRITE_FAILED;
        result = PORT_E_FAIL;
    }
    UA_LOG_DEBUG(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CPortIO_COM::Write result %d", static_cast<int>(result));
    return result;
}
