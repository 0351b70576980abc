// Adding, editing, deleting, copying and pasting items of the tree.

#include "mainwindow.h"

#include "busyresults.h"
#include "channeldata.h"
#include "channelsetupdialog.h"
#include "dataconversion.h"
#include "datagdata.h"
#include "devicedata.h"
#include "devicesetupdialog.h"
#include "groupdata.h"
#include "groupsetupdialog.h"
#include "itempayloads.h"
#include "liveedits.h"
#include "logging.h"
#include "progressbar.h"
#include "prompt.h"
#include "tablemodelmonitoring.h"
#include "tablemodelvariable.h"
#include "tagsetupdialog.h"
#include "texts.h"
#include "treerules.h"
#include "ui_mainwindow.h"
#include "warnandlog.h"

#include <QThread>

#include <algorithm>
#include <optional>
#include <set>

namespace {

// Steps after which a pasted copy stops advancing its settings.
constexpr int kMaxPasteAdvance = 65536 * 16;

// Messages for a failed add, indexed by item type, with a blank row 0. Tags have no duplicate text
// because they are added by attachTags without a duplicate check.
struct AddTexts {
    const char* attachFailed;
    const char* duplicate;
    const char* serverFailed;
};
constexpr AddTexts kAddTexts[] = {
    {"", "", ""},
    {Texts::AddChannelAttachFailed, Texts::AddChannelDuplicate, Texts::AddChannelServerFailed},
    {Texts::AddDeviceAttachFailed, Texts::AddDeviceDuplicate, Texts::AddDeviceServerFailed},
    {Texts::AddGroupAttachFailed, Texts::AddGroupDuplicate, Texts::AddGroupServerFailed},
    {Texts::AddTagAttachFailed, "", Texts::AddTagServerFailed},
};

struct EditTexts {
    const char* duplicate;
    const char* failed;
};
// Messages for a failed edit, indexed by item type like kAddTexts.
constexpr EditTexts kEditTexts[] = {
    {"", ""},
    {Texts::EditChannelDuplicate, Texts::EditChannelFailed},
    {Texts::EditDeviceDuplicate, Texts::EditDeviceFailed},
    {Texts::EditGroupDuplicate, Texts::EditGroupFailed},
    {"", Texts::EditTagFailed},
};

// Names used in the delete question, indexed by item type. on_delete_action_triggered never
// reaches it for root or tag nodes.
const char* const kDeleteWhat[] = {"", Texts::DeleteChannel, Texts::DeleteDevice, Texts::DeleteGroup};

QString KindDigit(enItemType kind)
{
    return QString::number(int(kind));
}

QList<QString> ToList(const std::vector<std::string>& fields)
{
    QList<QString> list;
    for (const std::string& field : fields)
        list << QString::fromStdString(field);
    return list;
}

std::vector<std::string> PayloadOf(const CItem& node)
{
    switch (node.GetType()) {
    case ITEM_CHANNEL:
        return ChannelPayload(static_cast<const CChannelInfo&>(node));
    case ITEM_DEVICE:
        return DevicePayload(static_cast<const CDeviceInfo&>(node));
    case ITEM_GROUP:
        return GroupPayload(static_cast<const CGroupInfo&>(node));
    case ITEM_TAG:
        return TagPayload(static_cast<const CDATagInfo&>(node));
    default:
        return {};
    }
}

// The addNode argument of a node under its parent.
QList<QString> AddNodeFields(const CItem& node)
{
    // The parent must be set. A node directly under the root is named by Texts::TreeRoot instead
    // of a full name.
    const CItem* parent = node.GetParent();
    const QString parentName = parent->GetType() == ITEM_ROOT ? QString(Texts::TreeRoot) : MainWindow::fullNameOf(*parent);
    // Builds the list {parent name, type number, payload fields...} sent to the server for one
    // node.
    return QList<QString>{parentName, KindDigit(node.GetType())} + ToList(PayloadOf(node));
}

std::unique_ptr<CItem> ScratchCopyOf(const CItem& node)
{
    // The copy gets the node's parent pointer without being appended to it, so the dialog sees its
    // siblings while the tree stays unchanged.
    std::unique_ptr<CItem> scratch(CItem::NewItem(node.GetType(), &node));
    scratch->SetParent(node.GetParent());
    return scratch;
}

// Makes a node of the tree take the settings and the name of its scratch copy.
bool Commit(CItem& node, const CItem& scratch)
{
    // Renames first and copies the settings only if that worked. A failed AssignSettings leaves
    // the new name in place.
    return node.Rename(scratch.GetName()) && node.AssignSettings(scratch);
}

// Sibling items in the order of their nodes' names, as a tree read from a
// file shows them.
void SortLikeTheTree(QTreeWidgetItem* parent)
{
    parent->sortChildren(0, Qt::AscendingOrder);
}

// Anything but a device, or a device that finds an address in the channel:
// its own or a free one.
bool FindsAddressIn(const CItem& node, const CItem& channel)
{
    const auto* device = dynamic_cast<const CDeviceInfo*>(&node);
    return !device || FreeDeviceAddress(channel, device->Addr);
}

// A device copy about to join the channel moves off an address taken there;
// false when every address is.
bool TakeFreeAddress(CItem& copy, const CItem& channel)
{
    auto* device = dynamic_cast<CDeviceInfo*>(&copy);
    if (!device)
        return true;
    // An address taken from FreeDeviceAddress replaces the copy's address. With none free, the
    // copy keeps its address and false is returned.
    const std::optional<std::uint8_t> address = FreeDeviceAddress(channel, device->Addr);
    if (address)
        device->Addr = *address;
    return address.has_value();
}

// Empties a pending argument list whatever way the command ends.
class ListEmptier {
public:
    // The info lists are filled by the dialog slots during exec. Clearing them in the destructor
    // keeps one command's fields out of the next, even on early returns.
    explicit ListEmptier(QList<QString>& list)
        : m_List(list)
    {
    }
    ~ListEmptier() { m_List.clear(); }

private:
    QList<QString>& m_List;
};

} // namespace

