/*
 * Builds the window, keeps the actions' enabled states, offers the context menus and shows the
 * configuration tree and the selected node's properties. The constructor sets up the models,
 * actions and view shortcuts, then builds the tree from `root` and sets the root state. Selecting
 * a tree item runs fillPropertiesOf, which fills the property table, hands a group to both table
 * models by its "channel.device.group" key, and then calls setEnabledToolbar with the item's type.
 * mapTreeItems ties each tree widget item to its node and mapGroups ties each group key to its
 * group node; clearTreeView empties both with the views, and buildTreeItems or rebuildGroupMap
 * refill them.
 */
#include "mainwindow.h"

#include "channeldata.h"
#include "devicedata.h"
#include "groupdata.h"
#include "liveedits.h"
#include "serverliveedits.h"
#include "tablemodelmonitoring.h"
#include "tablemodelvariable.h"
#include "texts.h"
#include "ui_mainwindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace {

// Resource prefix that Image puts in front of a bare file name.
const QString kImages = ":/res/images/res/";

QIcon Image(const char* file)
{
    return QIcon(kImages + file);
}

// Enabled flags of the action table's columns, in column order (open,
// export, import, copy, paste, connect, edit, save, add channel, add device,
// add group, add tag, delete, monitoring); save in the root row is decided
// by the caller.
const std::map<int, std::vector<bool>> kActionTable = {
    {MainWindow::StateRoot, {1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
    {MainWindow::StateChannel, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0}},
    {MainWindow::StateDevice, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0}},
    {MainWindow::StateGroup, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {MainWindow::StateMonitoringOff, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {MainWindow::StateMonitoringOn, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
};
// Index of "save" in each row of kActionTable: open 0, export 1, import 2, copy 3, paste 4,
// connect 5, edit 6, save 7.
constexpr std::size_t kSaveColumn = 7;

// True only for the four tree-item states 1001 to 1004; the monitoring states 5 and 6 are never
// turned into StateMonitoringOn.
bool IsNodeState(int state)
{
    return state >= MainWindow::StateRoot && state <= MainWindow::StateGroup;
}

// A menu entry that runs a menu-bar command whatever that action's enabled
// state: it fires the action's signal, which the command is bound to.
QAction* AddForwardingEntry(QMenu& menu, const QString& text, QAction* command, const QIcon& icon = {})
{
    QAction* entry = menu.addAction(icon, text);
    // A signal-to-signal connection emits the command's triggered directly, so the disabled check
    // of QAction::trigger is never made.
    QObject::connect(entry, &QAction::triggered, command, &QAction::triggered);
    return entry;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , root(std::make_unique<CTreeItemRoot>())
    , ui(std::make_unique<Ui_MainWindow>())
{
    // Must run before any use of `ui`, since it creates every widget and action the rest of the
    // constructor reaches.
    ui->setupUi(this);

    // Both models have the window as parent, so Qt deletes them with it.
    modelVariable = new TableModelVariable(this);
    modelMonitoring = new TableModelMonitoring(this);
    ui->tableView->setModel(modelVariable);
    ui->tableView_2->setModel(modelMonitoring);

    timer = new QTimer(this);
    statusLabel = new QLabel(Texts::ServerNotRunning, this);
    ui->statusbar->addWidget(statusLabel);

    ui->splitter->setStretchFactor(0, 0);
    ui->splitter->setStretchFactor(1, 1);
    // The views emit customContextMenuRequested only under this policy. The tree's signal reaches
    // its on_ slot by name, but the tag view's handler has no on_ name and is connected by hand.
    ui->treeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tableView, &QWidget::customContextMenuRequested, this,
            &MainWindow::tableWidget_2_customContextMenuRequested);
    ui->tableView_2->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tableWidget->verticalHeader()->hide();
    // Columns fit the texts of the first rows; a large group costs no more.
    ui->tableView->horizontalHeader()->setResizeContentsPrecision(100);
    ui->tableWidget->horizontalHeader()->setStretchLastSection(true);

    tagEditAction = new QAction(Image("tag_add.png"), Texts::Edit, this);
    tagDeleteAction = new QAction(Image("delete.png"), Texts::Delete, this);
    tagCopyAction = new QAction(Texts::Copy, this);
    tagPasteAction = new QAction(Texts::Paste, this);
    // The tree's keys run the menu-bar commands; the tag view's keys run the tag view's own
    // commands.
    addViewShortcuts(ui->treeWidget, ui->copy_action, ui->paste_action, ui->delete_action);
    addViewShortcuts(ui->tableView, tagCopyAction, tagPasteAction, tagDeleteAction);
    connectEditCommands();
    connectClientCommands();

    buildTreeItems();
    setEnabledToolbar(StateRoot);

    // Set up last, once the tree and the action states exist.
    setUpServerProcess();
}

// The tree goes with `root`; the views let go of it first.
MainWindow::~MainWindow()
{
    // Monitoring ends and a server still running ends cleanly and
    // unannounced, after the client's session to it.
    endMonitoringQuietly();
    // The process's signals stop reaching the window's slots while the window ends the process
    // below.
    serverProcess->disconnect(this);
    disconnectClient();
    endServerProcess();
    // The models drop their group pointers before `root` frees the tree.
    showNoGroup();
}

void MainWindow::setLiveEdits(LiveEdits* edits)
{
    m_LiveEdits = edits;
}

LiveEdits& MainWindow::liveEdits() const
{
    // With no live edits set, callers get this shared do-nothing object, so the method always
    // returns a reference.
    static NoLiveEdits none;
    return m_LiveEdits ? *m_LiveEdits : none;
}

// Empty when the group has no device or channel above it. Example: group "G1" under device "D1"
// under channel "Ch1" gives "Ch1.D1.G1".
QString MainWindow::groupKey(const CItem& group)
{
    const CItem* device = group.GetParent();
    const CItem* channel = device ? device->GetParent() : nullptr;
    if (!channel)
        return QString();
    return QString("%1.%2.%3")
        .arg(QString::fromStdString(channel->GetName()), QString::fromStdString(device->GetName()),
             QString::fromStdString(group.GetName()));
}

// A view's own Ctrl+C, Ctrl+V and Delete: they run the view's commands also
// when the menu-bar actions are disabled, and only while the view has the
// focus.
void MainWindow::addViewShortcuts(QWidget* view, QAction* copy, QAction* paste, QAction* erase)
{
    const std::pair<QAction*, QKeySequence> keys[] = {
        {copy, QKeySequence("Ctrl+C")}, {paste, QKeySequence("Ctrl+V")}, {erase, QKeySequence(Qt::Key_Delete)}};
    for (const auto& [command, key] : keys) {
        // The action is owned by the view, and enableViewShortcuts finds it again through
        // view->actions().
        auto* action = new QAction(command->text(), view);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, command, &QAction::triggered);
        view->addAction(action);
    }
}

void MainWindow::setEnabledToolbar(int state)
{
    // flagItemSelected is set once a channel, device or group was selected and is not cleared
    // here; the root row's save flag reads it.
    if (state == StateChannel || state == StateDevice || state == StateGroup)
        flagItemSelected = true;
    // While monitoring, any node state becomes StateMonitoringOn. Example: StateGroup then leaves
    // only the monitoring action (column 13) enabled.
    if (flagMonitoring && IsNodeState(state))
        state = StateMonitoringOn;
    const auto row = kActionTable.find(state);
    // A state with no row leaves every action as it was.
    if (row == kActionTable.end())
        return;
    // A copy, so changing the save flag leaves the table unchanged.
    std::vector<bool> enabled = row->second;
    if (state == StateRoot)
        enabled[kSaveColumn] = flagItemSelected;
    applyActionRow(enabled);
    // No view command may reach a client that the monitoring uses.
    enableViewShortcuts(state != StateMonitoringOn);
}

void MainWindow::applyActionRow(const std::vector<bool>& enabled)
{
    QAction* const columns[] = {
        ui->open_action,      ui->action_export_conf, ui->action_import_conf, ui->copy_action,
        ui->paste_action,     ui->action,             ui->edit_action,        ui->save_action,
        ui->add_channel_action, ui->add_device_action, ui->add_group_action,  ui->add_tag_action,
        ui->delete_action,    ui->monitoring_action,
    };
    // Each table row holds 14 flags, one for each action listed above, in the same order.
    for (std::size_t column = 0; column < enabled.size(); ++column)
        columns[column]->setEnabled(enabled[column]);
}

void MainWindow::enableViewShortcuts(bool enabled)
{
    for (QWidget* view : {static_cast<QWidget*>(ui->treeWidget), static_cast<QWidget*>(ui->tableView)})
        for (QAction* action : view->actions())
            action->setEnabled(enabled);
}

std::unique_ptr<QMenu> MainWindow::treeContextMenu(QTreeWidgetItem* item)
{
    if (flagMonitoring || !item)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // The root item gets only "add channel" and returns early. The other node kinds get their
    // add-child entry, then edit, delete, copy and paste. Any other type gets no menu.
    switch (item->type()) {
    case StateRoot:
        AddForwardingEntry(*menu, Texts::AddChannel, ui->add_channel_action, Image("channel_add.png"));
        return menu;
    case StateChannel:
        AddForwardingEntry(*menu, Texts::AddDevice, ui->add_device_action, Image("device_add.png"));
        break;
    case StateDevice:
        AddForwardingEntry(*menu, Texts::AddGroup, ui->add_group_action, Image("group_add.png"));
        break;
    case StateGroup:
        AddForwardingEntry(*menu, Texts::AddTag, ui->add_tag_action, Image("tag_add.png"));
        break;
    default:
        return nullptr;
    }
    menu->addSeparator();
    AddForwardingEntry(*menu, Texts::Edit, ui->edit_action);
    AddForwardingEntry(*menu, Texts::Delete, ui->delete_action, Image("delete.png"));
    menu->addSeparator();
    // These keys show next to the entries; the keys themselves come from the tree's own shortcuts.
    AddForwardingEntry(*menu, Texts::Copy, ui->copy_action)->setShortcut(QKeySequence("Ctrl+C"));
    AddForwardingEntry(*menu, Texts::Paste, ui->paste_action)->setShortcut(QKeySequence("Ctrl+V"));
    return menu;
}

std::unique_ptr<QMenu> MainWindow::tagContextMenu()
{
    if (flagMonitoring)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // Only "Add" forwards; the other entries are the tag view's own actions.
    AddForwardingEntry(*menu, Texts::Add, ui->add_tag_action);
    menu->addSeparator();
    menu->addAction(tagEditAction);
    menu->addAction(tagDeleteAction);
    menu->addSeparator();
    menu->addAction(tagCopyAction);
    menu->addAction(tagPasteAction);
    return menu;
}

void MainWindow::on_treeWidget_customContextMenuRequested(const QPoint& pos)
{
    // exec blocks until the menu closes, and the unique_ptr then deletes it.
    if (std::unique_ptr<QMenu> menu = treeContextMenu(ui->treeWidget->itemAt(pos)))
        menu->exec(ui->treeWidget->viewport()->mapToGlobal(pos));
}

void MainWindow::tableWidget_2_customContextMenuRequested(const QPoint& pos)
{
    std::unique_ptr<QMenu> menu = tagContextMenu();
    if (!menu)
        return;
    // popup returns at once, so the menu is released from the unique_ptr and deletes itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu.release()->popup(ui->tableView->viewport()->mapToGlobal(pos));
}

void MainWindow::on_treeWidget_itemSelectionChanged()
{
    // Cleared first, so a node whose item has no map entry leaves an empty table.
    ui->tableWidget->clearContents();
    ui->tableWidget->setRowCount(0);
    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty()) {
        // Nothing may keep showing a group that a reload or deletion freed.
        showNoGroup();
        return;
    }
    // Each showProperties call replaces the rows, so with several items selected the last one's
    // properties remain.
    for (QTreeWidgetItem* item : selected)
        fillPropertiesOf(item);
}

void MainWindow::fillPropertiesOf(QTreeWidgetItem* item)
{
    const auto found = mapTreeItems.find(item);
    // Items not in mapTreeItems are skipped without touching the models or the actions.
    if (found == mapTreeItems.end())
        return;
    CItem* node = found->second;
    switch (item->type()) {
    case StateRoot:
        showProperties({{Texts::ConfigurationFile, configPath.toStdString()},
                        {Texts::ChannelCount, std::to_string(node->size())}});
        // Nodes other than groups clear the models, which turns the group tabs off.
        showNoGroup();
        break;
    case StateChannel:
        showProperties(CChannelData(static_cast<CChannelInfo*>(node)).GetStrProps());
        showNoGroup();
        break;
    case StateDevice:
        showProperties(CDeviceData(static_cast<CDeviceInfo*>(node)).GetStrProps());
        showNoGroup();
        break;
    case StateGroup:
        showProperties(CGroupData(static_cast<CGroupInfo*>(node)).GetStrProps());
        showGroup(node);
        break;
    default:
        return;
    }
    setEnabledToolbar(item->type());
}

void MainWindow::showProperties(const StrProps& rows)
{
    QTableWidget* table = ui->tableWidget;
    // Rows are created first so setItem has rows to fill. Each cell is selectable but not
    // editable.
    table->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < table->rowCount(); ++row) {
        const auto& [label, value] = rows[row];
        for (const auto& [column, text] : {std::pair(0, label), std::pair(1, value)}) {
            auto* cell = new QTableWidgetItem(QString::fromStdString(text));
            cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            table->setItem(row, column, cell);
        }
    }
    table->resizeColumnToContents(0);
}

