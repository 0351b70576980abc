// The configurator's client monitoring 10 000 emulated random-value tags (ten
// groups of 1 000, one subscription each) at 100 ms, so every sample is a
// change. Measured in this process, the server being a child process:
// - CPU: user plus system time of this process over the measured time;
// - main-thread latency: a probe posts an event every 20 ms and records how
//   long it waited behind the queued data changes;
// - data changes received per second.
// Then 1 000 tags added live through the client, each wrapped in a stop and a
// start of polling as the add-tags command does. No figure is asserted.

#include "opcuawrapper.h"
#include "server_bench.h"
#include "serverliveedits.h"
#include "uatexts.h"

#include <QApplication>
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
struct MonitoringTable {
    void take(const QVariantList& change)
    {
        ++changes;
        rows[change.value(3).toString()] = {MonitoredValueText(change.value(1)), change.value(2).toString(),
                                            QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))};
    }

    long changes = 0;
    QHash<QString, QStringList> rows;
};

struct LatencyProbe {
    void post()
    {
        const auto posted = Clock::now();
        QMetaObject::invokeMethod(
            qApp, [this, posted] { waitsMs.push_back(SecondsSince(posted) * 1000); }, Qt::QueuedConnection);
    }
    double percentile(double share)
    {
        if (waitsMs.empty())
            return 0;
        std::sort(waitsMs.begin(), waitsMs.end());
        return waitsMs[std::min(waitsMs.size() - 1, static_cast<size_t>(share * waitsMs.size()))];
    }

    std::vector<double> waitsMs;
};

// Runs the main thread's event loop for milliseconds.
void RunFor(int milliseconds)
{
    QTimer::singleShot(milliseconds, qApp, &QCoreApplication::quit);
    qApp->exec();
}

void MeasureMonitoring(OPCUAWrapper& client)
{
    MonitoringTable table;
    QObject::connect(&client, &OPCUAWrapper::signalDataChange, qApp,
                     [&table](const QVariantList& change) { table.take(change); });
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

void MeasureLiveAdds(OPCUAWrapper& client)
{
    ServerLiveEdits edits(client);
    if (!edits.addNode({"Bench.D001", "3", "Added", "1", "1"})) {
        std::fprintf(stderr, "adding the group failed\n");
        return;
    }
    int added = 0;
    const auto start = Clock::now();
    for (int tag = 0; tag < kAddedTags; ++tag) {
        const QString name = QStringLiteral("N%1").arg(tag);
        const bool done = edits.stopExchange() &&
            edits.addNode({"Bench.D001.Added", "4", name, "3", QString::number(tag + 1), "2", "0", "1", "1", "1", "0",
                           "0", "1", "1", "0", "0"});
        edits.startExchange();
        added += done ? 1 : 0;
    }
    std::printf("adding %d tags live (stop, add, start each): %.2f s, %d accepted\n", kAddedTags,
                SecondsSince(start), added);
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
    MeasureLiveAdds(client);
    client.disconnectToServer();
    client.shutdown();
    server.Stop();
    return 0;
}
