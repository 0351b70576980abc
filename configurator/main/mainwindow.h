#pragma once

#include "autoconnect.h"
#include "item.h"
#include "serveroutput.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CDATagInfo;
class LiveEdits;
class OPCUAWrapper;
class QAction;
class QDialog;
class QLabel;
class QMenu;
class QTimer;
class QTreeWidgetItem;
class SearchOPCUAServer;
class ServerLiveEdits;
class TableModelMonitoring;
class TableModelVariable;
class Ui_MainWindow;

// The configurator's window: the configuration tree, the property, tag and
// monitoring views and every command on them.
// Its methods are spread over several files by subject (mainwindow.cpp:
// construction, menus, action states and the property view;
// mainwindow_files.cpp: opening and saving; mainwindow_edit.cpp: adding,
// editing, deleting, copying and pasting; mainwindow_client.cpp: connecting
// to the server and monitoring; mainwindow_server.cpp: the server process,
// the connection after its start and closing the window;
// mainwindow_service.cpp: certificates, users, help and about).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Selection states of the action table; tree items carry the same numbers
    // as their item type.
    enum SelectionState {
        StateMonitoringOn = 5,
        StateMonitoringOff = 6,
        StateRoot = 1001,
        StateChannel = 1002,
        StateDevice = 1003,
        StateGroup = 1004,
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The running server's side of each edit (not owned); null: none.
    void setLiveEdits(LiveEdits* edits);
    void setEnabledToolbar(int state);

    // The context menus of the tree item and of the tag view; null where
    // none is shown (no item, monitoring on). Entries call the commands
    // whatever the enabled state of the menu-bar actions.
    std::unique_ptr<QMenu> treeContextMenu(QTreeWidgetItem* item);
    std::unique_ptr<QMenu> tagContextMenu();

    // Opens a stored configuration (or, csvMode, a plain table) behind the
    // busy dialog; the tree is replaced only when the whole file was read.
    // The busy dialog's code.
    int openConfiguration(const QString& path, bool csvMode);
    // Saves the tree (stored form keeping the start-options and users
    // sections) or, csvMode, exports the plain table. A file larger than the
    // readers take is not written and the window says how large it would be.
    // The busy dialog's code.
    int saveConfiguration(const QString& path, bool csvMode);

    const CTreeItemRoot& tree() const { return *root; }
    const QString& configurationPath() const { return configPath; }
    bool isModified() const { return flagModified; }
    const QMap<QString, CItem*>& groups() const { return mapGroups; }

    // The monitoring period in milliseconds of a group's update rate and
    // unit index, at most 24 hours; 0 for an unknown unit.
    static int monitoringInterval(std::uint64_t updateRate, std::uint32_t unit);

    // "<channel>.<device>.<group>" of a group node.
    static QString groupKey(const CItem& group);
    // The names from the channel down joined with ".".
    static QString fullNameOf(const CItem& node);
    // The item itself or the nearest node above it of the kind; null if none.
    static CItem* GetHostElement(CItem* item, enItemType type);

    // The server program started by the start command; by default
    // "server/server" below the configurator's own folder.
    void setServerProgram(const QString& path) { serverProgram = path; }
    void setAutoConnectTiming(const AutoConnectTiming& timing) { autoConnectTiming = timing; }
    // The client was connected by the automatic connection after a start.
    bool isClientConnected() const { return flagClient; }

protected:
    void closeEvent(QCloseEvent* event) override;

signals:
    void signalCloseProgressBar(int err);
    void signalCloseProgressBarWithReason(int err, QString reason);
    void signalSetLabelProgressBar(QString newLabel);
    void signalTagAdd(int count, int res);

    // Certificates, users, help and about.
public:
    // The certificate generator and the help file; empty: the ones beside
    // the program.
    void setServicePaths(const QString& generator, const QString& helpFile);

private slots:
    void on_create_certiifcates_triggered();
    void on_action_addUsers_triggered();
    void on_action_help_triggered();
    void on_about_action_triggered();
    void slotCreateCertificates(QMap<QString, QString> mapSettingsCert);

private:
    void runCertificateGenerator();
    // The last certificate settings, passwords left out.
    QMap<QString, QString> certSettings;
    QString generatorProgram;
    QString helpFilePath;

private slots:
    void on_open_action_triggered();
    void on_action_import_conf_triggered();
    void on_save_action_triggered();
    void on_action_export_conf_triggered();
    void on_treeWidget_customContextMenuRequested(const QPoint& pos);
    void on_treeWidget_itemSelectionChanged();
    void tableWidget_2_customContextMenuRequested(const QPoint& pos);
    void on_run_server_action_triggered();
    void on_stop_server_action_triggered();
    void on_showOutput_action_triggered();
    void on_close_action_triggered();
    void readServerOutput();
    void serverFinished(int exitCode, QProcess::ExitStatus status);
    void slotRunServer(QString dirTrust, QString der, QString pem);

    void slotInfoChannel(QList<QString> info, bool flagSaveEnable);
    void slotInfoDevice(QList<QString> info, bool flagSaveEnable);
    void slotInfoGroup(QList<QString> info, bool flagSaveEnable);
    void slotInfoTag(QList<QString> info, bool flagSaveEnable);
    void slotInfoCountTag(int count);
    void slotTagAdd(int count, int res);
    void slotEditItemTableDoubleClick();
    void slotEditTagTableDoubleClick();

    void on_add_channel_action_triggered();
    void on_add_device_action_triggered();
    void on_add_group_action_triggered();
    void on_add_tag_action_triggered();
    void on_edit_action_triggered();
    void on_delete_action_triggered();
    void on_copy_action_triggered();
    void on_paste_action_triggered();
    void tag_edit_action_triggered();
    void tag_delete_action_triggered();
    void tag_copy_action_triggered();
    void tag_paste_action_triggered();

    void on_action_triggered();
    void on_monitoring_action_triggered();
    void slotDisconnect();
    void slotDataChange(QVariantList change);
    void slotConnectionLost();

private:
    LiveEdits& liveEdits() const;

    // Action states and the views' keys.
    void applyActionRow(const std::vector<bool>& enabled);
    void addViewShortcuts(QWidget* view, QAction* copy, QAction* paste, QAction* erase);
    void enableViewShortcuts(bool enabled);

    // The right-hand side.
    void showProperties(const StrProps& rows);
    void showGroup(CItem* group);
    void showNoGroup();
    void fillPropertiesOf(QTreeWidgetItem* item);

    // The tree view. rebuildTreeView shows `root` afresh (the root item
    // selected and expanded); rebuildGroupMap re-derives mapGroups from the
    // tree and hands it to both table models. Call one of them after every
    // structural change of the tree.
    void CreateTreeItems(CItem* node, QTreeWidgetItem* parent);
    // Leaves no view, model or map on a node of the tree.
    void clearTreeView();
    QTreeWidgetItem* buildTreeItems();
    void rebuildTreeView();
    void rebuildGroupMap();

    // File commands.
    QString filterOfMode(bool csvMode) const;
    void openChosenFile(bool csvMode);
    void saveToChosenFile(bool csvMode);
    // Unsaved changes saved or given up as the person answers; false: they
    // stay (cancelled, or the save did not happen).
    bool saveOrDropChanges();
    // Runs `work` on a worker thread while the busy dialog is shown; `work`
    // sends the result code itself, an escaping exception sends failureCode.
    int runBehindBusyDialog(int failureCode, const std::function<void()>& work);
    void replaceTree(std::unique_ptr<CTreeItemRoot> loaded);
    void showLoaderWarnings(const std::vector<std::pair<std::string, std::string>>& warnings);

    // Edit commands. connectEditCommands wires the views and the tag view's
    // menu to them; clearTableModels leaves both models on no node while
    // the tree changes; rebuildGroupMap hands them the groups again.
    void connectEditCommands();
    void clearTableModels();

    QTreeWidgetItem* selectedTreeItem() const;
    CItem* selectedNode() const;
    CItem* selectedGroup() const;
    QTreeWidgetItem* treeItemOf(const CItem* node) const;

    void addNode(std::unique_ptr<CItem> node, QTreeWidgetItem* parentItem, QDialog& dialog, QList<QString>& info);
    void showAddedNode(CItem* node, QTreeWidgetItem* parentItem);
    void runAddTags(CItem* group, std::unique_ptr<CDATagInfo> tag, int count);
    // Worker thread: attaches the tag and count - 1 copies, sending each
    // between a stop and a start of the server's polling; exchangeFailed is
    // set when either was refused.
    void threadAddTags(CItem* group, CDATagInfo* first, int count, LiveEdits& edits, bool& exchangeFailed);
    int addTags(LiveEdits& edits, CItem* group, std::unique_ptr<CDATagInfo> tag, int count, bool& exchangeFailed);
    // live: the server side to send each tag to, null for none.
    int attachTags(LiveEdits* live, CItem* group, std::unique_ptr<CDATagInfo> tag, int count);

    // The dialog's argument list when it was accepted on the scratch copy.
    std::optional<QList<QString>> runEditDialog(const CItem& node, CItem& scratch);
    bool commitEdit(CItem& node, const CItem& scratch, const QList<QString>& fields);
    enum class EditSent { Done, Refused, PollingNotRestarted };
    EditSent sendEdit(enItemType kind, const QList<QString>& fields);

    QList<int> selectedTagRows() const;
    CDATagInfo* tagInRow(CItem* group, int row) const;
    bool confirmDeletion(const QString& question);
    // The server no longer has the node: deleted by it now, or never known
    // to it (added while the connection was lost, logged), or no server in
    // use.
    bool deletedOnServer(const CItem& node);
    // Drops a node about to be deleted, and its subtree, from the clipboard,
    // the maps and the models.
    void forgetSubtree(CItem* node);

    // A copy of source attached to host with settings and name free there;
    // one of several pasted together always takes a new name.
    CItem* pasteCopy(const CItem& source, CItem& host, bool alone) const;
    bool sendPastedSubtree(const CItem& top);
    bool sendChildren(const CItem& node);

    // Server process.
    void setUpServerProcess();
    bool serverRunning() const;
    bool saveBeforeStart();
    bool askStartParameters(QList<QString>& parameters, QString& portText);
    bool startServerProcess(const QList<QString>& parameters);
    void connectAfterStart(const QList<QString>& parameters, const QString& portText);
    void reportStarted(const QList<QString>& parameters);
    // SIGTERM, a grace period, then SIGKILL; true once the process ended.
    bool endServerProcess();
    // Monitoring off, client disconnected, process ended; the window's
    // server state is reset once it ended. True when it ended.
    bool shutDownServer();
    void disconnectClient();
    void dropConnectionForStart();
    void switchMonitoringOff();
    // Closing: whether the close may go on.
    bool stopServerBeforeClose();

    // Connecting and monitoring. useClient makes a connected client the
    // window's live edits; dropClient ends monitoring and goes back to none.
    void connectClientCommands();
    void takeConnection(const SearchOPCUAServer& dialog);
    void useClient(OPCUAWrapper* client);
    void dropClient();
    QString statusWithoutConnection() const;
    void startMonitoring(CItem* group);
    void stopMonitoring(CItem* selected);
    void showMonitoringOff(CItem* selected);
    // Stops the monitor thread and deletes the subscriptions without any
    // window (lost connection, destruction).
    void endMonitoringQuietly();
    void markMonitoredTagsLost();
    // The full names of every group's tags, one list per group in tree order.
    QList<QList<QString>> tagNamesByGroup() const;

    std::unique_ptr<CTreeItemRoot> root;
    std::map<QTreeWidgetItem*, CItem*> mapTreeItems;
    QMap<QString, CItem*> mapGroups;
    QString configPath;
    QTimer* timer = nullptr;
    std::unique_ptr<Ui_MainWindow> ui;
    QProcess* serverProcess = nullptr;
    ServerOutput serverMessages;
    QString serverProgram;
    QString derPath, pemPath, dirTrust;
    AutoConnectTiming autoConnectTiming;
    // The automatic connection in progress, cancelled when the server ends.
    AutoConnect* pendingConnection = nullptr;
    // The window ends the server itself: its end is no surprise.
    bool stoppingServer = false;
    bool flagClient = false;
    OPCUAWrapper* opcuaWrapper = nullptr;
    QLabel* statusLabel = nullptr;
    std::vector<CItem*> clipboard;
    bool flagMonitoring = false;
    QList<QString> infoChannel, infoDevice, infoGroup, infoTag;
    bool flagModified = false;
    bool flagItemSelected = false;
    int countTags = 1;
    TableModelVariable* modelVariable = nullptr;
    TableModelMonitoring* modelMonitoring = nullptr;
    LiveEdits* m_LiveEdits = nullptr;
    // The client's session and monitoring.
    bool flagConnect = false;
    QList<QString> listServers, listEndpoints;
    std::unique_ptr<ServerLiveEdits> serverLiveEdits;
    QMap<int, QList<QString>> mapMonitoring;
    std::thread threadMonitoring;
    // While monitoring is being switched on, data changes wait here for the
    // subscription map; a lost connection waits for the switch to end.
    bool monitoringSwitching = false;
    QList<QVariantList> heldChanges;
    bool connectionLostPending = false;
    // Commands of the tag view's menu, connected by the edit commands.
    QAction* tagEditAction = nullptr;
    QAction* tagDeleteAction = nullptr;
    QAction* tagCopyAction = nullptr;
    QAction* tagPasteAction = nullptr;
};
