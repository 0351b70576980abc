/*
 * Puts HOME in a temporary folder and sets the offscreen platform before QApplication starts, and
 * keeps unexpectedPrompt installed until destruction.
 */
#include "configurator_test.h"

#include "unexpected_prompt.h"

ConfiguratorTestEnvironment::ConfiguratorTestEnvironment()
{
    qputenv("HOME", m_Home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setPrompt(&unexpectedPrompt());
}

ConfiguratorTestEnvironment::~ConfiguratorTestEnvironment()
{
    setPrompt(nullptr);
}
