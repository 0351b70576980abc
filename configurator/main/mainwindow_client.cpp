/*
 * Connects the main window to an OPC UA client and runs live monitoring of the configured tags.
 * The connection dialog hands over a client. useClient wires that client's data-change and
 * connection-lost signals and gives it a live-edits object, and dropClient undoes all of this.
 * Monitoring subscribes every group's tags behind a busy dialog, starts the client's iterate
 * thread, and lets a timer refresh the monitoring model. While monitoringSwitching is set, data
 * changes are queued in heldChanges and a lost connection is flagged. They are replayed once the
 * switch ends, so the busy dialog's event loop never sees half-built monitoring state.
 */
#include "mainwindow.h"

#include "busyresults.h"
#include "groupdata.h"
#include "opcuawrapper.h"
#include "prompt.h"
#include "searchopcuaserver.h"
#include "serverliveedits.h"
#include "tablemodelmonitoring.h"
#include "texts.h"
#include "uatexts.h"
#include "ui_mainwindow.h"
#include "warnandlog.h"

#include <QDateTime>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <array>
#include <utility>

namespace {

// Period of the timer that pushes stored values into the monitoring view.
constexpr int kRefreshMs = 100;
// Upper bound for a subscription interval: 24 hours in milliseconds, or 86,400,000.
constexpr std::uint64_t kLongestIntervalMs = 24ull * 3600 * 1000;
constexpr int kMonitoringTab = 2;

// Milliseconds per unit, by the group's unit index.
constexpr std::array<std::uint64_t, 4> kUnitFactors = {1, 1000, 60000, 3600000};

// Positions in a data change of the client.
enum ChangeField { ChangeValue = 1, ChangeQuality = 2, ChangeName = 3, ChangeSubscription = 4, ChangeFields = 5 };

// Key of a tag's group, which is its full name up to the last dot: "Ch.Dev.Grp.Tag" gives
// "Ch.Dev.Grp". A name without a dot is returned whole.
QString TagGroupKey(const QString& fullName)
{
    return fullName.left(fullName.lastIndexOf('.'));
}

QString ReceptionTime()
{
    return QDateTime::currentDateTime().toString(Texts::MonitoringTimeFormat);
}

} // namespace

void MainWindow::connectClientCommands()
{
    connect(timer, &QTimer::timeout, modelMonitoring, &TableModelMonitoring::updateData);
}

// Converts a group's update rate into milliseconds and returns 0 for an unknown unit index. The
// interval is capped at 24 hours. Comparing against kLongestIntervalMs / factor avoids overflowing
// the product. For example, 30 in unit 2 gives 1,800,000 ms, while 2000 in unit 3 exceeds 24 and
// is capped at 86,400,000.
int MainWindow::monitoringInterval(std::uint64_t updateRate, std::uint32_t unit)
{
    if (unit >= kUnitFactors.size())
        return 0;
    const std::uint64_t factor = kUnitFactors[unit];
    if (updateRate > kLongestIntervalMs / factor)
        return static_cast<int>(kLongestIntervalMs);
    return static_cast<int>(updateRate * factor);
}

QString MainWindow::statusWithoutConnection() const
{
    return serverRunning() ? Texts::ServerRunningStatus : Texts::ServerNotRunning;
}

// Monitoring is switched off first: the dialog may close the session. A
// session the window does not use (its dialog left with Escape) opens the
// dialog with disconnect offered too.
void MainWindow::on_action_triggered()
{
    if (flagMonitoring)
        on_monitoring_action_triggered();
    // The dialog must know whether a session exists. That comes from the window's own client when
    // it has one, otherwise from the singleton.
    flagConnect = opcuaWrapper ? bool(opcuaWrapper->wasConnected) : bool(OPCUAWrapper::GetInstance()->connected);
    // A window with a client reuses the server and endpoint lists it remembered; otherwise the
    // dialog starts empty on the singleton.
    auto* dialog = flagClient ? new SearchOPCUAServer(flagConnect, this, listServers, listEndpoints, opcuaWrapper)
                              : new SearchOPCUAServer(flagConnect, this, {}, {}, OPCUAWrapper::GetInstance());
    dialog->setPathCerts(derPath, pemPath, dirTrust);
    connect(dialog, &SearchOPCUAServer::signalDisconnect, this, &MainWindow::slotDisconnect);
    if (prompt().exec(*dialog) == QDialog::Accepted)
        takeConnection(*dialog);
    dialog->deleteLater();
}

