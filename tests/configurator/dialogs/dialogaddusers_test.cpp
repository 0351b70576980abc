#include "configurator_test.h"
#include "filled_configuration.h"
#include "message_capture.h"
#include "read_file.h"
#include "dialogaddusers.h"
#include "scripted_prompt.h"

#include "configsections.h"
#include "configtext.h"
#include "support/file_limit.h"
#include "texts.h"
#include "widgets.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts the opens of one file of a folder from its construction on. Closes
// are watched too: the kernel merges an event into an identical one unread
// before it, so back-to-back opens would count once.
class OpenCounter {
public:
    OpenCounter(const QString& folder, const QString& name)
        : m_Name(name.toUtf8())
        , m_Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(m_Fd, folder.toUtf8().constData(), IN_OPEN | IN_CLOSE_NOWRITE);
    }
    ~OpenCounter() { close(m_Fd); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    int count()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = read(m_Fd, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                m_Count += (event->mask & IN_OPEN) && event->len > 0 && m_Name == event->name;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return m_Count;
    }

private:
    QByteArray m_Name;
    int m_Fd;
    int m_Count = 0;
};

} // namespace

// A stored configuration holding start options and, where a test adds them,
// users; the dialog is opened on it as the main window does.
class DialogAddUsersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    QString config;

    static void Click(QDialog& dialog, const char* button) { FindWidget<QAbstractButton>(dialog, button)->click(); }

    static void Add(DialogAddUsers& dialog, const QString& login, const QString& password)
    {
        FindWidget<QLineEdit>(dialog, "lineEdit_login")->setText(login);
        FindWidget<QLineEdit>(dialog, "lineEdit_password")->setText(password);
        Click(dialog, "pushButton_add_user");
    }

    std::vector<UserEntry> Users() const
    {
        std::vector<UserEntry> users;
        [&] { QCOMPARE(ReadUsers(config.toStdString(), users), SectionResult::Ok); }();
        return users;
    }

    // The logins and the masked passwords as the table shows them.
    static QStringList Shown(DialogAddUsers& dialog)
    {
        auto* table = FindWidget<QTableWidget>(dialog, "tableWidget_users");
        QStringList rows;
        auto* masks = qobject_cast<QStyledItemDelegate*>(table->itemDelegateForColumn(1));
        [&] { QVERIFY(masks); }();
        for (int row = 0; row < table->rowCount(); ++row)
            rows << table->item(row, 0)->text() + " " + masks->displayText(table->item(row, 1)->data(Qt::DisplayRole), QLocale());
        return rows;
    }

    void WithUsers(const std::vector<UserEntry>& users)
    {
        for (const UserEntry& user : users)
            QCOMPARE(AddUser(config.toStdString(), user.login, user.password), SectionResult::Ok);
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        config = folder->filePath("plant.cfg");
        QCOMPARE(SaveStartOptions(config.toStdString(), StartOptions {"4840", "warning", "true", "", "", ""}),
                 SectionResult::Ok);
    }

    void aFileWithoutUsersShowsAnEmptyTable()
    {
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        QCOMPARE(Shown(dialog), QStringList());
        QVERIFY(prompt.calls.isEmpty());
    }

    // The password is written to the file, masked in the table and kept
    // neither in the table nor in the password field.
    void addWritesTheUserAndMasksThePassword()
    {
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        Add(dialog, "operator", "abc");
        Add(dialog, "Оператор2", "a much longer password");
        QCOMPARE(Shown(dialog), (QStringList{"operator ******", "Оператор2 ******"}));
        QCOMPARE(Users(), (std::vector<UserEntry>{{"operator", "abc"}, {"Оператор2", "a much longer password"}}));
        auto* table = FindWidget<QTableWidget>(dialog, "tableWidget_users");
        QVERIFY(!table->item(0, 1)->text().contains("abc"));
        QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
        QCOMPARE(FindWidget<QLineEdit>(dialog, "lineEdit_login")->text(), QString("Оператор2"));
        QCOMPARE(FindWidget<QLineEdit>(dialog, "lineEdit_password")->text(), QString());
        QVERIFY(prompt.calls.isEmpty());
    }

    // A login or password the users section cannot hold, and a login that
    // is there already: refused, the file unchanged.
    void refusedPairs_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty login") << "" << "secret" << Texts::UserLoginEmpty;
        QTest::newRow("semicolon in login") << "op;x" << "secret" << Texts::UserFieldRefused;
        QTest::newRow("semicolon in password") << "op" << "sec;ret" << Texts::UserFieldRefused;
        QTest::newRow("line feed in login") << "op\nx" << "secret" << Texts::UserFieldRefused;
        QTest::newRow("tab in password") << "op" << "sec\tret" << Texts::UserFieldRefused;
        QTest::newRow("blank before a login") << " first" << "secret" << Texts::UserFieldRefused;
        QTest::newRow("blank after a password") << "op" << "secret " << Texts::UserFieldRefused;
        QTest::newRow("login taken") << "admin" << "other" << Texts::UserExists;
    }

    void refusedPairs()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, warning);
        WithUsers({{"admin", "first"}});
        const QByteArray before = ReadWholeFile(config);
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        Add(dialog, login, password);
        QCOMPARE(prompt.textsOf("warn"), QStringList{warning});
        QCOMPARE(ReadWholeFile(config), before);
        QCOMPARE(Shown(dialog), QStringList{"admin ******"});
    }

    // The pair is checked against, appended to and shown from one reading.
    void anAddReadsTheFileOnce()
    {
        WithUsers({{"admin", "first"}});
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        OpenCounter opens(folder->path(), "plant.cfg");
        Add(dialog, "op", "secret");
        QCOMPARE(Shown(dialog), (QStringList{"admin ******", "op ******"}));
        QCOMPARE(opens.count(), 1);
    }

    void anEmptyPasswordIsAccepted()
    {
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        Add(dialog, "guest", "");
        QCOMPARE(Users(), (std::vector<UserEntry>{{"guest", ""}}));
        QCOMPARE(Shown(dialog), QStringList{"guest ******"});
        QVERIFY(prompt.calls.isEmpty());
    }

    void deleteRemovesTheSelectedLogin()
    {
        // "b" is also a's password: only the pair whose login matches goes.
        WithUsers({{"a", "b"}, {"b", "c"}, {"c", "d"}});
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        auto* table = FindWidget<QTableWidget>(dialog, "tableWidget_users");
        table->setCurrentCell(1, 1);
        Click(dialog, "pushButton_delete_user");
        QCOMPARE(Users(), (std::vector<UserEntry>{{"a", "b"}, {"c", "d"}}));
        QCOMPARE(Shown(dialog), (QStringList{"a ******", "c ******"}));
    }

    void deleteWithoutSelectionWritesNothing()
    {
        WithUsers({{"a", "b"}});
        const QByteArray before = ReadWholeFile(config);
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        Click(dialog, "pushButton_delete_user");
        QCOMPARE(ReadWholeFile(config), before);
    }

    void deletingTheOnlyUserLeavesAnEmptyValue()
    {
        WithUsers({{"a", "b"}});
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        FindWidget<QTableWidget>(dialog, "tableWidget_users")->setCurrentCell(0, 0);
        Click(dialog, "pushButton_delete_user");
        QCOMPARE(Shown(dialog), QStringList());
        std::wstring text;
        QCOMPARE(ReadConfigText(config.toStdString(), text), SectionResult::Ok);
        QVERIFY(QString::fromStdWString(text).endsWith("USERS\n\n[users]\nusers = "));
    }

    // (bytes over the limit) -> a user added to a file near the size limit
    // is written up to the limit, which both programs then read; one byte
    // more is refused with both sizes and the file stays as it was.
    void addUpToTheSizeLimit_data()
    {
        QTest::addColumn<std::size_t>("overLimit");
        QTest::newRow("the limit") << std::size_t(0);
        QTest::newRow("one byte more") << std::size_t(1);
    }

    void addUpToTheSizeLimit()
    {
        QFETCH(std::size_t, overLimit);
        ScriptedPrompt prompt;
        // The filler stays out of the users section, which the dialog reads
        // three times an add.
        WriteFilledConfiguration(config, 0, FillerSection::StartOptions);
        {
            DialogAddUsers probe(config);
            Add(probe, "operator", "secret");
        }
        const std::size_t addedBytes = QFileInfo(config).size();

        const std::size_t wanted = kMaxConfigFileBytes + overLimit;
        WriteFilledConfiguration(config, wanted - addedBytes, FillerSection::StartOptions);
        const QByteArray before = ReadWholeFile(config);
        DialogAddUsers dialog(config);
        MessageCapture capture;
        Add(dialog, "operator", "secret");

        if (overLimit == 0) {
            QVERIFY(prompt.calls.isEmpty());
            QCOMPARE(QFileInfo(config).size(), qint64(kMaxConfigFileBytes));
            QCOMPARE(Shown(dialog), QStringList{"operator ******"});
            QVERIFY(BothProgramsRead(config));
            return;
        }
        // The sizes as the person reads them: the file's rounded up to a
        // tenth of a MiB, digit groups parted by no-break spaces.
        const auto grouped = [](QString digits) { return digits.replace(' ', QChar(0x00A0)); };
        const QString warning = QString(Texts::ConfigurationTooLarge)
                                    .arg("64,1", grouped("67 108 865"), "64", grouped("67 108 864"));
        QCOMPARE(prompt.textsOf("warn"), QStringList{warning});
        QCOMPARE(capture.containing(warning).size(), 1);
        QVERIFY(ReadWholeFile(config) == before);
        QCOMPARE(Shown(dialog), QStringList());
    }

    // A write cut short by the file-size limit, as on a full disk.
    void addCutShortKeepsTheFile()
    {
        WithUsers({{"admin", "first"}});
        const QByteArray before = ReadWholeFile(config);
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        {
            FileSizeLimit limit(before.size() / 2);
            QVERIFY(limit.Lowered());
            Add(dialog, "operator", "secret");
        }
        QCOMPARE(prompt.textsOf("warn"), QStringList{Texts::ConfigurationWriteFailed});
        QCOMPARE(ReadWholeFile(config), before);
        QCOMPARE(QDir(folder->path()).entryList({"plant.cfg.*"}, QDir::Files), QStringList()); // no temporary left
        QCOMPARE(Shown(dialog), QStringList{"admin ******"});
    }

    void aFileThatCannotBeReadIsReported()
    {
        ScriptedPrompt prompt;
        DialogAddUsers dialog(folder->filePath("missing.cfg"));
        QCOMPARE(prompt.textsOf("warn"), QStringList{Texts::UsersReadFailed});
        Add(dialog, "op", "secret");
        QCOMPARE(prompt.textsOf("warn"), (QStringList{Texts::UsersReadFailed, Texts::UsersReadFailed}));
        QVERIFY(!QFile::exists(folder->filePath("missing.cfg")));
    }

    // OK and Cancel write nothing; OK keeps the login, not the password.
    void closingWritesNothing_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("OK") << int(QDialogButtonBox::Ok);
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel);
    }

    void closingWritesNothing()
    {
        QFETCH(int, button);
        ScriptedPrompt prompt;
        DialogAddUsers dialog(config);
        Add(dialog, "op", "secret");
        const QByteArray after = ReadWholeFile(config);
        FindWidget<QLineEdit>(dialog, "lineEdit_login")->setText("typed");
        FindWidget<QLineEdit>(dialog, "lineEdit_password")->setText("typed too");
        auto* buttons = FindWidget<QDialogButtonBox>(dialog, "buttonBox");
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QString(Texts::Cancel));
        buttons->button(QDialogButtonBox::StandardButton(button))->click();
        QCOMPARE(ReadWholeFile(config), after);
        QCOMPARE(dialog.result(), int(button == QDialogButtonBox::Ok ? QDialog::Accepted : QDialog::Rejected));
        if (button == QDialogButtonBox::Ok) {
            QCOMPARE(dialog.login, QString("typed"));
            QCOMPARE(FindWidget<QLineEdit>(dialog, "lineEdit_password")->text(), QString());
        }
    }
};

CONFIGURATOR_TEST_MAIN(DialogAddUsersTest)
#include "dialogaddusers_test.moc"
