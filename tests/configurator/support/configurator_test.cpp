#include "configurator_test.h"

ConfiguratorTestEnvironment::ConfiguratorTestEnvironment()
{
    qputenv("HOME", m_Home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
}
