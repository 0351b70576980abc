#pragma once

#include <QTemporaryDir>
#include <QtTest>

// Set-up shared by every configurator test program: HOME in a temporary
// folder, the offscreen platform, and a message handler that fails the run
// on a slot that binds to no signal.
class ConfiguratorTestEnvironment {
public:
    ConfiguratorTestEnvironment();
    ~ConfiguratorTestEnvironment();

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
