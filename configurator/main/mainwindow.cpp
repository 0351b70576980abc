#include "mainwindow.h"

#include "liveedits.h"
#include "tablemodelmonitoring.h"
#include "tablemodelvariable.h"
#include "texts.h"
#include "ui_mainwindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QTimer>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , root(std::make_unique<CTreeItemRoot>())
    , ui(std::make_unique<Ui_MainWindow>())
{
    ui->setupUi(this);

    modelVariable = new TableModelVariable(this);
    modelMonitoring = new TableModelMonitoring(this);
    ui->tableView->setModel(modelVariable);
    ui->tableView_2->setModel(modelMonitoring);

    timer = new QTimer(this);
    statusLabel = new QLabel(Texts::ServerNotRunning, this);
    ui->statusbar->addWidget(statusLabel);

    ui->splitter->setStretchFactor(0, 0);
    ui->splitter->setStretchFactor(1, 1);
    ui->treeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->tableView_2->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    auto* rootItem = new QTreeWidgetItem(ui->treeWidget, StateRoot);
    rootItem->setText(0, Texts::TreeRoot);
    rootItem->setIcon(0, QIcon(":/res/images/res/channels.png"));
    mapTreeItems[rootItem] = root.get();

    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setTabEnabled(1, false);
    ui->tabWidget->setTabEnabled(2, false);

    serverProcess = new QProcess(this);
    serverProcess->setReadChannel(QProcess::StandardOutput);
    setEnabledToolbar(StateRoot);
}

MainWindow::~MainWindow() = default;

void MainWindow::setLiveEdits(LiveEdits* edits)
{
    m_LiveEdits = edits;
}

LiveEdits& MainWindow::liveEdits() const
{
    static NoLiveEdits none;
    return m_LiveEdits ? *m_LiveEdits : none;
}

void MainWindow::setEnabledToolbar(int /*state*/)
{
}

void MainWindow::on_treeWidget_itemSelectionChanged()
{
}
