#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class CGroupInfo;

// Placeholder until the dialog is built: the setup dialog of one node.
class GroupSetupDialog : public QDialog {
    Q_OBJECT

public:
    explicit GroupSetupDialog(CGroupInfo* node, QWidget* parent = nullptr);

    void Init();

signals:
    void signalInfoGroup(QList<QString> info, bool flagSaveEnable);

private:
    CGroupInfo* m_Node;
};