void MainWindow::takeConnection(const SearchOPCUAServer& dialog)
{
    // An accepted dialog that holds no connection ends the window's use of the client.
    if (!dialog.flagConnect) {
        dropClient();
        return;
    }
    useClient(dialog.getOPCUAWrapper());
    listServers = dialog.listServers;
    listEndpoints = dialog.listEndpoints;
    statusLabel->setText(QString(Texts::ConnectedStatus).arg(dialog.urlServer));
}

void MainWindow::useClient(OPCUAWrapper* client)
{
    flagClient = flagConnect = true;
    // A new live-edits object is built only for a different client or when none exists, so
    // accepting the same client again keeps it.
    if (opcuaWrapper != client || !serverLiveEdits)
        serverLiveEdits = std::make_unique<ServerLiveEdits>(*client);
    opcuaWrapper = client;
    // UniqueConnection keeps repeated calls for the same client from doubling each slot.
    connect(client, &OPCUAWrapper::signalDataChange, this, &MainWindow::slotDataChange, Qt::UniqueConnection);
    connect(client, &OPCUAWrapper::signalConnectionLost, this, &MainWindow::slotConnectionLost,
            Qt::UniqueConnection);
    setLiveEdits(serverLiveEdits.get());
}

// The live edits object stays: a command running when the connection goes
// may still hold it, and it sends nothing once the client is disconnected.
void MainWindow::dropClient()
{
    // Cleared first: ending monitoring waits in an event loop, where the
    // end of the server or of its connection may arrive once more.
    flagClient = flagConnect = false;
    // Runs while flagClient is already false, so a nested slotConnectionLost returns early instead
    // of dropping twice.
    endMonitoringQuietly();
    opcuaWrapper = nullptr;
    setLiveEdits(nullptr);
    statusLabel->setText(statusWithoutConnection());
}

// A client disconnected in a search dialog serves neither edits nor
// monitoring, even when the dialog is then left with Escape.
void MainWindow::slotDisconnect()
{
    dropClient();
}

void MainWindow::slotConnectionLost()
{
    // While monitoring starts or stops, the loss is only noted; both switch methods replay it
    // afterwards.
    if (monitoringSwitching) {
        connectionLostPending = true;
        return;
    }
    if (!flagClient)
        return;
    // Tags are marked first, because dropClient clears mapMonitoring through endMonitoringQuietly.
    markMonitoredTagsLost();
    dropClient();
}

void MainWindow::on_monitoring_action_triggered()
{
    // Toggling is refused without a client the window uses; starting also needs a selected group.
    if (!opcuaWrapper || !flagClient) {
        warnAndLog(this, Texts::TitleError, Texts::NoConnectedServers);
        return;
    }
    CItem* selected = selectedNode();
    if (flagMonitoring)
        stopMonitoring(selected);
    else if (selected && selected->GetType() == ITEM_GROUP)
        startMonitoring(selected);
}

// Returns one list per group, in channel, device, group order, each holding its tags' full names.
// An empty group adds an empty list.
QList<QList<QString>> MainWindow::tagNamesByGroup() const
{
    QList<QList<QString>> lists;
    for (const auto& [channelName, channel] : *root)
        for (const auto& [deviceName, device] : *channel)
            for (const auto& [groupName, group] : *device) {
                QList<QString> names;
                for (const auto& [tagName, tag] : *group)
                    names.append(fullNameOf(*tag));
                lists.append(names);
            }
    return lists;
}

