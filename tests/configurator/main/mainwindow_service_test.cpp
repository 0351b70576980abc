/*
 * Tests the main window's certificate, users, help and about commands against stub shell programs
 * that record their arguments into files, and also against the project's own certificate
 * generator. Each test gets a fresh temporary folder from init(). Stub() writes a script into that
 * folder, setServicePaths points the window at it, and a ScriptedPrompt answers the dialogs queued
 * in `prompt.dialogs` and records every box in `prompt.calls`. The help tests replace PATH with
 * that folder alone, so cleanup() restores the PATH saved when the test object was built.
 */
#include "configurator_test.h"
#include "read_file.h"
#include "mainwindow.h"
#include "runpreparedialog.h"
#include "scripted_prompt.h"

#include "configsections.h"
#include "texts.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>

using Fields = QMap<QString, QString>;

// The certificate, users and help commands, with stub programs that record
// their arguments and the project's own certificate generator.
class MainWindowServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    // Read once, when the test object is built, so every help test that narrows PATH can be undone
    // by cleanup().
    QByteArray savedPath = qgetenv("PATH");

    // Name inside the current test's temporary folder; valid only after init() has made `folder`.
    QString Path(const QString& name) const { return folder->filePath(name); }

    // An executable shell script that writes its arguments one per line
    // into <name>.argv and then runs `tail`.
    QString Stub(const QString& name, const QString& tail) const
    {
        // The script records into '<program>.argv' beside itself, so ArgumentsOf(program) finds
        // the file by the same path.
        const QString program = Path(name);
        QFile file(program);
        // QVERIFY returns from the function it sits in, which must return void; the lambda lets it
        // report a failed open inside a function that returns a QString.
        [&] { QVERIFY(file.open(QIODevice::WriteOnly)); }();
        // Each argument is printed on its own line, so one argument with spaces, quotes or
        // semicolons stays one entry when ArgumentsOf splits on '\n'.
        file.write(QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.argv'\n%2\n")
                       .arg(program, tail)
                       .toUtf8());
        // Without the owner-execute bit the window could not start the script, and every row would
        // report a failure.
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return program;
    }

    // Reads back what a stub recorded, one argument per line, with empty lines dropped.
    QStringList ArgumentsOf(const QString& stub) const
    {
        QFile file(stub + ".argv");
        // No .argv file means the stub never started; the "not run" entry lets a test tell that
        // apart from a run with no arguments.
        if (!file.open(QIODevice::ReadOnly))
            return {"not run"};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Finds the window's QAction by object name and fires it, so a command runs the same way as
    // from the menu.
    static void Trigger(MainWindow& window, const char* action)
    {
        auto* command = window.findChild<QAction*>(action);
        // The action name is the failure message; the lambda keeps QVERIFY2's return inside a void
        // scope.
        [&] { QVERIFY2(command, action); }();
        command->trigger();
    }

    // Fills the certificate dialog (line edits and text edits by name, the
    // password box by "checkBox_usePassword" = "1") and presses OK; `after`
    // runs once the dialog has answered.
    static ScriptedPrompt::DialogScript CertificateDialog(const Fields& fields,
                                                          std::function<void()> after = [] {})
    {
        // Each key is matched by object name against line edits first, then text edits, then check
        // boxes; a key that names no such widget is ignored.
        return [fields, after](QDialog& dialog) {
            for (auto field = fields.begin(); field != fields.end(); ++field) {
                if (auto* line = dialog.findChild<QLineEdit*>(field.key()))
                    line->setText(field.value());
                else if (auto* text = dialog.findChild<QTextEdit*>(field.key()))
                    text->setPlainText(field.value());
                else if (auto* box = dialog.findChild<QCheckBox*>(field.key()))
                    box->setChecked(field.value() == "1");
            }
            // A click on OK may be refused (see cancelledDialogRunsNothing), so the dialog's own
            // result is returned instead of an assumed acceptance.
            dialog.findChild<QPushButton*>("pushButton_ok")->click();
            // Runs after the dialog's checks have passed but before the window acts on the answer,
            // which lets a test change the disk in between.
            after();
            return dialog.result();
        };
    }

    // The smallest set of fields the dialog accepts: an organization, one IP address and both
    // output folders.
    Fields ValidFields(const QString& certFolder, const QString& keyFolder) const
    {
        return {{"lineEdit_organization_name", "Plant"},
                {"textEdit_ip_adresses", "127.0.0.1"},
                {"lineEdit_outputCatalogCert", certFolder},
                {"lineEdit_outputCatalogKey", keyFolder}};
    }

    // Help viewers run as QProcess children of the application object; the wait lets a viewer end,
    // and its box appear, before checks run.
    static void WaitForViewers()
    {
        // Polls for up to 10000 ms and fails the test if a process is still alive by then.
        QTRY_VERIFY_WITH_TIMEOUT(QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(), 10000);
    }

private slots:
    // A fresh folder per test, so stubs, .argv files and generated files never leak from one test
    // to the next.
    void init() { folder = std::make_unique<QTemporaryDir>(); }

    // Help tests set PATH to the temporary folder alone; restoring it here keeps later tests from
    // losing the system's programs.
    void cleanup() { qputenv("PATH", savedPath); }

    // Every value reaches the generator as one argument, as typed: no shell
    // splits it or runs what it holds, no "%N" is filled in, and the
    // passwords are not passed.
    void generatorTakesEachValueAsOneArgument()
    {
        // "exit 0" makes the stub succeed, so only the argument list is under test.
        const QString generator = Stub("generator", "exit 0");
        ScriptedPrompt prompt;
        MainWindow window;
        window.setServicePaths(generator, QString());
        Fields fields = ValidFields(folder->path(), folder->path());
        // insert() overrides the organization from ValidFields, so "-O=a%5 b" shows a "%5" that
        // was never filled in by QString::arg.
        fields.insert({{"lineEdit_common_name", "x; touch " + Path("semicolon")},
                       {"lineEdit_organization_name", "a%5 b"},
                       {"lineEdit_organization_unit", "$(touch " + Path("substituted") + ")"},
                       {"lineEdit_locality_name", "Область 'A'"},
                       {"lineEdit_city_name", "Town"},
                       {"textEdit_domains", "plant.local, other"},
                       {"checkBox_usePassword", "1"},
                       {"lineEdit_password", "Secret1"},
                       {"lineEdit_passwordRepeat", "Secret1"}});
        // The only queued answer: the certificate dialog, filled and confirmed.
        prompt.dialogs << CertificateDialog(fields);
        Trigger(window, "create_certiifcates");

        // Fields not set here, such as country, key size, algorithm and validity, come from the
        // dialog's defaults; the password fields yield no argument.
        QCOMPARE(ArgumentsOf(generator),
                 (QStringList{"-CN=x; touch " + Path("semicolon"), "-O=a%5 b", "-OU=$(touch " + Path("substituted") + ")",
                              "-ST=Область 'A'", "-L=Town", "-C=RU", "-DNS=plant.local, other", "-IP=127.0.0.1",
                              "-size=2048", "-alg=Sha256", "-val=1825", "-der=" + folder->path(),
                              "-pem=" + folder->path()}));
        // Neither file exists, so no shell read the ';' or the '$(...)' in the values.
        QVERIFY(!QFile::exists(Path("semicolon")));
        QVERIFY(!QFile::exists(Path("substituted")));
        // The password box was ticked: the box says the key has none.
        QCOMPARE(prompt.textsOf("inform"),
                 QStringList{QString(Texts::CertificatesCreated) + "\n" + Texts::CertificateKeyUnencrypted});
    }

    // How the generator ends -> the box shown.
    void generatorStatus_data()
    {
        // tail is the stub's shell body; an empty tail means no stub is written at all.
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        const QString failed = Texts::CertificatesFailed;
        // A clean exit gives an "inform" box with the plain success text.
        QTest::newRow("exit 0") << "exit 0" << "inform" << Texts::CertificatesCreated;
        QTest::newRow("exit 3") << "exit 3" << "warn" << failed.arg(3);
        // Whatever the generator wrote to stderr follows the failure text on a new line.
        QTest::newRow("exit 1 with a reason")
            << "echo 'Bad IP address: 1.2.3' >&2; exit 1" << "warn" << failed.arg(1) + "\nBad IP address: 1.2.3";
        // The script kills itself; the reported status is 139, the shell convention of 128 plus
        // SIGSEGV's signal number 11.
        QTest::newRow("killed by SIGSEGV") << "kill -SEGV $$" << "warn" << failed.arg(139);
        // The path points at a file that was never created, and the failure is reported as status
        // 127.
        QTest::newRow("no such program") << "" << "warn" << failed.arg(127);
    }

    void generatorStatus()
    {
        QFETCH(QString, tail);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        ScriptedPrompt prompt;
        MainWindow window;
        // With an empty tail the window gets Path("missing"), which no stub ever creates.
        window.setServicePaths(tail.isEmpty() ? Path("missing") : Stub("generator", tail), QString());
        prompt.dialogs << CertificateDialog(ValidFields(folder->path(), folder->path()));
        Trigger(window, "create_certiifcates");
        // calls[0] is the certificate dialog itself; calls[1] is the box that reports the
        // generator's end.
        QCOMPARE(prompt.calls.size(), 2);
        QCOMPARE(prompt.calls[1].kind, kind);
        // The title follows the kind: warnings carry the error title and information boxes the
        // success title.
        QCOMPARE(prompt.calls[1].title, QString(kind == "warn" ? Texts::TitleError : Texts::TitleSuccess));
        QCOMPARE(prompt.calls[1].text, text);
    }

    void cancelledDialogRunsNothing()
    {
        const QString generator = Stub("generator", "exit 0");
        ScriptedPrompt prompt;
        MainWindow window;
        window.setServicePaths(generator, QString());
        // Empty fields make the dialog refuse OK, so only Cancel closes it and the result is a
        // rejection.
        prompt.dialogs << [](QDialog& dialog) {
            dialog.findChild<QPushButton*>("pushButton_ok")->click(); // refused: no organization
            dialog.findChild<QPushButton*>("pushButton_cancel")->click();
            return dialog.result();
        };
        Trigger(window, "create_certiifcates");
        // The stub left no .argv file, so the rejected dialog never started the generator.
        QCOMPARE(ArgumentsOf(generator), QStringList{"not run"});
    }

    // The project's generator with the dialog's defaults: its files pass the
    // start dialog, which puts the certificate into the trust folder.
    void realGeneratorMakesFilesTheStartDialogTakes()
    {
        // The generator writes into folders that must already exist; "trust" is where the start
        // dialog later copies the certificate.
        for (const char* name : {"certs", "keys", "trust"})
            QVERIFY(QDir(folder->path()).mkdir(name));
        ScriptedPrompt prompt;
        MainWindow window;
        // GENERATOR_PROGRAM is a path given to the build; here the real program runs instead of a
        // stub.
        window.setServicePaths(GENERATOR_PROGRAM, QString());
        prompt.dialogs << CertificateDialog(ValidFields(Path("certs"), Path("keys")));
        Trigger(window, "create_certiifcates");
        QCOMPARE(prompt.textsOf("inform"), QStringList{Texts::CertificatesCreated});
        const QString certificate = Path("certs/server_cert.der"), key = Path("keys/server_key.pem");
        // Only the certificate's first byte is checked, which tells binary DER apart from a PEM
        // text file.
        QCOMPARE(ReadWholeFile(certificate).left(1), QByteArray("\x30"));
        QVERIFY(ReadWholeFile(key).startsWith("-----BEGIN"));
        // The key must not be readable by group or others: both bits masked out leave an empty
        // permission set.
        QCOMPARE(QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        const QString config = Path("plant.cfg");
        // A saved start configuration is needed before RunPrepareDialog can be initialised on it.
        QCOMPARE(SaveStartOptions(config.toStdString(), StartOptions {"4840", "warning", "false", "", "", ""}),
                 SectionResult::Ok);
        RunPrepareDialog start;
        start.Init(config, certificate, key, Path("trust"));
        // accept() runs the start dialog's checks on the generated pair; if they refuse, the
        // result stays rejected and the copy is not made.
        start.accept();
        QCOMPARE(start.result(), int(QDialog::Accepted));
        // Byte-for-byte equal content shows the dialog copied the certificate into the trust
        // folder unchanged.
        QCOMPARE(ReadWholeFile(Path("trust/server_cert.der")), ReadWholeFile(certificate));
    }

    // The key folder disappears between the dialog's check and the run.
    void failingGeneratorIsReported()
    {
        for (const char* name : {"certs", "keys"})
            QVERIFY(QDir(folder->path()).mkdir(name));
        ScriptedPrompt prompt;
        MainWindow window;
        window.setServicePaths(GENERATOR_PROGRAM, QString());
        const QString keys = Path("keys");
        // The lambda runs after OK was accepted, so the folder check has already passed when the
        // key folder is deleted.
        prompt.dialogs << CertificateDialog(ValidFields(Path("certs"), keys), [keys] { QDir(keys).removeRecursively(); });
        Trigger(window, "create_certiifcates");
        const QStringList warnings = prompt.textsOf("warn");
        QCOMPARE(warnings.size(), 1);
        // The generator fails with status 2; the first two lines must equal the failure text for
        // that status.
        QCOMPARE(warnings[0].section('\n', 0, 1), QString(Texts::CertificatesFailed).arg(2));
        // The remaining lines carry the generator's reason, which must name the vanished key
        // folder; the full warning is printed on failure.
        QVERIFY2(warnings[0].section('\n', 2).contains(keys), qPrintable(warnings[0]));
        // A failed run must not leave a certificate behind.
        QVERIFY(!QFile::exists(Path("certs/server_cert.der")));
    }

    void usersNeedAnOpenConfiguration()
    {
        ScriptedPrompt prompt;
        MainWindow window;
        // No configuration was opened, so the users command has nothing to act on.
        Trigger(window, "action_addUsers");
        // Exactly one box and no dialog: the command stops before opening anything.
        QCOMPARE(prompt.calls.size(), 1);
        QCOMPARE(prompt.calls[0].kind, QString("warn"));
        QCOMPARE(prompt.calls[0].title, QString(Texts::TitleAttention));
        QCOMPARE(prompt.calls[0].text, QString(Texts::NoConfigurationOpen));
    }

    // The viewer found on PATH gets the help file's full path; how it ends
    // decides the box (none for 0, 127 for no viewer).
    void helpViewer_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QStringList>("warnings");
        // A viewer that exits 0 causes no box at all.
        QTest::newRow("viewer closed") << "exit 0" << QStringList();
        QTest::newRow("viewer failed") << "exit 2" << QStringList{QString(Texts::HelpFailed).arg(2)};
        // Status 127 adds a second line naming the viewer program, which is filled into both
        // placeholders.
        QTest::newRow("no viewer") << "" << QStringList{QString(Texts::HelpFailed).arg(127) + "\n"
                                                        + QString(Texts::HelpViewerMissing).arg("kchmviewer", "kchmviewer")};
    }

    void helpViewer()
    {
        QFETCH(QString, tail);
        QFETCH(QStringList, warnings);
        const QString helpFile = Path("help.chm");
        // An empty file is enough: the window only needs the help file to exist.
        QFile(helpFile).open(QIODevice::WriteOnly);
        // In the "no viewer" row no stub is written, so nothing named kchmviewer is on PATH.
        const QString viewer = tail.isEmpty() ? QString() : Stub("kchmviewer", tail);
        // PATH holds only the temporary folder, so a system viewer can never be found instead of
        // the stub.
        qputenv("PATH", folder->path().toUtf8());
        ScriptedPrompt prompt;
        MainWindow window;
        window.setServicePaths(QString(), helpFile);
        Trigger(window, "action_help");
        WaitForViewers();
        QCOMPARE(prompt.textsOf("warn"), warnings);
        // The argument list is checked only when a stub exists to record it.
        if (!viewer.isEmpty())
            QCOMPARE(ArgumentsOf(viewer), QStringList{helpFile});
    }

    void missingHelpFileStartsNoViewer()
    {
        const QString viewer = Stub("kchmviewer", "exit 0");
        qputenv("PATH", folder->path().toUtf8());
        ScriptedPrompt prompt;
        MainWindow window;
        // The help file path points at nothing, so the window must report it before starting any
        // viewer.
        window.setServicePaths(QString(), Path("missing.chm"));
        Trigger(window, "action_help");
        WaitForViewers();
        // The missing path is part of the warning text.
        QCOMPARE(prompt.textsOf("warn"), QStringList{QString(Texts::HelpFileMissing).arg(Path("missing.chm"))});
        QCOMPARE(ArgumentsOf(viewer), QStringList{"not run"});
    }

    // A viewer still open when the window goes reports nothing.
    void closingTheWindowLeavesTheViewerSilent()
    {
        const QString helpFile = Path("help.chm");
        QFile(helpFile).open(QIODevice::WriteOnly);
        // /bin/sleep is given in full because PATH will hold only the temporary folder; the viewer
        // outlives the window and then fails with status 5.
        Stub("kchmviewer", "/bin/sleep 0.3; exit 5");
        qputenv("PATH", folder->path().toUtf8());
        ScriptedPrompt prompt;
        {
            // The inner block destroys the window while the viewer is still sleeping.
            MainWindow window;
            window.setServicePaths(QString(), helpFile);
            Trigger(window, "action_help");
        }
        WaitForViewers();
        // Even the viewer's failing status produced no box, because no window was left to report
        // it.
        QVERIFY(prompt.calls.isEmpty());
    }

    // The menu's own action opens the box, without a parent, and its Close
    // ends it.
    void aboutActionShowsTheAboutBox()
    {
        ScriptedPrompt prompt;
        MainWindow window;
        // Starts non-null, so the null check below passes only if the scripted answer ran and saw
        // no parent.
        QWidget* parent = &window;
        prompt.dialogs.enqueue([&parent](QDialog& dialog) {
            parent = dialog.parentWidget();
            // Close is the only way out the test uses; the dialog's result is returned as the
            // answer.
            dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Close)->click();
            return dialog.result();
        });
        Trigger(window, "about_action");
        QCOMPARE(prompt.calls.size(), 1);
        QCOMPARE(prompt.calls.first().kind, QString("exec"));
        // For an "exec" call the recorded text is the dialog's class name and the title its window
        // title.
        QCOMPARE(prompt.calls.first().text, QString("AboutDialog"));
        QCOMPARE(prompt.calls.first().title, QString("О программе"));
        QVERIFY(!parent);
        // The queued answer was used, so exactly one dialog was shown.
        QVERIFY(prompt.dialogs.isEmpty());
    }

    void helpFileIsBuilt()
    {
#ifdef HELP_FILE
        const QByteArray help = ReadWholeFile(HELP_FILE);
        // The file must start with the "ITSF" header and contain every page named below.
        QVERIFY(help.startsWith("ITSF"));
        for (const char* page : {"/index.html", "/start.html", "/certificates.html", "/users.html", "/toc.hhc"})
            QVERIFY2(help.contains(page), page);
#else
        QSKIP("chmcmd is not installed: the help file is not built");
#endif
    }
};

CONFIGURATOR_TEST_MAIN(MainWindowServiceTest)
#include "mainwindow_service_test.moc"