void MainWindow::connectEditCommands()
{
    connect(this, &MainWindow::signalTagAdd, this, &MainWindow::slotTagAdd);
    connect(ui->tableWidget, &QTableWidget::doubleClicked, this, &MainWindow::slotEditItemTableDoubleClick);
    connect(ui->tableView, &QTableView::doubleClicked, this, &MainWindow::slotEditTagTableDoubleClick);
    connect(tagEditAction, &QAction::triggered, this, &MainWindow::tag_edit_action_triggered);
    connect(tagDeleteAction, &QAction::triggered, this, &MainWindow::tag_delete_action_triggered);
    connect(tagCopyAction, &QAction::triggered, this, &MainWindow::tag_copy_action_triggered);
    connect(tagPasteAction, &QAction::triggered, this, &MainWindow::tag_paste_action_triggered);
}

void MainWindow::clearTableModels()
{
    modelVariable->setMapItem({});
    modelMonitoring->setMapItem({});
}

QString MainWindow::fullNameOf(const CItem& node)
{
    std::string name;
    node.GetFullName(name);
    return QString::fromStdString(name);
}

// Walks up from item itself to the first node of the given type, or returns null when none matches
// or item is null.
CItem* MainWindow::GetHostElement(CItem* item, enItemType type)
{
    while (item && item->GetType() != type)
        item = item->GetParent();
    return item;
}

