#pragma once

// ThreadSanitizer suppressions of the server tests: open62541 takes its
// server lock and its event loop lock in either order during start-up. Both
// are taken by the one thread that runs the server loop, so the reported
// cycle cannot deadlock; reports that involve the project's own locks stay.
// Two test clients on their own threads both ask the library for the local
// time offset, which sets up glibc's time zone unguarded.
inline constexpr char kTsanSuppressions[] = "deadlock:libopen62541.so\n"
                                            "race:UA_DateTime_localTimeUtcOffset\n";
