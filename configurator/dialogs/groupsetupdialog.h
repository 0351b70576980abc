#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class CGroupInfo;
namespace Ui {
class GroupSetupDialog;
}

// Setup of one group: name and polling period in its unit. Works on the
// node it is given (the caller's scratch copy): nothing is written before
// OK, and OK is refused with a warning, the dialog staying open, unless the
// model accepts every value.
class GroupSetupDialog : public QDialog {
    Q_OBJECT

public:
    explicit GroupSetupDialog(CGroupInfo* node, QWidget* parent = nullptr);
    ~GroupSetupDialog() override;

    // Shows the node's settings, the period limited to one day in the
    // stored unit; called once before exec().
    void Init();

public slots:
    void accept() override;

signals:
    void signalInfoGroup(QList<QString> info, bool flagSaveEnable);

private slots:
    // Limits the period to one day in the unit chosen, lowering it first
    // when it is above.
    void on_mu_UpdateRateBox_currentIndexChanged(int index);
    void on_GroupSetupDialog_accepted();

private:
    QString EnteredName() const;
    // Warning text for the values entered, empty when OK may proceed.
    QString Refusal() const;
    // Writes the values entered through the model's adapter; false at the
    // first value it refuses.
    bool WriteSettings(CGroupInfo& group) const;

    std::unique_ptr<Ui::GroupSetupDialog> ui;
    CGroupInfo* m_Node;
    QString m_OldName;
};