QTreeWidgetItem* MainWindow::selectedTreeItem() const
{
    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Null when nothing is selected or the selected tree item has no node in mapTreeItems.
CItem* MainWindow::selectedNode() const
{
    QTreeWidgetItem* item = selectedTreeItem();
    auto found = mapTreeItems.find(item);
    return found == mapTreeItems.end() ? nullptr : found->second;
}

// Linear search over mapTreeItems; returns null when the node has no tree item.
QTreeWidgetItem* MainWindow::treeItemOf(const CItem* node) const
{
    for (const auto& [item, itemNode] : mapTreeItems)
        if (itemNode == node)
            return item;
    return nullptr;
}

// The setup dialogs send their fields here. They are appended after the parent name and type that
// the command already put in, and the dialog also decides flagModified.
void MainWindow::slotInfoChannel(QList<QString> info, bool flagSaveEnable)
{
    infoChannel << info;
    flagModified = flagSaveEnable;
}

void MainWindow::slotInfoDevice(QList<QString> info, bool flagSaveEnable)
{
    infoDevice << info;
    flagModified = flagSaveEnable;
}

void MainWindow::slotInfoGroup(QList<QString> info, bool flagSaveEnable)
{
    infoGroup << info;
    flagModified = flagSaveEnable;
}

void MainWindow::slotInfoTag(QList<QString> info, bool flagSaveEnable)
{
    infoTag << info;
    flagModified = flagSaveEnable;
}

void MainWindow::slotInfoCountTag(int count)
{
    countTags = count;
}

// Adding channels, devices and groups.

void MainWindow::on_add_channel_action_triggered()
{
    // Adding is possible only while the top-level item is the root.
    QTreeWidgetItem* rootItem = ui->treeWidget->topLevelItem(0);
    if (!rootItem || rootItem->type() != StateRoot)
        return;
    auto channel = std::make_unique<CChannelInfo>();
    channel->SetParent(root.get());
    channel->IncrementName(root.get());
    channel->Init();
    // The new channel's COM number is one past the last channel's, when that one is a COM channel
    // below kMaxComNo.
    if (!root->empty()) {
        const auto* last = static_cast<const CChannelInfo*>(std::prev(root->end())->second);
        auto* lastCom = dynamic_cast<const CPortIO_Data_COM*>(last->PortInfo.get());
        auto* com = dynamic_cast<CPortIO_Data_COM*>(channel->PortInfo.get());
        if (last->TypeChannel == CChannelInfo::CHANNEL_COM && lastCom && com && lastCom->ComNo < CPortIO_Data_COM::kMaxComNo)
            com->ComNo = lastCom->ComNo + 1;
    }
    // With every port number taken the number stays: the add then refuses the duplicate.
    AdvanceToFreeSettings(*channel, *root, CPortIO_Data_COM::kMaxComNo);
    ChannelSetupDialog dialog(channel.get());
    dialog.Init();
    connect(&dialog, &ChannelSetupDialog::signalInfoChannel, this, &MainWindow::slotInfoChannel);
    addNode(std::move(channel), rootItem, dialog, infoChannel);
}

void MainWindow::on_add_device_action_triggered()
{
    CItem* channel = GetHostElement(selectedNode(), ITEM_CHANNEL);
    QTreeWidgetItem* channelItem = treeItemOf(channel);
    if (!channel || !channelItem)
        return;
    // The new device starts at an address that is free in the channel; a full channel refuses the
    // add outright.
    const std::optional<std::uint8_t> address = NewDeviceAddress(*channel);
    if (!address) {
        prompt().warn(this, Texts::TitleAttention, Texts::AddDeviceNoFreeAddress);
        return;
    }
    auto device = std::make_unique<CDeviceInfo>();
    device->SetParent(channel);
    device->IncrementName(channel);
    device->Init();
    device->Addr = *address;
    DeviceSetupDialog dialog(device.get());
    dialog.Init();
    connect(&dialog, &DeviceSetupDialog::signalInfoDevice, this, &MainWindow::slotInfoDevice);
    addNode(std::move(device), channelItem, dialog, infoDevice);
}

void MainWindow::on_add_group_action_triggered()
{
    CItem* device = GetHostElement(selectedNode(), ITEM_DEVICE);
    QTreeWidgetItem* deviceItem = treeItemOf(device);
    if (!device || !deviceItem)
        return;
    auto group = std::make_unique<CGroupInfo>();
    group->SetParent(device);
    group->IncrementName(device);
    group->Init();
    GroupSetupDialog dialog(group.get());
    dialog.Init();
    connect(&dialog, &GroupSetupDialog::signalInfoGroup, this, &MainWindow::slotInfoGroup);
    addNode(std::move(group), deviceItem, dialog, infoGroup);
}

void MainWindow::addNode(std::unique_ptr<CItem> node, QTreeWidgetItem* parentItem, QDialog& dialog,
                         QList<QString>& info)
{
    // The list is cleared however addNode returns, so the dialog's fields never leak into the next
    // add.
    ListEmptier emptier(info);
    CItem* parent = node->GetParent();
    // The list starts as {parent name, type digit}; the dialog's signal appends the remaining
    // fields when it accepts.
    info << (parent == root.get() ? QString(Texts::TreeRoot) : fullNameOf(*parent)) << KindDigit(node->GetType());
    if (prompt().exec(dialog) != QDialog::Accepted)
        return;
    const AddTexts& texts = kAddTexts[node->GetType()];
    // A failed attach leaves the node in the unique_ptr, which frees it.
    if (!parent->AppendChild(node.get())) {
        warnAndLog(this, Texts::TitleAttention, texts.attachFailed);
        return;
    }
    // From here the parent owns the node, so every later failure removes it with DeleteChild.
    CItem* added = node.release();
    // Duplicates are checked only once the node is attached and can be compared with its siblings.
    if (DuplicatesSibling(*parent, *added)) {
        prompt().warn(this, Texts::TitleAttention, texts.duplicate);
        parent->DeleteChild(added);
        return;
    }
    // The server is asked only when live edits are usable. A refusal removes the node, so tree and
    // server stay alike.
    if (liveEdits().isUsable() && !liveEdits().addNode(info)) {
        warnAndLog(this, Texts::TitleAttention, texts.serverFailed);
        parent->DeleteChild(added);
        return;
    }
    showAddedNode(added, parentItem);
}

void MainWindow::showAddedNode(CItem* node, QTreeWidgetItem* parentItem)
{
    // Builds tree items for the node, re-sorts its siblings, refreshes the group map, and leaves
    // only the new item selected.
    CreateTreeItems(node, parentItem);
    SortLikeTheTree(parentItem);
    rebuildGroupMap();
    parentItem->setExpanded(true);
    ui->treeWidget->clearSelection();
    if (QTreeWidgetItem* item = treeItemOf(node))
        item->setSelected(true);
}

// Adding tags.

void MainWindow::on_add_tag_action_triggered()
{
    QTreeWidgetItem* item = selectedTreeItem();
    if (!item || item->type() != StateGroup)
        return;
    // at() cannot miss here, since only items in mapTreeItems carry the StateGroup type.
    CItem* group = mapTreeItems.at(item);
    auto tag = std::make_unique<CDATagInfo>();
    tag->SetParent(group);
    tag->IncrementName(group);
    tag->Init();
    ListEmptier emptier(infoTag);
    infoTag << fullNameOf(*group) << KindDigit(ITEM_TAG);
    // The count defaults to one and slotInfoCountTag may change it. std::max still guarantees at
    // least one tag when the dialog sends zero or less.
    countTags = 1;
    CDATagInfo* dialogTag = tag.get();
    // The dialog receives the address of the pointer, not the tag itself.
    TagSetupDialog dialog(&dialogTag, false);
    dialog.Init();
    connect(&dialog, &TagSetupDialog::signalInfoTag, this, &MainWindow::slotInfoTag);
    connect(&dialog, &TagSetupDialog::signalInfoCountTag, this, &MainWindow::slotInfoCountTag);
    if (prompt().exec(dialog) != QDialog::Accepted)
        return;
    runAddTags(group, std::move(tag), std::max(countTags, 1));
}

void MainWindow::runAddTags(CItem* group, std::unique_ptr<CDATagInfo> tag, int count)
{
    // The views let go of the group while the worker changes it.
    clearTableModels();
    // busy.exec() runs a local event loop until signalCloseProgressBar arrives. slotTagAdd emits
    // it once the worker's signalTagAdd reaches the GUI thread.
    ProgressBar busy;
    connect(this, &MainWindow::signalSetLabelProgressBar, &busy, &ProgressBar::slotSetLabelProgressBar);
    connect(this, &MainWindow::signalCloseProgressBar, &busy, &ProgressBar::slotCloseProgressBar);
    // Ownership passes to threadAddTags, which wraps the pointer in a unique_ptr again.
    CDATagInfo* first = tag.release();
    // The worker keeps the server side it started with, whatever the window
    // hands over meanwhile.
    LiveEdits* edits = &liveEdits();
    // Captured by reference, which stays valid because worker->wait() returns before this frame
    // ends.
    bool exchangeFailed = false;
    QThread* worker = QThread::create([this, group, first, count, edits, &exchangeFailed] {
        threadAddTags(group, first, count, *edits, exchangeFailed);
    });
    worker->start();
    emit signalSetLabelProgressBar(Texts::AddingTags);
    busy.exec();
    worker->wait();
    delete worker;
    // The server's polling may be off: the person is to know.
    if (exchangeFailed)
        warnAndLog(this, Texts::TitleAttention, Texts::EditChannelFailed);
}

// Runs on the worker thread. An exception becomes TagAttachFailed, so signalTagAdd always reaches
// the GUI thread and closes the busy dialog.
void MainWindow::threadAddTags(CItem* group, CDATagInfo* first, int count, LiveEdits& edits, bool& exchangeFailed)
{
    int result = BusyResult::Done;
    try {
        result = addTags(edits, group, std::unique_ptr<CDATagInfo>(first), count, exchangeFailed);
    } catch (const std::exception& error) {
        qCWarning(logWarning()) << "Adding tags failed:" << error.what();
        result = BusyResult::TagAttachFailed;
    }
    emit signalTagAdd(count, result);
}

int MainWindow::addTags(LiveEdits& edits, CItem* group, std::unique_ptr<CDATagInfo> tag, int count,
                        bool& exchangeFailed)
{
    // One pause of the server's polling for the whole batch.
    const bool live = edits.isUsable();
    // If polling cannot be paused no tag is added, and the result is still Done; only
    // exchangeFailed tells the caller.
    if (live && !edits.stopExchange()) {
        exchangeFailed = true;
        return BusyResult::Done;
    }
    // A null LiveEdits makes attachTags change only the local tree.
    const int result = attachTags(live ? &edits : nullptr, group, std::move(tag), count);
    // Polling goes on whatever the server answered to the tags.
    if (live && !edits.startExchange())
        exchangeFailed = true;
    return result;
}

// The first pass attaches the given tag. Each later pass copies the previous tag, gives it the
// next free name and calls MakeNextSettings. With count 3 this gives the tag, a copy of it, and a
// copy of that copy.
int MainWindow::attachTags(LiveEdits* live, CItem* group, std::unique_ptr<CDATagInfo> tag, int count)
{
    CDATagInfo* previous = nullptr;
    for (int added = 0; added < count; ++added) {
        if (previous) {
            tag = std::make_unique<CDATagInfo>(previous);
            tag->SetParent(group);
            tag->IncrementName(group);
            tag->MakeNextSettings();
        }
        // On a failed attach the unique_ptr frees this tag. Tags added in earlier passes stay in
        // the group.
        if (!group->AppendChild(tag.get())) {
            qCWarning(logWarning()).noquote() << Texts::AddTagAttachFailed;
            return BusyResult::TagAttachFailed;
        }
        previous = tag.release();
        if (live && !live->addNode(AddNodeFields(*previous))) {
            qCWarning(logWarning()).noquote() << Texts::AddTagServerFailed;
            // Only the refused tag is removed; earlier ones remain both in the group and on the
            // server.
            group->DeleteChild(previous);
            return BusyResult::TagServerFailed;
        }
    }
    return BusyResult::Done;
}

void MainWindow::slotTagAdd(int /*count*/, int res)
{
    // Runs on the GUI thread after the worker has finished changing the group, so the views can be
    // refilled safely.
    rebuildGroupMap();
    ui->tabWidget->setCurrentIndex(1);
    on_treeWidget_itemSelectionChanged();
    emit signalCloseProgressBar(res);
}

// Editing.

void MainWindow::slotEditItemTableDoubleClick()
{
    // Double clicks do nothing while monitoring, so settings cannot change under active
    // subscriptions.
    if (!flagMonitoring)
        on_edit_action_triggered();
}

void MainWindow::slotEditTagTableDoubleClick()
{
    if (!flagMonitoring)
        tag_edit_action_triggered();
}

void MainWindow::on_edit_action_triggered()
{
    QTreeWidgetItem* item = selectedTreeItem();
    CItem* node = selectedNode();
    if (!node)
        return;
    if (node->GetType() == ITEM_ROOT) {
        on_treeWidget_itemSelectionChanged();
        return;
    }
    // The dialog edits a scratch copy, which reaches the tree only through commitEdit.
    std::unique_ptr<CItem> scratch = ScratchCopyOf(*node);
    const std::optional<QList<QString>> fields = runEditDialog(*node, *scratch);
    if (fields && commitEdit(*node, *scratch, *fields)) {
        // The tree item takes the node's name only after a commit succeeds, and is then sorted
        // among its siblings.
        item->setText(0, QString::fromStdString(node->GetName()));
        SortLikeTheTree(item->parent());
        rebuildGroupMap();
    }
    on_treeWidget_itemSelectionChanged();
}

// Returns the fields the accepted dialog sent, or nullopt when it was cancelled or the node is not
// a channel, device or group.
std::optional<QList<QString>> MainWindow::runEditDialog(const CItem& node, CItem& scratch)
{
    QList<QString>* info = nullptr;
    std::unique_ptr<QDialog> dialog;
    switch (node.GetType()) {
    case ITEM_CHANNEL: {
        auto* channelDialog = new ChannelSetupDialog(static_cast<CChannelInfo*>(&scratch));
        channelDialog->Init();
        connect(channelDialog, &ChannelSetupDialog::signalInfoChannel, this, &MainWindow::slotInfoChannel);
        dialog.reset(channelDialog);
        info = &infoChannel;
        break;
    }
    case ITEM_DEVICE: {
        auto* deviceDialog = new DeviceSetupDialog(static_cast<CDeviceInfo*>(&scratch));
        deviceDialog->Init();
        connect(deviceDialog, &DeviceSetupDialog::signalInfoDevice, this, &MainWindow::slotInfoDevice);
        dialog.reset(deviceDialog);
        info = &infoDevice;
        break;
    }
    case ITEM_GROUP: {
        auto* groupDialog = new GroupSetupDialog(static_cast<CGroupInfo*>(&scratch));
        groupDialog->Init();
        connect(groupDialog, &GroupSetupDialog::signalInfoGroup, this, &MainWindow::slotInfoGroup);
        dialog.reset(groupDialog);
        info = &infoGroup;
        break;
    }
    default:
        return std::nullopt;
    }
    // The return value is copied from *info before the emptier's destructor clears the list.
    ListEmptier emptier(*info);
    *info << fullNameOf(node) << KindDigit(node.GetType());
    if (prompt().exec(*dialog) != QDialog::Accepted)
        return std::nullopt;
    return *info;
}

bool MainWindow::commitEdit(CItem& node, const CItem& scratch, const QList<QString>& fields)
{
    const EditTexts& texts = kEditTexts[node.GetType()];
    CItem* parent = node.GetParent();
    CItem* holder = parent->FindChildByName(scratch.GetName().c_str());
    // Two checks catch a duplicate: DuplicatesSibling with the node itself excluded, and another
    // child already holding the new name.
    if (DuplicatesSibling(*parent, scratch, &node) || (holder && holder != &node)) {
        prompt().warn(this, Texts::TitleAttention, texts.duplicate);
        return false;
    }
    if (liveEdits().isUsable()) {
        // PollingNotRestarted is warned about but still committed, since the server already holds
        // the edit.
        const EditSent sent = sendEdit(node.GetType(), fields);
        if (sent != EditSent::Done)
            warnAndLog(this, Texts::TitleAttention, texts.failed);
        // Once the server took the edit the node follows it, polling or not.
        if (sent == EditSent::Refused)
            return false;
    }
    return Commit(node, scratch);
}

// Only channel edits pause the server's polling around editNode; other kinds are sent directly.
MainWindow::EditSent MainWindow::sendEdit(enItemType kind, const QList<QString>& fields)
{
    if (kind != ITEM_CHANNEL)
        return liveEdits().editNode(fields) ? EditSent::Done : EditSent::Refused;
    if (!liveEdits().stopExchange())
        return EditSent::Refused;
    const bool edited = liveEdits().editNode(fields);
    // Polling goes on whatever the server answered to the edit.
    const bool restarted = liveEdits().startExchange();
    if (!edited)
        return EditSent::Refused;
    return restarted ? EditSent::Done : EditSent::PollingNotRestarted;
}

CDATagInfo* MainWindow::tagInRow(CItem* group, int row) const
{
    // The tag is looked up by the name in column 0 of the row. The result is null when no child of
    // that name exists or the child is not a tag.
    const QString name = modelVariable->data(modelVariable->index(row, 0)).toString();
    CItem* tag = group->FindChildByName(name.toStdString().c_str());
    return tag && tag->GetType() == ITEM_TAG ? static_cast<CDATagInfo*>(tag) : nullptr;
}

QList<int> MainWindow::selectedTagRows() const
{
    QList<int> rows;
    // Without a selection model there are no rows to report.
    if (!ui->tableView->selectionModel())
        return rows;
    for (const QModelIndex& index : ui->tableView->selectionModel()->selectedRows(0))
        rows << index.row();
    return rows;
}

CItem* MainWindow::selectedGroup() const
{
    QTreeWidgetItem* item = selectedTreeItem();
    // Null unless the selected tree item is a group.
    return item && item->type() == StateGroup ? mapTreeItems.at(item) : nullptr;
}

void MainWindow::tag_edit_action_triggered()
{
    CItem* group = selectedGroup();
    const QList<int> rows = selectedTagRows();
    if (!group || rows.isEmpty())
        return;
    // With several rows selected, only the first one is edited.
    CDATagInfo* tag = tagInRow(group, rows.first());
    if (!tag)
        return;
    std::unique_ptr<CItem> scratch = ScratchCopyOf(*tag);
    auto* scratchTag = static_cast<CDATagInfo*>(scratch.get());
    ListEmptier emptier(infoTag);
    infoTag << fullNameOf(*tag) << KindDigit(ITEM_TAG);
    TagSetupDialog dialog(&scratchTag, true);
    dialog.Init();
    connect(&dialog, &TagSetupDialog::signalInfoTag, this, &MainWindow::slotInfoTag);
    if (prompt().exec(dialog) != QDialog::Accepted)
        return;
    // A new name that another child of the group already holds is refused.
    CItem* holder = group->FindChildByName(scratch->GetName().c_str());
    if (holder && holder != tag) {
        prompt().warn(this, Texts::TitleAttention, Texts::EditTagFailed);
        return;
    }
    if (liveEdits().isUsable() && !liveEdits().editNode(infoTag)) {
        warnAndLog(this, Texts::TitleAttention, Texts::EditTagFailed);
        return;
    }
    // The models let go of the group before the tag changes, and rebuildGroupMap refills them.
    clearTableModels();
    if (!Commit(*tag, *scratch))
        prompt().warn(this, Texts::TitleAttention, Texts::EditTagFailed);
    rebuildGroupMap();
}

// Deleting.

bool MainWindow::confirmDeletion(const QString& question)
{
    return prompt().ask(this, Texts::DeleteTitle, Texts::DeleteQuestion, question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

void MainWindow::on_delete_action_triggered()
{
    if (flagMonitoring)
        return;
    // With the tag table focused, Delete removes tags instead of tree nodes.
    if (ui->tableView->hasFocus()) {
        tag_delete_action_triggered();
        return;
    }
    QTreeWidgetItem* item = selectedTreeItem();
    CItem* node = selectedNode();
    if (!node || node->GetType() == ITEM_ROOT || node->GetType() == ITEM_TAG)
        return;
    if (!confirmDeletion(QString(Texts::DeleteAsk).arg(kDeleteWhat[node->GetType()])))
        return;
    // The server is asked first; if it refuses, nothing local changes.
    if (!deletedOnServer(*node)) {
        warnAndLog(this, Texts::TitleAttention, Texts::DeleteFailed);
        return;
    }
    flagModified = true;
    // Pointers to the subtree leave the clipboard and maps before the tree item and then the node
    // itself are deleted.
    forgetSubtree(node);
    delete item;
    node->Delete();
    // The models hold the remaining groups again: only the deleted ones'
    // values go.
    rebuildGroupMap();
    modelMonitoring->cleanupOldGroups();
    on_treeWidget_itemSelectionChanged();
}

bool MainWindow::deletedOnServer(const CItem& node)
{
    if (!liveEdits().isUsable())
        return true;
    // A node the server does not know counts as deleted, with an info log. Any other outcome stops
    // the deletion.
    switch (liveEdits().deleteNode(fullNameOf(node))) {
    case LiveEdits::Deletion::Deleted:
        return true;
    case LiveEdits::Deletion::NotOnServer:
        qCInfo(logInfo()) << QString(Texts::DeletedLocallyOnly).arg(fullNameOf(node));
        return true;
    default:
        return false;
    }
}

void MainWindow::forgetSubtree(CItem* node)
{
    // Collects the node and all its descendants, then removes every reference to them from the
    // clipboard, tree map and group map.
    std::set<const CItem*> removed{node};
    node->AllChildren([&removed](CItem* child) { removed.insert(child); });
    auto isRemoved = [&removed](const CItem* entry) { return removed.count(entry) > 0; };
    clipboard.erase(std::remove_if(clipboard.begin(), clipboard.end(), isRemoved), clipboard.end());
    for (auto it = mapTreeItems.begin(); it != mapTreeItems.end();)
        it = isRemoved(it->second) ? mapTreeItems.erase(it) : std::next(it);
    // The models let go before the groups go.
    clearTableModels();
    for (auto it = mapGroups.begin(); it != mapGroups.end();)
        it = isRemoved(it.value()) ? mapGroups.erase(it) : std::next(it);
}

void MainWindow::tag_delete_action_triggered()
{
    if (flagMonitoring)
        return;
    CItem* group = selectedGroup();
    const QList<int> rows = selectedTagRows();
    if (!group || rows.isEmpty())
        return;
    if (!confirmDeletion(Texts::DeleteTagsAsk))
        return;
    // Tags go to the server one by one, and the first refusal stops the loop. Tags the server
    // already deleted are still removed locally.
    std::vector<CDATagInfo*> deleted;
    for (int row : rows) {
        CDATagInfo* tag = tagInRow(group, row);
        if (!tag)
            continue;
        if (!deletedOnServer(*tag)) {
            warnAndLog(this, Texts::TitleAttention, Texts::DeleteFailed);
            break;
        }
        deleted.push_back(tag);
    }
    if (deleted.empty())
        return;
    flagModified = true;
    clearTableModels();
    for (CDATagInfo* tag : deleted) {
        // A deleted tag must not stay in the clipboard, or a later paste would copy freed memory.
        clipboard.erase(std::remove(clipboard.begin(), clipboard.end(), tag), clipboard.end());
        tag->Delete();
    }
    rebuildGroupMap();
    if (modelVariable->rowCount() == 0)
        ui->treeWidget->setFocus();
    on_treeWidget_itemSelectionChanged();
}

// Copying and pasting.

void MainWindow::on_copy_action_triggered()
{
    if (flagMonitoring)
        return;
    // The clipboard holds just the selected node.
    if (CItem* node = selectedNode())
        clipboard = {node};
}

void MainWindow::tag_copy_action_triggered()
{
    CItem* group = selectedGroup();
    if (!group)
        return;
    // The clipboard is emptied even when no tag row is selected.
    clipboard.clear();
    const QList<int> rows = selectedTagRows();
    if (rows.isEmpty())
        return;
    if (CDATagInfo* tag = tagInRow(group, rows.first()))
        clipboard = {tag};
}

// Copies source under host and returns the attached copy, or null on any failure. A lone copy
// first tries AdvanceToFreeSettings. Where that fails, or several sources are pasted, the name
// gets the copy suffix unless it already has one. It is then incremented until no child of host
// uses it.
CItem* MainWindow::pasteCopy(const CItem& source, CItem& host, bool alone) const
{
    bool ok = true;
    std::unique_ptr<CItem> copy(source.Copy(ok));
    if (!copy || !ok)
        return nullptr;
    const bool needsSuffix = !alone || !AdvanceToFreeSettings(*copy, host, kMaxPasteAdvance);
    std::string name = copy->GetName();
    if (needsSuffix && name.find("_Copy") == std::string::npos)
        name = DataConversion::CopyName(name);
    while (host.FindChildByName(name.c_str()))
        name = DataConversion::IncrementName(name);
    // Devices also move to a free address. On any failure the unique_ptr frees the copy.
    if (!TakeFreeAddress(*copy, host) || !copy->Rename(name) || !host.AppendChild(copy.get()))
        return nullptr;
    return copy.release();
}

void MainWindow::on_paste_action_triggered()
{
    if (flagMonitoring || clipboard.empty())
        return;
    CItem* selected = selectedNode();
    if (!selected)
        return;
    // The host is the nearest node from the selection upwards whose type number is one less than
    // the copied item's, for example a device's channel.
    CItem* host = GetHostElement(selected, enItemType(clipboard.front()->GetType() - 1));
    QTreeWidgetItem* hostItem = treeItemOf(host);
    if (!host || !hostItem)
        return;
    // A device that would find no address in the host is refused before anything is copied.
    if (!FindsAddressIn(*clipboard.front(), *host)) {
        prompt().warn(this, Texts::TitleAttention, Texts::PasteDeviceNoFreeAddress);
        return;
    }
    // Pasting consumes the clipboard, so an immediate second paste does nothing.
    const std::vector<CItem*> sources = clipboard;
    clipboard.clear();
    for (const CItem* source : sources) {
        CItem* copy = pasteCopy(*source, *host, sources.size() == 1);
        if (!copy)
            continue;
        // A server refusal removes the local copy and stops the remaining sources.
        if (!sendPastedSubtree(*copy)) {
            warnAndLog(this, Texts::TitleAttention, kAddTexts[copy->GetType()].serverFailed);
            host->DeleteChild(copy);
            break;
        }
        flagModified = true;
        CreateTreeItems(copy, hostItem);
        SortLikeTheTree(hostItem);
    }
    rebuildGroupMap();
    hostItem->setExpanded(true);
}

// Sends the top node and then its subtree. If any child is refused, the top node is deleted on the
// server so no partial subtree stays there.
bool MainWindow::sendPastedSubtree(const CItem& top)
{
    if (!liveEdits().isUsable())
        return true;
    if (!liveEdits().addNode(AddNodeFields(top)))
        return false;
    if (!sendChildren(top)) {
        // The part that reached the server goes again.
        liveEdits().deleteNode(fullNameOf(top));
        return false;
    }
    return true;
}

// Depth first, each node before its children, so the server already knows every parent an addNode
// names.
bool MainWindow::sendChildren(const CItem& node)
{
    for (const auto& entry : node)
        if (!liveEdits().addNode(AddNodeFields(*entry.second)) || !sendChildren(*entry.second))
            return false;
    return true;
}

// Only tag entries of the clipboard are pasted into the selected group. Unlike
// on_paste_action_triggered, the clipboard is kept for further pastes.
void MainWindow::tag_paste_action_triggered()
{
    CItem* group = GetHostElement(selectedNode(), ITEM_GROUP);
    if (!group)
        return;
    clearTableModels();
    for (const CItem* source : clipboard) {
        if (source->GetType() != ITEM_TAG)
            continue;
        CItem* copy = pasteCopy(*source, *group, clipboard.size() == 1);
        if (!copy)
            continue;
        // A refused tag is removed locally and stops the remaining pastes.
        if (liveEdits().isUsable() && !liveEdits().addNode(AddNodeFields(*copy))) {
            warnAndLog(this, Texts::TitleAttention, Texts::AddTagServerFailed);
            group->DeleteChild(copy);
            break;
        }
        flagModified = true;
    }
    rebuildGroupMap();
    on_treeWidget_itemSelectionChanged();
}
