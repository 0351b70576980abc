#pragma once

#include <QTemporaryDir>
#include <QtTest>

// Set-up shared by every configurator test program: HOME in a temporary
// folder, the offscreen platform and, wherever no ScriptedPrompt is in use, a
// prompt that fails the test on any box (unexpectedPrompt). (Slots bound to
// no signal are caught by the main window tests, which capture Qt's messages
// while they build every window and dialog.)
class ConfiguratorTestEnvironment {
public:
    ConfiguratorTestEnvironment();
    ~ConfiguratorTestEnvironment();
    ConfiguratorTestEnvironment(const ConfiguratorTestEnvironment&) = delete;
    ConfiguratorTestEnvironment& operator=(const ConfiguratorTestEnvironment&) = delete;

    QString home() const { return m_Home.path(); }

private:
    QTemporaryDir m_Home;
};

// Like QTEST_MAIN, with the shared set-up around the run.
#define CONFIGURATOR_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char** argv)                                                               \
    {                                                                                             \
        ConfiguratorTestEnvironment environment;                                                  \
        QApplication app(argc, argv);                                                             \
        TestObject test;                                                                          \
        return QTest::qExec(&test, argc, argv);                                                   \
    }
