// The configurator's client monitoring 10 000 emulated random-value tags (ten
// groups of 1 000, one subscription each) at 100 ms, so every sample is a
// change. Measured in this process, the server being a child process:
// - CPU: user plus system time of this process over the measured time;
// - main-thread latency: a probe posts an event every 20 ms and records how
//   long it waited behind the queued data changes;
// - data changes received per second.
// Then 1 000 tags added live by the main window's add-tags command, which
// pauses the server's polling once around them. No figure is asserted.

#include "mainwindow.h"
#include "opcuawrapper.h"
#include "dialog_prompt.h"
#include "server_bench.h"
#include "serverliveedits.h"
#include "uatexts.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QDateTime>
#include <QHash>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <thread>

using namespace ServerBench;

namespace {

constexpr int kTags = 10000;
constexpr int kTagsPerGroup = 1000;
constexpr int kIntervalMs = 100;
constexpr int kProbeMs = 20;
constexpr int kSettleMs = 3000;
constexpr int kMeasureMs = 10000;
constexpr int kAddedTags = 1000;

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QList<QList<QString>> TagGroups()
{
    QList<QList<QString>> groups;
    const std::vector<std::string> names = TagNames(kTags);
    for (size_t tag = 0; tag < names.size(); ++tag) {
        if (tag % kTagsPerGroup == 0)
            groups.append(QList<QString>());
        groups.last().append(QString::fromStdString(names[tag]));
    }
    return groups;
}

// What the main window keeps of each change: value text, quality and time.
// It takes the client's changes while it lives: changes still queued when it
// goes are dropped with its receiver.
struct MonitoringTable {
    explicit MonitoringTable(OPCUAWrapper& client)
    {
        QObject::connect(&client, &OPCUAWrapper::signalDataChange, &receiver,
                         [this](const QVariantList& change) { take(change); });
    }
    void take(const QVariantList& change)
    {
        ++changes;
        rows[change.value(3).toString()] = {MonitoredValueText(change.value(1)), change.value(2).toString(),
                                            QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))};
    }

    long changes = 0;
    QHash<QString, QStringList> rows;
    QObject receiver;
};

// Probes still queued when it goes are dropped with their receiver.
struct LatencyProbe {
    void post()
    {
        const auto posted = Clock::now();
        QMetaObject::invokeMethod(
            &receiver, [this, posted] { waitsMs.push_back(SecondsSince(posted) * 1000); }, Qt::QueuedConnection);
    }
    double percentile(double share)
    {
        if (waitsMs.empty())
            return 0;
        std::sort(waitsMs.begin(), waitsMs.end());
        return waitsMs[std::min(waitsMs.size() - 1, static_cast<size_t>(share * waitsMs.size()))];
    }

    std::vector<double> waitsMs;
    QObject receiver;
};

// Runs the main thread's event loop for milliseconds.
void RunFor(int milliseconds)
{
    QTimer::singleShot(milliseconds, qApp, &QCoreApplication::quit);
    qApp->exec();
}

void MeasureMonitoring(OPCUAWrapper& client)
{
    MonitoringTable table(client);
    QMap<int, QList<QString>> subscriptions;
    if (client.subscriptionTag(TagGroups(), kIntervalMs, subscriptions) != 0) {
        std::fprintf(stderr, "subscribing failed\n");
        return;
    }
    client.setStatusIterate(true);
    std::thread monitor = client.runIterate();
    RunFor(kSettleMs);

    LatencyProbe probe;
    QTimer probeTimer;
    QObject::connect(&probeTimer, &QTimer::timeout, [&probe] { probe.post(); });
    probeTimer.start(kProbeMs);
    const long changesBefore = table.changes;
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = Clock::now();
    RunFor(kMeasureMs);
    const double seconds = SecondsSince(start);
    const double cpuPercent = 100 * (ProcessCpuSeconds() - cpuBefore) / seconds;
    probeTimer.stop();

    client.setStatusIterate(false);
    monitor.join();
    client.deleteSubscriptionTag();
    std::printf("monitoring %d tags at %d ms: %.0f changes/s, CPU %.1f %% of one core, "
                "main-thread wait p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu probes)\n",
                kTags, kIntervalMs, (table.changes - changesBefore) / seconds, cpuPercent, probe.percentile(0.5),
                probe.percentile(0.99), probe.percentile(1.0), probe.waitsMs.size());
}

// Answers the tag dialog with the count and OK, and every box silently.
class AddTagsPrompt : public DialogPrompt {
public:
    int exec(QDialog& dialog) override
    {
        dialog.findChild<QSpinBox*>("spinBox_5")->setValue(kAddedTags);
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    }
};

// The window's add-tags command with a count, on the first generated group.
void MeasureLiveAdds(OPCUAWrapper& client, const std::string& configPath)
{
    AddTagsPrompt prompt;
    setPrompt(&prompt);
    ServerLiveEdits edits(client);
    MainWindow window;
    window.setLiveEdits(&edits);
    window.openConfiguration(QString::fromStdString(configPath), false);
    const QStringList group = QString::fromStdString(TagNames(1).front()).split('.').mid(0, 3);
    auto* tree = window.findChild<QTreeWidget*>("treeWidget");
    QTreeWidgetItem* item = tree->topLevelItem(0);
    for (const QString& name : group)
        for (int child = 0; child < item->childCount(); ++child)
            if (item->child(child)->text(0) == name) {
                item = item->child(child);
                break;
            }
    tree->setCurrentItem(item);
    const auto start = Clock::now();
    window.findChild<QAction*>("add_tag_action")->trigger();
    std::printf("adding %d tags live with the window's add-tags command: %.2f s, %s\n", kAddedTags,
                SecondsSince(start), prompt.warnings.isEmpty() ? "all accepted" : qPrintable(prompt.warnings.join("; ")));
    setPrompt(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TempDir home;
    GeneratedConfig config;
    config.tags = kTags;
    config.updateRateMs = kIntervalMs;
    config.opcuaPort = FreeTcpPort();
    const std::string configPath = home.Path() + "/bench.cfg";
    Process server;
    if (!WriteConfig(configPath, config) || !server.StartServer(configPath, home.Path()) ||
        !WaitListening(config.opcuaPort, 60000)) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    OPCUAWrapper& client = *OPCUAWrapper::GetInstance();
    const QString url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(config.opcuaPort);
    if (client.findServers(url) != 0 || client.getEndpoints(url) != 0 ||
        client.connectToServer(url, "http://opcfoundation.org/UA/SecurityPolicy#None (None)", false, 0, {}, {}) != 0) {
        std::fprintf(stderr, "connecting failed\n");
        return 1;
    }
    MeasureMonitoring(client);
    MeasureLiveAdds(client, configPath);
    client.disconnectToServer();
    client.shutdown();
    server.Stop();
    return 0;
}
