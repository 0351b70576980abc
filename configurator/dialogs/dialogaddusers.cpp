/*
 * Lists the logins stored in the configuration file at configPath and adds or deletes users by
 * rewriting that file. Each write is followed by redrawing the table, either from the text just
 * written or by reading the file again. The add path reads the file text once in refusal, checks
 * the new pair against it and appends to it. That text and the appended copy are both wiped after
 * use. The password column never holds a password.
 */
#include "dialogaddusers.h"
#include "ui_dialogaddusers.h"

#include "configsections.h"
#include "configtext.h"
#include "prompt.h"
#include "setupdialogs.h"
#include "sizewarning.h"
#include "stardelegate.h"
#include "texts.h"
#include "warnandlog.h"

#include <QHeaderView>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kColumnWidth = 130;

QTableWidgetItem* ReadOnlyItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

DialogAddUsers::DialogAddUsers(QString configPath, QWidget* parent)
    : QDialog(parent)
    , configPath(std::move(configPath))
    , ui(std::make_unique<Ui::DialogAddUsers>())
{
    ui->setupUi(this);
    ui->tableWidget_users->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableWidget_users->setSelectionMode(QAbstractItemView::SingleSelection);
    // Column 1 gets the delegate; the cells themselves are read-only, made by ReadOnlyItem.
    ui->tableWidget_users->setItemDelegateForColumn(1, new StarDelegate(ui->tableWidget_users));
    RelabelCancel(*ui->buttonBox);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &DialogAddUsers::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &DialogAddUsers::reject);
    // The table is filled once at construction; a failed read leaves it empty and shows a warning.
    readFileUsers();
}

DialogAddUsers::~DialogAddUsers() = default;

void DialogAddUsers::readFileUsers()
{
    std::vector<UserEntry> users;
    if (ReadUsers(configPath.toStdString(), users) != SectionResult::Ok) {
        prompt().warn(this, Texts::TitleAttention, Texts::UsersReadFailed);
        return;
    }
    fillTableUsers(users);
}

// Column 1 holds no password: the delegate masks every row alike.
void DialogAddUsers::fillTableUsers(const std::vector<UserEntry>& users)
{
    QTableWidget& table = *ui->tableWidget_users;
    // clearContents keeps the header labels, and the row count then gives exactly one row per
    // user.
    table.clearContents();
    table.setRowCount(static_cast<int>(users.size()));
    for (int row = 0; row < table.rowCount(); ++row) {
        table.setItem(row, 0, ReadOnlyItem(QString::fromStdString(users[row].login)));
        table.setItem(row, 1, ReadOnlyItem(QString("")));
    }
    table.setHorizontalHeaderLabels({"Логин", "Пароль"});
    table.verticalHeader()->hide();
    table.setColumnWidth(0, kColumnWidth);
    table.setColumnWidth(1, kColumnWidth);
    // The masked password column takes what width is left.
    table.horizontalHeader()->setStretchLastSection(true);
}

QString DialogAddUsers::refusal(const QString& password, std::wstring& text) const
{
    // Order of checks: empty login, a login or password form that is rejected, an unreadable file,
    // then an exact match against the stored logins.
    if (login.isEmpty())
        return Texts::UserLoginEmpty;
    if (!IsValidLogin(login.toStdString()) || !IsValidPassword(password.toStdString()))
        return Texts::UserFieldRefused;
    // text is filled here for the caller, which appends to it and wipes it afterwards.
    if (ReadConfigText(configPath.toStdString(), text) != SectionResult::Ok)
        return Texts::UsersReadFailed;
    const std::vector<UserEntry> users = UsersIn(text);
    const std::string wanted = login.toStdString();
    const bool taken = std::any_of(users.begin(), users.end(),
                                   [&](const UserEntry& user) { return user.login == wanted; });
    return taken ? Texts::UserExists : QString();
}

void DialogAddUsers::reportWrite(bool written)
{
    if (!written)
        prompt().warn(this, Texts::TitleAttention, Texts::ConfigurationWriteFailed);
    // The file is read again whether or not the write succeeded, so the table shows what is
    // actually stored.
    readFileUsers();
}

// The file is read once: the pair is checked against that text and
// appended to it.
void DialogAddUsers::on_pushButton_add_user_clicked()
{
    login = ui->lineEdit_login->text();
    const QString password = ui->lineEdit_password->text();
    std::wstring text;
    const QString refused = refusal(password, text);
    if (refused.isEmpty())
        writeAddedUser(text, password);
    else
        prompt().warn(this, Texts::TitleAttention, refused);
    // Wiped whichever branch ran, including when refusal returned before or after reading the
    // file.
    WipeSecret(text);
}

void DialogAddUsers::writeAddedUser(const std::wstring& text, const QString& password)
{
    std::wstring added = AppendUser(text, login.toStdString(), password.toStdString());
    std::size_t fileBytes = 0;
    const SectionResult result = WriteConfigText(configPath.toStdString(), added, &fileBytes);
    const bool written = result == SectionResult::Ok;
    // The password field is cleared only after a successful write, so a failed add can be retried
    // as typed.
    if (written)
        ui->lineEdit_password->clear();
    else if (result == SectionResult::TooLarge)
        warnAndLog(this, Texts::TitleAttention, TooLargeWarning(fileBytes));
    else
        prompt().warn(this, Texts::TitleAttention, Texts::ConfigurationWriteFailed);
    // The table shows the appended text only if it reached the file, otherwise the text as read.
    fillTableUsers(UsersIn(written ? added : text));
    WipeSecret(added);
}

void DialogAddUsers::on_pushButton_delete_user_clicked()
{
    const QTableWidgetItem* current = ui->tableWidget_users->currentItem();
    // With no current cell nothing is deleted; otherwise the login comes from column 0 of the
    // current cell's row.
    if (!current)
        return;
    const QTableWidgetItem* loginItem = ui->tableWidget_users->item(current->row(), 0);
    reportWrite(DeleteUser(configPath.toStdString(), loginItem->text().toStdString()) == SectionResult::Ok);
}

void DialogAddUsers::accept()
{
    // The typed login is kept in the member, and the password field is emptied before the dialog
    // closes.
    login = ui->lineEdit_login->text();
    ui->lineEdit_password->clear();
    QDialog::accept();
}
