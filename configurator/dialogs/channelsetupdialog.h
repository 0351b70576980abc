#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class CChannelInfo;

// Placeholder until the dialog is built: the setup dialog of one node.
class ChannelSetupDialog : public QDialog {
    Q_OBJECT

public:
    explicit ChannelSetupDialog(CChannelInfo* node, QWidget* parent = nullptr);

    void Init();

signals:
    void signalInfoChannel(QList<QString> info, bool flagSaveEnable);

private:
    CChannelInfo* m_Node;
};
