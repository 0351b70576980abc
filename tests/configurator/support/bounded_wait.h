#pragma once

#include <QtTest>

// QTRY_COMPARE_WITH_TIMEOUT that gives up after its limit: QTRY waits twice
// the limit more before it fails, to tell how long success would have taken,
// which makes a test that fails at every such wait outlast its program's
// time-out. Events are processed while it waits.
#define COMPARE_WITHIN(actual, expected, limitMs)                                                 \
    do {                                                                                          \
        if (!QTest::qWaitFor([&] { return (actual) == (expected); }, (limitMs)))                 \
            QCOMPARE(actual, expected);                                                           \
    } while (false)
