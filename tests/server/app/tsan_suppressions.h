#pragma once

// ThreadSanitizer suppressions of the server tests: open62541 takes its
// server lock and its event loop lock in either order during start-up. Both
// are taken by the one thread that runs the server loop, so the reported
// cycle cannot deadlock; reports that involve the project's own locks stay.
inline constexpr char kTsanSuppressions[] = "deadlock:libopen62541.so\n";
