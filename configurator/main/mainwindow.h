#pragma once

#include "item.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class CDATagInfo;
class LiveEdits;
class QDialog;
class QLabel;
class QProcess;
class QTimer;
class QTreeWidgetItem;
class TableModelMonitoring;
class TableModelVariable;
class Ui_MainWindow;

// The configurator's window: the configuration tree, the property, tag and
// monitoring views and every command on them.
// Its methods are spread over several files by subject (mainwindow.cpp:
// construction, menus, action states and the property view;
// mainwindow_files.cpp: opening and saving; mainwindow_edit.cpp: adding,
// editing, deleting, copying and pasting).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Selection states of the action table; tree items carry the same numbers
    // as their item type.
    enum SelectionState {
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

    const CTreeItemRoot& tree() const { return *root; }
    const QString& configurationPath() const { return configPath; }
    bool isModified() const { return flagModified; }
    const QMap<QString, CItem*>& groups() const { return mapGroups; }

    // The names from the channel down joined with ".".
    static QString fullNameOf(const CItem& node);
    // The item itself or the nearest node above it of the kind; null if none.
    static CItem* GetHostElement(CItem* item, enItemType type);

signals:
    void signalCloseProgressBar(int err);
    void signalSetLabelProgressBar(QString newLabel);
    void signalTagAdd(int count, int res);

private slots:
    void on_treeWidget_itemSelectionChanged();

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

private:
    LiveEdits& liveEdits() const;

    // Adds the tree items of a node and its subtree (tags excepted).
    void CreateTreeItems(CItem* node, QTreeWidgetItem* parent);
    // Re-derives the group map from the tree and hands it to both models.
    void refreshGroups();
    // Both models show nothing and hold no node.
    void clearTableModels();

    QTreeWidgetItem* selectedTreeItem() const;
    CItem* selectedNode() const;
    CItem* selectedGroup() const;
    QTreeWidgetItem* treeItemOf(const CItem* node) const;

    void addNode(std::unique_ptr<CItem> node, QTreeWidgetItem* parentItem, QDialog& dialog, QList<QString>& info);
    void showAddedNode(CItem* node, QTreeWidgetItem* parentItem);
    void runAddTags(CItem* group, std::unique_ptr<CDATagInfo> tag, int count);
    // Worker thread: attaches the tag and count - 1 copies, sending each.
    void threadAddTags(CItem* group, CDATagInfo* first, int count);
    int addTags(CItem* group, std::unique_ptr<CDATagInfo> tag, int count);
    bool sendAddedTag(const CDATagInfo& tag);

    // The dialog's argument list when it was accepted on the scratch copy.
    std::optional<QList<QString>> runEditDialog(const CItem& node, CItem& scratch);
    bool commitEdit(CItem& node, const CItem& scratch, const QList<QString>& fields);
    bool sendEdit(enItemType kind, const QList<QString>& fields);

    QList<int> selectedTagRows() const;
    CDATagInfo* tagInRow(CItem* group, int row) const;
    bool confirmDeletion(const QString& question);
    // Drops a node about to be deleted, and its subtree, from the clipboard,
    // the maps and the models.
    void forgetSubtree(CItem* node);

    // A copy of source attached to host with settings and name free there.
    CItem* pasteCopy(const CItem& source, CItem& host) const;
    bool sendPastedSubtree(const CItem& top);
    bool sendChildren(const CItem& node);

    std::unique_ptr<CTreeItemRoot> root;
    std::map<QTreeWidgetItem*, CItem*> mapTreeItems;
    QMap<QString, CItem*> mapGroups;
    QString configPath;
    QTimer* timer = nullptr;
    std::unique_ptr<Ui_MainWindow> ui;
    QProcess* serverProcess = nullptr;
    QLabel* statusLabel = nullptr;
    std::vector<CItem*> clipboard;
    bool flagMonitoring = false;
    QList<QString> infoChannel, infoDevice, infoGroup, infoTag;
    bool flagModified = false;
    bool flagItemSelected = false;
    int countTags = 1;
    bool flagCsv = false;
    TableModelVariable* modelVariable = nullptr;
    TableModelMonitoring* modelMonitoring = nullptr;
    LiveEdits* m_LiveEdits = nullptr;
};
