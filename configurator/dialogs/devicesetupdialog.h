#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class CDeviceInfo;

// Placeholder until the dialog is built: the setup dialog of one node.
class DeviceSetupDialog : public QDialog {
    Q_OBJECT

public:
    explicit DeviceSetupDialog(CDeviceInfo* node, QWidget* parent = nullptr);

    void Init();

signals:
    void signalInfoDevice(QList<QString> info, bool flagSaveEnable);

private:
    CDeviceInfo* m_Node;
};
