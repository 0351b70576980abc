#include "global.h"
#include "logger.h"
#include "methods.h"
#include "plogadaptor.h"
#include "loader.h"
#include "portlock.h"
#include "startoptions.h"
#include "uaserver.h"

#include <open62541/plugin/eventloop.h>
#include <plog/Log.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t running = 1;
// Set until the server loop runs: nothing needs an orderly stop yet, so a
// stop request ends the program at once instead of after a long load or
// address-space build.
volatile std::sig_atomic_t exitOnStop = 1;

extern "C" void stopHandler(int)
{
    if (exitOnStop) {
        static const char message[] = "Stopped while starting, exit\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof(message) - 1);
        _exit(1);
    }
    running = 0;
}

// The signals that end the server in order: an interrupt, a termination
// request, and the hang-up of its terminal or session.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The stop signals go to stopHandler. SIGPIPE is ignored: a console whose
// reader has gone (a pipe that ended) fails its writes instead of ending the
// server, which goes on serving and logging to its file.
void InstallSignalHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = stopHandler;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

void printHelp()
{
    std::cout << "// Parameters\n// Help - -help\n// Configuration file - <path to file *.cfg>"
              << std::endl;
}

bool HelpRequested(int argc, char** argv)
{
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-help") == 0)
            return true;
    return false;
}

// Failures before the log exists go to the console.
int FailEarly(const char* message)
{
    UA_LOG_ERROR(ConsoleLogger(), UA_LOGCATEGORY_SERVER, "%s", message);
    return 1;
}

int Fail(const char* message)
{
    UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "%s", message);
    return 1;
}

bool LoadTree()
{
    CServerLoader loader;
    return loader.Load(gGlobal.ConfigPath);
}

// The start options and users text as read from the configuration file; the
// users text is wiped on every way out.
struct ReadOptions {
    StartOptions options;
    std::string users;
    int status = 0;
    ~ReadOptions() { WipeSecret(users); }
};

// Applies the start options to uaserver.
void ApplyStartOptions(ReadOptions& read)
{
    const StartOptions& options = read.options;
    uaserver.port = PortFromOption(options.port);
    UA_LOG_INFO(ConsoleLogger(), UA_LOGCATEGORY_SERVER, "LOG level - %s",
                options.log.empty() ? "INFO" : options.log.c_str());
    uaserver.allowAnonymous = AnonymousFromOption(options.allowAnonymous);
    if (!options.derFile.empty())
        uaserver.derFile = options.derFile;
    if (!options.pemFile.empty())
        uaserver.pemFile = options.pemFile;
    if (!options.trustFolder.empty())
        uaserver.trustFolder = options.trustFolder;
    if (!read.users.empty())
        uaserver.users = read.users;
    WipeSecret(read.users);
}

// The log level the start options ask for; info when they cannot be read.
plog::Severity ConfiguredSeverity(const ReadOptions& read)
{
    return read.status == 0 ? SeverityFromOption(read.options.log) : plog::info;
}

// The log exists before the configuration is loaded, so that the loader's
// reasons for refusing a row reach the console and the log file. Until the
// server runs, errors are written whatever the level: a start-up that fails
// always says why.
bool SetupLog(const std::string& logDir, const ReadOptions& read)
{
    std::error_code ec;
    std::filesystem::create_directories(logDir, ec);
    if (ec) {
        UA_LOG_ERROR(ConsoleLogger(), UA_LOGCATEGORY_SERVER,
                     "Cannot create the log directory %s: %s, exit", logDir.c_str(),
                     ec.message().c_str());
        return false;
    }
    SetupPlog(logDir, std::max(ConfiguredSeverity(read), plog::error));
    return true;
}

void StopRequested(UA_InterruptManager*, uintptr_t, void*, const UA_KeyValueMap*)
{
    running = 0;
}

