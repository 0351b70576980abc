#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class CDATagInfo;

// Placeholder until the dialog is built: the setup dialog of a tag.
class TagSetupDialog : public QDialog {
    Q_OBJECT

public:
    TagSetupDialog(CDATagInfo** tag, bool edit, QWidget* parent = nullptr);

    void Init();

signals:
    void signalInfoCountTag(int count);
    void signalInfoTag(QList<QString> info, bool flagSaveEnable);

private:
    CDATagInfo* m_Tag;
};
