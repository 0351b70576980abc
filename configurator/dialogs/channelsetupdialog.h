#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class CChannelInfo;
namespace Ui {
class ChannelSetupDialog;
}

// Setup of one channel. Works on the node it is given (the caller's scratch
// copy): nothing is written before OK, and OK is refused with a warning,
// the dialog staying open, unless the model accepts every value.
class ChannelSetupDialog : public QDialog {
    Q_OBJECT

public:
    explicit ChannelSetupDialog(CChannelInfo* node, QWidget* parent = nullptr);
    ~ChannelSetupDialog() override;

    // Shows the node's settings; called once before exec().
    void Init();

public slots:
    void accept() override;

signals:
    void signalInfoChannel(QList<QString> info, bool flagSaveEnable);

private slots:
    // Shows the stored settings with default port settings of the new line
    // type; the node itself changes only on OK.
    void on_typeBox_currentIndexChanged(int index);
    void on_ChannelSetupDialog_accepted();

private:
    void ShowSettings(const CChannelInfo& channel);
    void ShowProtocols(const CChannelInfo& channel);
    void ShowSerialPort(const CChannelInfo& channel);
    void ShowTcpPort(const CChannelInfo& channel);
    QString EnteredName() const;
    bool IsSerial() const;
    // Warning text for the values entered, empty when OK may proceed.
    QString Refusal() const;
    // Writes the values entered through the model's adapters; false at the
    // first value they refuse.
    bool WriteSettings(CChannelInfo& channel) const;
    bool WriteSerialPort(CChannelInfo& channel) const;
    bool WriteTcpPort(CChannelInfo& channel) const;

    std::unique_ptr<Ui::ChannelSetupDialog> ui;
    CChannelInfo* m_Node;
    QString m_OldName;
};
