#include "configurator_test.h"

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler g_PreviousHandler = nullptr;

void FailOnUnboundSlot(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains("No matching signal")) {
        std::fprintf(stderr, "unbound slot: %s\n", qPrintable(text));
        std::abort();
    }
    g_PreviousHandler(type, context, text);
}

} // namespace

ConfiguratorTestEnvironment::ConfiguratorTestEnvironment()
{
    qputenv("HOME", m_Home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_PreviousHandler = qInstallMessageHandler(FailOnUnboundSlot);
}

ConfiguratorTestEnvironment::~ConfiguratorTestEnvironment()
{
    qInstallMessageHandler(g_PreviousHandler);
}