void MainWindow::showGroup(CItem* group)
{
    // Both models get the key and the whole group map, and reset makes the views read them again.
    const QString key = groupKey(*group);
    modelVariable->setNameGroup(key);
    modelVariable->setMapItem(mapGroups);
    modelMonitoring->setNameGroup(key);
    modelMonitoring->setMapItem(mapGroups);
    ui->tableView->reset();
    ui->tableView->resizeColumnsToContents();
    ui->tableView_2->reset();
    ui->tabWidget->setTabEnabled(1, true);
    ui->tabWidget->setTabEnabled(2, true);
}

void MainWindow::showNoGroup()
{
    modelVariable->setNameGroup(QString());
    modelVariable->setMapItem({});
    modelMonitoring->setNameGroup(QString());
    modelMonitoring->setMapItem({});
    // Moves to tab 0 before tabs 1 and 2 are disabled, so the view never stays on a disabled tab.
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setTabEnabled(1, false);
    ui->tabWidget->setTabEnabled(2, false);
}

void MainWindow::CreateTreeItems(CItem* node, QTreeWidgetItem* parent)
{
    static const std::map<enItemType, std::pair<int, const char*>> kinds = {
        {ITEM_CHANNEL, {StateChannel, "channel.png"}},
        {ITEM_DEVICE, {StateDevice, "device.png"}},
        {ITEM_GROUP, {StateGroup, "group.png"}},
    };
    const auto kind = kinds.find(node->GetType());
    // A node of another kind gets no item, and neither does anything below it.
    if (kind == kinds.end())
        return;
    // The item's type is its State number, which fillPropertiesOf and the action table switch on.
    auto* item = new QTreeWidgetItem(parent, kind->second.first);
    item->setText(0, QString::fromStdString(node->GetName()));
    item->setIcon(0, Image(kind->second.second));
    mapTreeItems[item] = node;
    if (node->GetType() == ITEM_GROUP) {
        mapGroups[groupKey(*node)] = node;
        return; // tags are shown by the tag view only
    }
    for (const auto& [name, child] : *node)
        CreateTreeItems(child, item);
}

