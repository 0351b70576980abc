#pragma once

#include "item.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class LiveEdits;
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
// editing, deleting, copying and pasting; mainwindow_service.cpp:
// certificates, users and help).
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

signals:
    void signalCloseProgressBar(int err);
    void signalSetLabelProgressBar(QString newLabel);
    void signalTagAdd(int count, int res);

    // Certificates, users and help.
public:
    // The certificate generator and the help file; empty: the ones beside
    // the program.
    void setServicePaths(const QString& generator, const QString& helpFile);

private slots:
    void on_create_certiifcates_triggered();
    void on_action_addUsers_triggered();
    void on_action_help_triggered();
    void slotCreateCertificates(QMap<QString, QString> mapSettingsCert);

private:
    void runCertificateGenerator();
    // The last certificate settings, passwords left out.
    QMap<QString, QString> certSettings;
    QString generatorProgram;
    QString helpFilePath;

private slots:
    void on_treeWidget_itemSelectionChanged();

private:
    LiveEdits& liveEdits() const;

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
