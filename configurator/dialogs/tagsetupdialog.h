#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class CDATagInfo;

namespace Ui {
class TagSetupDialog;
}

// Setup dialog of a tag: edits the scratch copy it is given and, on OK,
// writes it only when the model accepts every value; otherwise it warns and
// stays open. Adding tags also asks how many copies to make.
class TagSetupDialog : public QDialog {
    Q_OBJECT

public:
    // `edit`: an existing tag (the count is hidden and reads 1).
    TagSetupDialog(CDATagInfo** tag, bool edit, QWidget* parent = nullptr);
    ~TagSetupDialog() override;

    // Fills the widgets from the tag; call before exec().
    void Init();

public slots:
    void accept() override;

signals:
    void signalInfoCountTag(int count);
    void signalInfoTag(QList<QString> info, bool flagSaveEnable);

private slots:
    void on_regTypeBox_currentIndexChanged(int index);
    void on_valTypeBox_currentIndexChanged(int index);
    void on_writeBox_currentIndexChanged(int index);
    void on_writeGroupBox_currentIndexChanged(int index);
    void on_regsInSegmentBox_valueChanged(int length);
    void on_addrBox_valueChanged(int addr);
    void on_transformTypeBox_currentIndexChanged(int index);
    void on_emulTypeBox_currentIndexChanged(int index);

private:
    void InitSegment();
    void InitTransform();
    void InitEmulation();
    void UpdateTransformAvailability();
    void UpdateAddressRange();

    // Why the name cannot be given to the tag, empty when it can.
    // Writes the form into a tag through the model's checks; the label of the
    // first field the model refused, empty when every value was taken.
    QString WriteForm(CDATagInfo& tag) const;
    QString WriteRegister(CDATagInfo& tag) const;
    QString WriteAccess(CDATagInfo& tag) const;
    QString WriteTransform(CDATagInfo& tag) const;
    QString WriteEmulation(CDATagInfo& tag) const;
    QString EnteredName() const;

    std::unique_ptr<Ui::TagSetupDialog> ui;
    CDATagInfo* m_Tag;
    bool m_Edit;
    QString m_OldName;
};
