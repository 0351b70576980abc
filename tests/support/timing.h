#pragma once

#include <chrono>
#include <functional>

// Milliseconds from start until now (how long a call took).
long MillisecondsSince(std::chrono::steady_clock::time_point start);

// Checks condition every few milliseconds until it holds or `limit` has
// passed; whether it held. Checks at least once, so a limit of zero asks
// once.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
