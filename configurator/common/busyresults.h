#pragma once

// The codes that end the busy dialog and the warning each one shows first.
// 0 and any code without a warning close the dialog without one.
namespace BusyResult {
enum Code {
    Done = 0,
    AutoConnectNotFound = 1,
    AutoConnectNoEndpoints = 2,
    AutoConnectRefused = 3,
    AutoConnectFailed = 4,
    TagAttachFailed = 5,
    TagServerFailed = 6,
    OpenFailed = 7,
    UnsubscribeFailed = 8,
    PollingOffFailed = 9,
    SubscribeFailed = 10,
    PollingOnFailed = 11,
    WriteFailed = 12,
    RewriteFailed = 13,
    ReadFailed = 14, // the file cannot be read; the window says why
    TooLarge = 15,   // the file would be larger than the readers take; the window says how large
};

struct Warning {
    const char* title;
    const char* text;
};

// The warning that code shows; null when it shows none.
const Warning* warningOf(int code);
}
