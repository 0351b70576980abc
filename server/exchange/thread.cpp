#include "thread.h"

#include "logger.h"

#include <memory>
#include <system_error>

CThread::~CThread()
{
    Stop(true);
}

bool CThread::Start(ThreadFunction fn, void* arg)
{
    Stop(true);
    bStop = false;
    auto params = std::make_unique<sParams>(sParams{bStop, bRunning, arg});
    // Set before the thread exists, so that a thread function that ends at
    // once is not overtaken by this store.
    bRunning = true;
    try {
        // The thread owns the parameter block and frees it when fn returns.
        Thread = std::thread([fn, block = std::move(params)]() {
            // An exception must not end the whole process from a worker.
            try {
                fn(*block);
            } catch (...) {
                UA_LOG_ERROR(&PlogLogger, UA_LOGCATEGORY_USERLAND, "CThread: thread function ended by an exception");
                block->bRunning = false;
            }
        });
    } catch (const std::system_error&) {
        bRunning = false;
        return false;
    }
    return true;
}

bool CThread::Stop(bool /*wait*/)
{
    bStop = true;
    if (Thread.joinable())
        Thread.join();
    bRunning = false;
    return true;
}