void MainWindow::startMonitoring(CItem* group)
{
    // Callers pass only ITEM_GROUP nodes, which makes this cast valid.
    const auto& settings = static_cast<const CGroupInfo&>(*group);
    const int interval = monitoringInterval(settings.UpdateRate, settings.MU_UpdateRate);
    OPCUAWrapper* client = opcuaWrapper;
    QMap<int, QList<QString>> subscriptions;
    std::thread monitor;
    // Set before the busy dialog runs its event loop, so data changes arriving during subscription
    // are held rather than applied.
    monitoringSwitching = true;
    runBehindBusyDialog(BusyResult::SubscribeFailed, [&] {
        emit signalSetLabelProgressBar(Texts::Subscribing);
        if (client->subscriptionTag(tagNamesByGroup(), interval, subscriptions) != 0) {
            emit signalCloseProgressBar(BusyResult::SubscribeFailed);
            return;
        }
        client->setStatusIterate(true);
        monitor = client->runIterate();
        emit signalCloseProgressBar(BusyResult::Done);
    });
    monitoringSwitching = false;
    // The thread is joinable only if subscribing succeeded. On failure monitoring stays off, but
    // the tab still switches.
    if (monitor.joinable()) {
        mapMonitoring = subscriptions;
        threadMonitoring = std::move(monitor);
        flagMonitoring = true;
        ui->monitoring_action->setIcon(QIcon(":/res/images/res/monitoring_on.png"));
        setEnabledToolbar(StateMonitoringOn);
        timer->start(kRefreshMs);
    }
    ui->tabWidget->setCurrentIndex(kMonitoringTab);
    // Changes held during the switch are applied only if monitoring actually started; otherwise
    // they are dropped.
    const QList<QVariantList> held = std::exchange(heldChanges, {});
    if (flagMonitoring)
        for (const QVariantList& change : held)
            slotDataChange(change);
    if (std::exchange(connectionLostPending, false))
        slotConnectionLost();
}

void MainWindow::stopMonitoring(CItem* selected)
{
    OPCUAWrapper* client = opcuaWrapper;
    monitoringSwitching = true;
    const int code = runBehindBusyDialog(BusyResult::UnsubscribeFailed, [&] {
        emit signalSetLabelProgressBar(Texts::Unsubscribing);
        client->setStatusIterate(false);
        if (threadMonitoring.joinable())
            threadMonitoring.join();
        // A nonzero result from deleteSubscriptionTag reports the failure through the busy dialog.
        emit signalCloseProgressBar(client->deleteSubscriptionTag() ? BusyResult::UnsubscribeFailed : BusyResult::Done);
    });
    monitoringSwitching = false;
    heldChanges.clear();
    // After a failed unsubscribe the subscription map is kept, and only the view shows monitoring
    // as off.
    if (code == BusyResult::Done)
        mapMonitoring.clear();
    showMonitoringOff(selected);
    if (std::exchange(connectionLostPending, false))
        slotConnectionLost();
}

void MainWindow::showMonitoringOff(CItem* selected)
{
    timer->stop();
    flagMonitoring = false;
    ui->monitoring_action->setIcon(QIcon(":/res/images/res/monitoring_off.png"));
    // With a group still selected, only the toolbar state changes; otherwise the selection handler
    // rebuilds the toolbar and views.
    if (selected && selected->GetType() == ITEM_GROUP)
        setEnabledToolbar(StateMonitoringOff);
    else
        on_treeWidget_itemSelectionChanged();
}

void MainWindow::endMonitoringQuietly()
{
    if (!flagMonitoring)
        return;
    if (opcuaWrapper) {
        // Nothing may reach a window that is going.
        opcuaWrapper->disconnect(this);
        opcuaWrapper->setStatusIterate(false);
        if (threadMonitoring.joinable())
            threadMonitoring.join();
        opcuaWrapper->deleteSubscriptionTag();
    }
    mapMonitoring.clear();
    showMonitoringOff(selectedNode());
}

// The quality says the values are no longer live.
void MainWindow::markMonitoredTagsLost()
{
    const QString time = ReceptionTime();
    // Each name's position in its group list is its row in the model, which matches how
    // slotDataChange finds rows.
    for (const QList<QString>& names : std::as_const(mapMonitoring))
        for (int row = 0; row < names.size(); ++row)
            modelMonitoring->setNewData(row, {QVariant(), Texts::QualityConnectionLost, time},
                                        TagGroupKey(names[row]));
    modelMonitoring->updateData();
}

void MainWindow::slotDataChange(QVariantList change)
{
    if (monitoringSwitching) {
        heldChanges.append(change);
        return;
    }
    // Stored whatever is selected: a group shows its tags' newest values.
    if (change.size() < ChangeFields)
        return;
    const auto subscription = mapMonitoring.constFind(change[ChangeSubscription].toInt());
    if (subscription == mapMonitoring.constEnd())
        return;
    const QString name = change[ChangeName].toString();
    const int row = subscription->indexOf(name);
    if (row < 0)
        return;
    const QList<QVariant> cells = {MonitoredValueText(change[ChangeValue]), change[ChangeQuality].toString(),
                                   ReceptionTime()};
    modelMonitoring->setNewData(row, cells, TagGroupKey(name));
}