// While the loop runs, the stop signals reach it through the event loop's
// own interrupt handling (a signal descriptor it waits on). A signal handler
// would break the loop's wait, which the library logs as a warning.
void StopLoopOnSignals(UA_Server* server)
{
    UA_EventLoop* loop = UA_Server_getConfig(server)->eventLoop;
    UA_InterruptManager* interrupts =
        UA_InterruptManager_new_POSIX(UA_STRING(const_cast<char*>("interrupts")));
    UA_StatusCode rc = interrupts == nullptr
        ? UA_STATUSCODE_BADOUTOFMEMORY
        : loop->registerEventSource(loop, &interrupts->eventSource);
    for (const int signal : kStopSignals)
        if (rc == UA_STATUSCODE_GOOD)
            rc = interrupts->registerInterrupt(interrupts, static_cast<uintptr_t>(signal),
                                               &UA_KEYVALUEMAP_NULL, StopRequested, nullptr);
    if (rc != UA_STATUSCODE_GOOD)
        UA_LOG_WARNING(&PlogLogger, UA_LOGCATEGORY_SERVER,
                       "Signals stop the server through their handler: %s",
                       UA_StatusCode_name(rc));
}

// A stop signal waits for the loop while the loop waits for a device.
bool StopSignalPending()
{
    sigset_t pending;
    if (!running || sigpending(&pending) != 0)
        return !running;
    return std::any_of(std::begin(kStopSignals), std::end(kStopSignals),
                       [&](int signal) { return sigismember(&pending, signal) == 1; });
}

// Runs the server loop until a signal clears `running`.
UA_StatusCode RunServerLoop(UA_Server* server)
{
    StopLoopOnSignals(server);
    gGlobal.LoopWaits.SetStopRequested(StopSignalPending);
    exitOnStop = 0;
    UA_StatusCode rc = UA_Server_run_startup(server);
    if (rc != UA_STATUSCODE_GOOD)
        return rc;
    while (running) {
        gGlobal.LoopWaits.MarkRound();
        UA_Server_run_iterate(server, true);
    }
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "received ctrl-c");
    return UA_Server_run_shutdown(server);
}

// Polling threads first, then the OPC UA server (whose callbacks use the
// tree), then the tree itself.
void Shutdown()
{
    gGlobal.StopExchange(true);
    uaserver.Delete();
    gGlobal.Root.DeleteAllChildren();
}

} // namespace

int main(int argc, char** argv)
{
    InstallSignalHandlers();
    InstallPlogAdaptor();
    if (HelpRequested(argc, argv)) {
        printHelp();
        return 0;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return FailEarly("HOME is not set, exit");
    const std::string logDir = std::string(home) + "/Documents/QRX ZELT/OPC UA/Log/";

    ReadOptions read;
    gGlobal.ConfigPath = argv[1];
    read.status = ReadStartOptions(gGlobal.ConfigPath, read.options, read.users);
    if (!SetupLog(logDir, read))
        return 1;
    CPortLock portLock;
    const uint16_t port = PortFromOption(read.options.port);
    if (read.status == 0 && !portLock.Acquire(port)) {
        UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_SERVER, "Port %u is in use by another server, exit",
                     static_cast<unsigned>(port));
        return 1;
    }
    if (!LoadTree())
        return Fail("Failed call Load, exit");
    if (read.status != 0)
        return Fail("Failed call readParametrsStart, exit");
    ApplyStartOptions(read);

    if (uaserver.Create() != 0)
        return Fail("Failed call Create, exit");
    const auto started = std::chrono::system_clock::now();
    uaserver.CreateNodes();
    const std::chrono::duration<double> elapsed = std::chrono::system_clock::now() - started;
    UA_LOG_INFO(&PlogLogger, UA_LOGCATEGORY_SERVER, "Add variable time (seconds): %f",
                elapsed.count());
    if (CreateMethods(uaserver)) {
        Shutdown();
        return Fail("Failed call CreateMethods, exit");
    }

    plog::get()->setMaxSeverity(ConfiguredSeverity(read));
    const UA_StatusCode rc = RunServerLoop(uaserver.uaServer);
    Shutdown();
    return rc == UA_STATUSCODE_GOOD ? 0 : 1;
}