void MainWindow::clearTreeView()
{
    // The models let go of their node pointers before the items and the maps are cleared.
    showNoGroup();
    ui->treeWidget->clear();
    mapTreeItems.clear();
    mapGroups.clear();
}

QTreeWidgetItem* MainWindow::buildTreeItems()
{
    clearTreeView();
    auto* rootItem = new QTreeWidgetItem(ui->treeWidget, StateRoot);
    rootItem->setText(0, Texts::TreeRoot);
    rootItem->setIcon(0, Image("channels.png"));
    // The root item maps to `root` itself, so fillPropertiesOf can count its channels.
    mapTreeItems[rootItem] = root.get();
    for (const auto& [name, channel] : *root)
        CreateTreeItems(channel, rootItem);
    return rootItem;
}

void MainWindow::rebuildTreeView()
{
    QTreeWidgetItem* rootItem = buildTreeItems();
    // Selecting the root item runs the selection handler, which fills the root's properties.
    rootItem->setExpanded(true);
    ui->treeWidget->setCurrentItem(rootItem);
    setEnabledToolbar(StateRoot);
}

void MainWindow::rebuildGroupMap()
{
    mapGroups.clear();
    // Walks every node below `root` and keeps only the groups. The tree widget and mapTreeItems
    // are left as they are.
    root->AllChildren([this](CItem* node) {
        if (node->GetType() == ITEM_GROUP)
            mapGroups[groupKey(*node)] = node;
    });
    modelVariable->setMapItem(mapGroups);
    modelMonitoring->setMapItem(mapGroups);
}
