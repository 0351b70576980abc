#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class CDeviceInfo;
namespace Ui {
class DeviceSetupDialog;
}

// Setup of one device. Works on the node it is given (the caller's scratch
// copy): nothing is written before OK, and OK is refused with a warning,
// the dialog staying open, unless the model accepts every value.
class DeviceSetupDialog : public QDialog {
    Q_OBJECT

public:
    explicit DeviceSetupDialog(CDeviceInfo* node, QWidget* parent = nullptr);
    ~DeviceSetupDialog() override;

    // Shows the node's settings; called once before exec().
    void Init();

public slots:
    void accept() override;

signals:
    void signalInfoDevice(QList<QString> info, bool flagSaveEnable);

private slots:
    void on_DeviceSetupDialog_accepted();

private:
    QString EnteredName() const;
    // Warning text for the values entered, empty when OK may proceed.
    QString Refusal() const;
    // Writes the values entered through the model's adapter; false at the
    // first value it refuses.
    bool WriteSettings(CDeviceInfo& device) const;

    std::unique_ptr<Ui::DeviceSetupDialog> ui;
    CDeviceInfo* m_Node;
    QString m_OldName;
};
