#pragma once

#include "configsections.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class DialogAddUsers;
}

// The users section of a configuration file: the logins in a table, every
// password masked. Add and Delete rewrite the file at once and show what it
// then holds; OK and Cancel write nothing. Passwords are read only to be
// written back by the model and are never kept in the dialog or its table.
class DialogAddUsers : public QDialog {
    Q_OBJECT

public:
    explicit DialogAddUsers(QString configPath, QWidget* parent = nullptr);
    ~DialogAddUsers() override;

    // The login field's text at the last Add or OK.
    QString login;

public slots:
    void accept() override;

private slots:
    void on_pushButton_add_user_clicked();
    void on_pushButton_delete_user_clicked();

private:
    // Fills the table from the file; warns and keeps the table when the file
    // cannot be read.
    void readFileUsers();
    void fillTableUsers(const std::vector<UserEntry>& users);
    // The warning for a pair the users section cannot hold, empty when none;
    // reads the file's plain text into text on the way.
    QString refusal(const QString& password, std::wstring& text) const;
    // Writes the file's plain text with the login's pair appended; the table
    // then shows what the file holds, the old text when it was not written.
    void writeAddedUser(const std::wstring& text, const QString& password);
    // Warns when the file was not written and shows what the file holds.
    void reportWrite(bool written);

    QString configPath;
    std::unique_ptr<Ui::DialogAddUsers> ui;
};
