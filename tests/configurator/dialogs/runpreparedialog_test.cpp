/*
 * Tests the dialog that prepares a server start. Each init builds a fresh folder with a stored
 * plant.cfg holding start options, a certificate and a key file, a trust folder, a regular file
 * named not-a-folder and a FIFO. Tests start the dialog with Init on a configuration, certificate,
 * key and trust path, choose an authentication radio button and other widget values, then press OK
 * or Save. They check the warnings ScriptedPrompt recorded, whether the dialog stays visible,
 * startParameters, signalRunServer, the certificate copy into the trust folder and the file's
 * bytes, and reuse FileSizeLimit, MessageCapture and FreedBlocks for size limits, cut-short writes
 * and memory that held a password.
 */
#include "configurator_test.h"
#include "filled_configuration.h"
#include "freed_blocks.h"
#include "message_capture.h"
#include "read_file.h"
#include "runpreparedialog.h"
#include "scripted_prompt.h"

#include "configsections.h"
#include "configtext.h"
#include "sizewarning.h"
#include "support/file_limit.h"
#include "texts.h"
#include "widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <sys/stat.h>

// Lets SectionResult be a QTest data column in saveParametersResult_data.
Q_DECLARE_METATYPE(SectionResult)

// A folder with a stored configuration "plant.cfg", a certificate, a key and
// a trust folder; the dialog is started on them as the main window does.
class RunPrepareDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;

    // Gives the absolute path of a name inside the current test's folder.
    QString Path(const QString& name) const { return folder->filePath(name); }

    // QVERIFY returns from Write on failure; the QFile closes when it goes out of scope, so the
    // bytes are on disk before the test reads them.
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static void PressOk(RunPrepareDialog& dialog)
    {
        FindWidget<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
    }

    static void PressSave(RunPrepareDialog& dialog) { FindWidget<QPushButton>(dialog, "pushButton_save")->click(); }

    // The dialog is on the heap behind a unique_ptr, so a temporary such as *startedOn(...) lives
    // to the end of the full-expression and is destroyed only after the press.
    static std::unique_ptr<RunPrepareDialog> startedOn(const QString& config)
    {
        auto dialog = std::make_unique<RunPrepareDialog>();
        dialog->Init(config, "", "", "");
        return dialog;
    }

    static void Choose(RunPrepareDialog& dialog, const QString& authentication)
    {
        // The authentication texts in the data tables are object-name suffixes of the radio
        // buttons.
        FindWidget<QRadioButton>(dialog, qPrintable("radioButton_" + authentication))->setChecked(true);
    }

    // The start-options section of the file as the server reads it.
    static QString StoredPort(const QString& config)
    {
        // Gives "unreadable" when the file cannot be read, an empty text when there is no port
        // line, and otherwise the rest of the first port line.
        std::wstring text;
        if (ReadConfigText(config.toStdString(), text) != SectionResult::Ok)
            return "unreadable";
        const QString plain = QString::fromStdWString(text);
        const qsizetype at = plain.indexOf("\nport = ");
        // 8 is the length of "\nport = "; for "...\nport = 4901\nlog = ..." this gives "4901".
        return at < 0 ? QString() : plain.mid(at + 8).section('\n', 0, 0);
    }

    static QByteArray Bytes(const std::wstring& text)
    {
        // Takes the wide text's bytes as they lie in memory, sizeof(wchar_t) bytes per character.
        return QByteArray(reinterpret_cast<const char*>(text.data()), qsizetype(text.size() * sizeof(wchar_t)));
    }

    // A password as the configuration file's readers hold it: stored
    // (scrambled, UTF-8), decoded and unscrambled.
    static QByteArrayList PasswordForms(const std::string& password)
    {
        // Widens byte by byte, one wchar_t per byte, which gives the text itself only for a plain
        // ASCII password such as the one used.
        std::wstring wide(password.begin(), password.end());
        // The first two forms are the plain password as bytes and as wide memory; ScrambleText
        // changes wide in place, so the two forms appended after it are the scrambled UTF-8 and
        // the scrambled wide memory.
        QByteArrayList forms{QByteArray::fromStdString(password), Bytes(wide)};
        ScrambleText(wide);
        return forms << QByteArray::fromStdString(EncodeUtf8(wide)) << Bytes(wide);
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QCOMPARE(SaveStartOptions(Path("plant.cfg").toStdString(), StartOptions {"4840", "warning", "true", "", "", ""}),
                 SectionResult::Ok);
        Write(Path("server_cert.der"), "new certificate");
        Write(Path("server_key.pem"), "key");
        QVERIFY(QDir(folder->path()).mkdir("trust"));
        Write(Path("not-a-folder"), "x");
        // A FIFO gives the case of a configuration path that exists but is not a regular file.
        QCOMPARE(::mkfifo(qPrintable(Path("fifo.cfg")), 0600), 0);
    }

    void initShowsTheDefaultsAndTheRememberedPaths()
    {
        ScriptedPrompt prompt;
        RunPrepareDialog dialog;
        dialog.Init(Path("plant.cfg"), "", "", Path("trust"));
        QCOMPARE(FindWidget<QSpinBox>(dialog, "portBox")->value(), 4840);
        // The box shows the level's display text while startParameters hold its stored name
        // "warning".
        QCOMPARE(FindWidget<QComboBox>(dialog, "logLevelBox")->currentText(), QString("Предупреждения"));
        QVERIFY(FindWidget<QRadioButton>(dialog, "radioButton_anonimus")->isChecked());
        PressOk(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The configuration path comes first, followed by the stored start options; index 3 holds
        // the anonymous flag and the last entry the trust path.
        QCOMPARE(dialog.startParameters,
                 (QList<QString>{Path("plant.cfg"), "4840", "warning", "true", "", "", Path("trust")}));
        QCOMPARE(dialog.portText, QString("4840"));
    }

    void levelNamesFollowTheList()
    {
        // The stored names must come in this order; saveWritesAndOkCollectsAnew relies on it when
        // index 5 yields "debug".
        QCOMPARE(logLevelMap().values(),
                 (QList<QString>{"none", "fatal", "error", "warning", "info", "debug", "verbose"}));
    }

    // Certificate fields, authentication and trust folder -> accepted, the
    // warning, whether signalRunServer came and the certificate was copied.
    void okChecksTheCertificates_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("trust");
        QTest::addColumn<QString>("authentication");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("anonymous");
        QTest::addColumn<bool>("copied");
        const QString cert = "server_cert.der", key = "server_key.pem";
        QTest::newRow("certificate, key, trust folder") << cert << key << "trust" << "anonimus" << "" << "true" << true;
        QTest::newRow("certificate authentication, all given")
            << cert << key << "trust" << "authCertificate" << "" << "false" << true;
        QTest::newRow("login authentication, all given")
            << cert << key << "trust" << "authLoginPassword" << "" << "false" << true;
        // The server cannot start without them: no password would be safe.
        QTest::newRow("login authentication, no certificate")
            << "" << "" << "" << "authLoginPassword" << Texts::LoginPasswordNeedsCertificate << "" << false;
        QTest::newRow("login authentication, no key")
            << cert << "" << "trust" << "authLoginPassword" << Texts::LoginPasswordNeedsCertificate << "" << false;
        QTest::newRow("certificate alone, anonymous") << cert << "" << "" << "anonimus" << "" << "true" << false;
        QTest::newRow("certificate authentication, no key")
            << cert << "" << "trust" << "authCertificate" << Texts::CertificateAuthIncomplete << "" << false;
        QTest::newRow("no trust folder") << cert << key << "" << "anonimus" << Texts::TrustFolderEmpty << "" << false;
        QTest::newRow("trust folder is a file")
            << cert << key << "not-a-folder" << "anonimus" << Texts::TrustFolderNotFolder << "" << false;
        QTest::newRow("trust folder missing")
            << cert << key << "missing" << "anonimus" << Texts::TrustFolderNotFolder << "" << false;
        QTest::newRow("key file missing")
            << cert << "missing.pem" << "trust" << "anonimus" << Texts::CertificateFilesUnreadable << "" << false;
    }

    void okChecksTheCertificates()
    {
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(QString, trust);
        QFETCH(QString, authentication);
        QFETCH(QString, warning);
        QFETCH(QString, anonymous);
        QFETCH(bool, copied);
        // An empty name stays empty instead of becoming the folder's own path, so an empty field
        // reaches Init as empty.
        const auto pathOf = [this](const QString& name) { return name.isEmpty() ? name : Path(name); };
        ScriptedPrompt prompt;
        RunPrepareDialog dialog;
        QSignalSpy runServer(&dialog, &RunPrepareDialog::signalRunServer);
        dialog.Init(Path("plant.cfg"), pathOf(cert), pathOf(key), pathOf(trust));
        Choose(dialog, authentication);
        // Shown, so that isVisible can tell a refused OK from an accepted one.
        dialog.show();
        PressOk(dialog);

        // Any warning keeps the dialog open; without one it closes.
        QCOMPARE(prompt.textsOf("warn"), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(dialog.isVisible(), !warning.isEmpty());
        // The copy and signalRunServer come only with a key and trust folder; "certificate alone,
        // anonymous" is accepted with neither.
        QCOMPARE(QFile::exists(Path("trust/server_cert.der")), copied);
        QCOMPARE(runServer.size(), copied ? 1 : 0);
        if (copied)
            QCOMPARE(runServer.first(), (QList<QVariant>{Path("trust"), Path(cert), Path(key)}));
        if (warning.isEmpty())
            QCOMPARE(dialog.startParameters.value(3), anonymous);
    }

    // A renewed certificate of the same name replaces the trusted copy.
    void okReplacesAnOlderTrustedCertificate()
    {
        // An older file of the certificate's name already lies in the trust folder.
        Write(Path("trust/server_cert.der"), "old certificate");
        ScriptedPrompt prompt;
        RunPrepareDialog dialog;
        dialog.Init(Path("plant.cfg"), Path("server_cert.der"), Path("server_key.pem"), Path("trust"));
        PressOk(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(ReadWholeFile(Path("trust/server_cert.der")), QByteArray("new certificate"));
    }

    // Something that cannot be replaced stands at the copy's place.
    void aFailedCopyKeepsTheDialogOpen()
    {
        // A folder stands where the copy would go, so the copy cannot replace it.
        QVERIFY(QDir(Path("trust")).mkdir("server_cert.der"));
        ScriptedPrompt prompt;
        RunPrepareDialog dialog;
        QSignalSpy runServer(&dialog, &RunPrepareDialog::signalRunServer);
        dialog.Init(Path("plant.cfg"), Path("server_cert.der"), Path("server_key.pem"), Path("trust"));
        dialog.show();
        PressOk(dialog);
        QVERIFY(dialog.isVisible());
        QCOMPARE(runServer.size(), 0);
        const QStringList warnings = prompt.textsOf("warn");
        QCOMPARE(warnings.size(), 1);
        // Compared with the placeholder left empty, the warning starts the same and is longer, so
        // the reported reason filled it.
        QVERIFY(warnings[0].startsWith(QString(Texts::CertificateCopyFailed).arg("")));
        QVERIFY(warnings[0].size() > QString(Texts::CertificateCopyFailed).arg("").size());
    }

    // Configuration path or values that OK and Save refuse alike.
    void configurationChecks_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("trust");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("authentication");
        const QString cert = "server_cert.der", key = "server_key.pem";
        const QString unreadable = Texts::ConfigFileUnreadable;
        // Each row is made twice, once for OK and once for Save, with the press as a prefix to
        // keep the row names distinct.
        for (const QString press : {"ok", "save"}) {
            const QByteArray row = press.toUtf8() + ": ";
            // Only the empty path comes under TitleError; every other refusal comes under
            // TitleAttention.
            QTest::newRow(row + "empty path") << press << "" << "" << "" << "" << Texts::TitleError
                                              << Texts::ConfigPathEmpty << "anonimus";
            QTest::newRow(row + "a folder") << press << "trust" << "" << "" << "" << Texts::TitleAttention
                                            << unreadable.arg("это каталог") << "anonimus";
            QTest::newRow(row + "a FIFO") << press << "fifo.cfg" << "" << "" << "" << Texts::TitleAttention
                                          << unreadable.arg("это не обычный файл") << "anonimus";
            QTest::newRow(row + "nothing there") << press << "missing.cfg" << "" << "" << "" << Texts::TitleAttention
                                                 << Texts::ConfigFileNotFound << "anonimus";
            // A line feed in the trust path would add a line such as "port = 1" to the file; it is
            // refused like a trailing blank.
            QTest::newRow(row + "line feed in a path") << press << "plant.cfg" << "" << "" << "trust\nport = 1"
                                                       << Texts::TitleAttention << Texts::StartOptionRefused
                                                       << "anonimus";
            QTest::newRow(row + "blank after a path") << press << "plant.cfg" << "" << "" << "trust "
                                                      << Texts::TitleAttention << Texts::StartOptionRefused
                                                      << "anonimus";
            // Values the server refuses to start with.
            QTest::newRow(row + "login access without certificate and key")
                << press << "plant.cfg" << "" << "" << "trust" << Texts::TitleAttention
                << Texts::LoginPasswordNeedsCertificate << "authLoginPassword";
            QTest::newRow(row + "certificate access without certificate and key")
                << press << "plant.cfg" << "" << "" << "trust" << Texts::TitleAttention
                << Texts::CertificateAuthIncomplete << "authCertificate";
            QTest::newRow(row + "certificate access without trust folder")
                << press << "plant.cfg" << cert << key << "" << Texts::TitleAttention
                << Texts::CertificateAuthIncomplete << "authCertificate";
            QTest::newRow(row + "certificate file missing")
                << press << "plant.cfg" << "missing.der" << key << "trust" << Texts::TitleAttention
                << Texts::CertificateFilesUnreadable << "anonimus";
            QTest::newRow(row + "key file missing")
                << press << "plant.cfg" << cert << "missing.pem" << "trust" << Texts::TitleAttention
                << Texts::CertificateFilesUnreadable << "anonimus";
            QTest::newRow(row + "trust folder is a file")
                << press << "plant.cfg" << cert << key << "not-a-folder" << Texts::TitleAttention
                << Texts::TrustFolderNotFolder << "anonimus";
            QTest::newRow(row + "trust folder missing")
                << press << "plant.cfg" << cert << key << "missing" << Texts::TitleAttention
                << Texts::TrustFolderNotFolder << "anonimus";
        }
    }

    void configurationChecks()
    {
        QFETCH(QString, press);
        QFETCH(QString, config);
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(QString, trust);
        QFETCH(QString, title);
        QFETCH(QString, warning);
        QFETCH(QString, authentication);
        const auto pathOf = [this](const QString& name) { return name.isEmpty() ? name : Path(name); };
        // Taken before the press, so an unchanged file shows that no refusal wrote anything.
        const QByteArray before = ReadWholeFile(Path("plant.cfg"));
        ScriptedPrompt prompt;
        RunPrepareDialog dialog;
        dialog.Init(pathOf(config), pathOf(cert), pathOf(key), pathOf(trust));
        Choose(dialog, authentication);
        // The port is changed so that any write would show in the file.
        FindWidget<QSpinBox>(dialog, "portBox")->setValue(4900);
        dialog.show();
        press == "ok" ? PressOk(dialog) : PressSave(dialog);
        QVERIFY(dialog.isVisible());
        // Exactly one prompt: the first failing check is reported and nothing else is asked.
        QCOMPARE(prompt.calls.size(), 1);
        QCOMPARE(prompt.calls[0].title, title);
        QCOMPARE(prompt.calls[0].text, warning);
        QCOMPARE(ReadWholeFile(Path("plant.cfg")), before);
        QVERIFY(QFileInfo(Path("trust")).isDir());
        // The trust folder stays a folder and holds no copy: each refusal comes before any copy.
        QVERIFY(!QFile::exists(Path("trust/server_cert.der")));
    }

    // Save writes the options and leaves the dialog open; OK after a change
    // holds the values shown at that moment; Cancel keeps what Save wrote.
    void saveWritesAndOkCollectsAnew()
    {
        ScriptedPrompt prompt;
        RunPrepareDialog dialog;
        dialog.Init(Path("plant.cfg"), "", "", "");
        FindWidget<QSpinBox>(dialog, "portBox")->setValue(4901);
        dialog.show();
        PressSave(dialog);
        // Save informs and leaves the dialog open; the port 4901 reaches the file at once.
        QCOMPARE(prompt.textsOf("inform"), QStringList{Texts::StartOptionsSaved});
        QVERIFY(dialog.isVisible());
        QCOMPARE(StoredPort(Path("plant.cfg")), QString("4901"));

        FindWidget<QSpinBox>(dialog, "portBox")->setValue(4902);
        // Index 5 is "debug" in the order logLevelMap gives.
        FindWidget<QComboBox>(dialog, "logLevelBox")->setCurrentIndex(5);
        PressOk(dialog);
        QCOMPARE(dialog.startParameters,
                 (QList<QString>{Path("plant.cfg"), "4902", "debug", "true", "", "", ""}));
        QCOMPARE(dialog.portText, QString("4902"));
        // OK collects the values shown, 4902 and debug, without writing them: the file still holds
        // what Save wrote.
        QCOMPARE(StoredPort(Path("plant.cfg")), QString("4901"));
    }

    // A file the writer cannot take whole is reported and left as it was.
    void saveReportsAFileItCannotRewrite()
    {
        // Eleven bytes that the writer cannot take as a whole text; the length is given, so every
        // byte is written.
        const QByteArray broken("\xff\xfe not text", 11);
        Write(Path("plant.cfg"), broken);
        ScriptedPrompt prompt;
        RunPrepareDialog dialog;
        dialog.Init(Path("plant.cfg"), "", "", "");
        PressSave(dialog);
        QCOMPARE(prompt.textsOf("warn"), QStringList{Texts::StartOptionsSaveFailed});
        QCOMPARE(ReadWholeFile(Path("plant.cfg")), broken);
    }

    // (bytes over the limit) -> the start options put into a file near the
    // size limit are written up to the limit, which both programs then read;
    // one byte more is refused with both sizes and the file stays as it was.
    void saveUpToTheSizeLimit_data()
    {
        QTest::addColumn<std::size_t>("overLimit");
        QTest::newRow("the limit") << std::size_t(0);
        QTest::newRow("one byte more") << std::size_t(1);
    }

    void saveUpToTheSizeLimit()
    {
        QFETCH(std::size_t, overLimit);
        ScriptedPrompt prompt;
        // A save on a file with no filler measures how many bytes the file holds after a save.
        WriteFilledConfiguration(Path("plant.cfg"), 0);
        PressSave(*startedOn(Path("plant.cfg")));
        const std::size_t savedBytes = QFileInfo(Path("plant.cfg")).size();

        const std::size_t wanted = kMaxConfigFileBytes + overLimit;
        // The filler is sized so that the next save would bring the file to exactly the limit plus
        // overLimit bytes, as the size check at the limit confirms.
        WriteFilledConfiguration(Path("plant.cfg"), wanted - savedBytes);
        const QByteArray before = ReadWholeFile(Path("plant.cfg"));
        // Drops the measuring save's prompts, so only the second save is counted.
        prompt.calls.clear();
        MessageCapture capture;
        PressSave(*startedOn(Path("plant.cfg")));

        if (overLimit == 0) {
            QCOMPARE(prompt.textsOf("inform"), QStringList{Texts::StartOptionsSaved});
            QCOMPARE(QFileInfo(Path("plant.cfg")).size(), qint64(kMaxConfigFileBytes));
            QVERIFY(BothProgramsRead(Path("plant.cfg")));
            return;
        }
        // The expected warning is built from the size the file would have had.
        const QString warning = TooLargeWarning(wanted);
        QCOMPARE(prompt.textsOf("warn"), QStringList{warning});
        // The same warning also goes to Qt's message output exactly once, where MessageCapture
        // sees it.
        QCOMPARE(capture.containing(warning).size(), 1);
        QVERIFY(ReadWholeFile(Path("plant.cfg")) == before);
    }

    // A write cut short by the file-size limit, as on a full disk.
    void saveCutShortKeepsTheFile()
    {
        const QByteArray before = ReadWholeFile(Path("plant.cfg"));
        ScriptedPrompt prompt;
        auto dialog = startedOn(Path("plant.cfg"));
        FindWidget<QSpinBox>(*dialog, "portBox")->setValue(4901);
        {
            // The limit is half the current size, so the rewrite of the whole file cannot
            // complete.
            FileSizeLimit limit(before.size() / 2);
            QVERIFY(limit.Lowered());
            PressSave(*dialog);
        }
        QCOMPARE(prompt.textsOf("warn"), QStringList{Texts::StartOptionsSaveFailed});
        QCOMPARE(ReadWholeFile(Path("plant.cfg")), before);
        // A temporary beside plant.cfg would match this pattern; none may remain after the failed
        // save.
        QCOMPARE(QDir(folder->path()).entryList({"plant.cfg.*"}, QDir::Files), QStringList()); // no temporary left
    }

    void checkLeavesNoPasswordBehind_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("ok") << false;
        QTest::newRow("save") << true;
    }

    // The check reads the whole configuration file: the memory that held
    // its users' passwords goes back wiped.
    void checkLeavesNoPasswordBehind()
    {
        QFETCH(bool, save);
        // A distinctive password, so a match in freed memory cannot come from other data.
        const std::string password = "Wiped-Before-Release-7Q";
        QCOMPARE(AddUser(Path("plant.cfg").toStdString(), "alice", password), SectionResult::Ok);
        ScriptedPrompt prompt;
        RunPrepareDialog dialog;
        dialog.Init(Path("plant.cfg"), "", "", "");
        dialog.show();
        // Registered after Init and show, so only blocks freed during the press are searched, not
        // those from AddUser or from starting the dialog.
        FreedBlocks freed(PasswordForms(password));
        save ? PressSave(dialog) : PressOk(dialog);
        // None of the four forms of the password was left in a freed block.
        QVERIFY(!freed.heldText());
        QCOMPARE(prompt.textsOf("warn"), QStringList());
        // OK closes the dialog, while Save leaves it open.
        QCOMPARE(dialog.isVisible(), save);
    }

    void saveParametersResult_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("port");
        QTest::addColumn<SectionResult>("result");
        QTest::newRow("existing file") << "plant.cfg" << "4840" << SectionResult::Ok;
        QTest::newRow("new file") << "new.cfg" << "4840" << SectionResult::Ok;
        // A path below a regular file cannot be read, so the save stops with ReadFailed.
        QTest::newRow("below a regular file") << "not-a-folder/plant.cfg" << "4840" << SectionResult::ReadFailed;
        // A line feed in the port would add a line to the file, so the write is refused with
        // WriteFailed.
        QTest::newRow("line feed in a value") << "plant.cfg" << "4840\nlog = debug" << SectionResult::WriteFailed;
    }

    void saveParametersResult()
    {
        QFETCH(QString, config);
        QFETCH(QString, port);
        QFETCH(SectionResult, result);
        QCOMPARE(RunPrepareDialog::saveParametrsStartServer({Path(config), port, "info", "false", "", "", ""}),
                 result);
        // On success the port is stored; on failure plant.cfg still holds its 4840 and any other
        // path stays unreadable.
        QCOMPARE(StoredPort(Path(config)),
                 result == SectionResult::Ok ? port : QString(config == "plant.cfg" ? "4840" : "unreadable"));
    }
};

CONFIGURATOR_TEST_MAIN(RunPrepareDialogTest)
#include "runpreparedialog_test.moc"
