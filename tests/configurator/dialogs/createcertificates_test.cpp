/*
 * Tests the certificate settings dialog by filling its fields by object name and clicking OK or
 * Cancel. Each OK emits signalCreateCertificate with a string map of the settings, whether or not
 * the checks pass. The tests read the last map sent, the warnings recorded by a ScriptedPrompt and
 * the dialog's result and visibility. A temporary folder, shared by all test functions, serves as
 * an existing output folder and, through a file placed in it, as a path that is not a folder.
 */
#include "configurator_test.h"
#include "createcertificates.h"
#include "scripted_prompt.h"

#include "texts.h"
#include "widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>

using Settings = QMap<QString, QString>;

class CreateCertificatesTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    // Finds any abstract button, so the same helper clicks push buttons and the password check
    // box.
    static void Click(QDialog& dialog, const char* button) { FindWidget<QAbstractButton>(dialog, button)->click(); }

    // Fields that pass every check.
    void FillValid(CreateCertificates& dialog)
    {
        // The common name and country keep their defaults, which the checks accept ("passwords
        // equal" passes from this state). Both output folders point at the temporary folder, which
        // exists.
        FindWidget<QLineEdit>(dialog, "lineEdit_organization_name")->setText("Plant");
        FindWidget<QTextEdit>(dialog, "textEdit_domains")->setPlainText("plant.local");
        FindWidget<QLineEdit>(dialog, "lineEdit_outputCatalogCert")->setText(folder.path());
        FindWidget<QLineEdit>(dialog, "lineEdit_outputCatalogKey")->setText(folder.path());
    }

    // Gives an empty map when nothing was sent, so a missing emission fails the value comparison
    // instead of calling last() on an empty spy.
    static Settings LastSent(const QSignalSpy& sent)
    {
        return sent.isEmpty() ? Settings() : sent.last().first().value<Settings>();
    }

private slots:
    void initTestCase()
    {
        QFile file(folder.filePath("a-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // An OK that fails its checks still sends the map; Cancel then rejects.
    void defaultsTravelInTheMap()
    {
        ScriptedPrompt prompt;
        CreateCertificates dialog;
        QSignalSpy sent(&dialog, &CreateCertificates::signalCreateCertificate);
        dialog.show();
        Click(dialog, "pushButton_ok");
        // The map is sent even though this OK fails its checks.
        QCOMPARE(sent.size(), 1);
        const Settings settings = LastSent(sent);
        QCOMPARE(settings.value("keySize"), QString("2048"));
        QCOMPARE(settings.value("algotirm"), QString("Sha256"));
        QCOMPARE(settings.value("validate"), QString("1825"));
        QCOMPARE(settings.value("country_name"), QString("RU"));
        QCOMPARE(settings.value("appURI"), QString("urn:rovoderoz.server.application"));
        QVERIFY(settings.value("common_name").contains('@'));
        QCOMPARE(settings.value("usePassword"), QString("false"));
        QCOMPARE(settings.size(), 17);
        // With the defaults only the organization is reported, one warning for this OK, and the
        // dialog stays open.
        QCOMPARE(prompt.textsOf("warn"), QStringList{Texts::CertOrganizationEmpty});
        QVERIFY(dialog.isVisible());
        QVERIFY(!FindWidget<QLineEdit>(dialog, "lineEdit_appURI")->isEnabled());
        Click(dialog, "pushButton_cancel");
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void validityInDays_data()
    {
        // The index selects an entry of the validity box and days is the number sent. For example
        // index 6 gives 4 × 365 = 1460 and index 9 gives 20 × 365 = 7300, while a month is 30
        // days.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("days");
        QTest::newRow("1 день") << 0 << "1";
        QTest::newRow("1 неделя") << 1 << "7";
        QTest::newRow("1 месяц") << 2 << "30";
        QTest::newRow("1 год") << 3 << "365";
        QTest::newRow("4 года") << 6 << "1460";
        QTest::newRow("20 лет") << 9 << "7300";
    }

    void validityInDays()
    {
        QFETCH(int, index);
        QFETCH(QString, days);
        ScriptedPrompt prompt;
        CreateCertificates dialog;
        QSignalSpy sent(&dialog, &CreateCertificates::signalCreateCertificate);
        FindWidget<QComboBox>(dialog, "comboBox_validate")->setCurrentIndex(index);
        // Key size index 3 is sent as "4096", whatever the validity row.
        FindWidget<QComboBox>(dialog, "comboBox_keySize")->setCurrentIndex(3);
        Click(dialog, "pushButton_ok");
        QCOMPARE(LastSent(sent).value("validate"), days);
        QCOMPARE(LastSent(sent).value("keySize"), QString("4096"));
    }

    // The field is limited to two characters: typing after "RU" changes nothing, and inserting
    // five letters keeps the first two even when they are Cyrillic. The Latin rule is left to OK,
    // as the "country in Cyrillic" row shows.
    void countryKeepsTwoCharacters()
    {
        CreateCertificates dialog;
        auto* country = FindWidget<QLineEdit>(dialog, "lineEdit_country_name");
        dialog.show();
        country->setFocus();
        country->end(false);
        QTest::keyClicks(country, "S");
        QCOMPARE(country->text(), QString("RU"));
        country->clear();
        country->insert("ДЕUTS");
        QCOMPARE(country->text(), QString("ДЕ"));
    }

    // The box is bound by name to a signal Qt 6.4 has. Its tooltip says the
    // key is written unencrypted all the same.
    void passwordBoxEnablesBothFields()
    {
        CreateCertificates dialog;
        QVERIFY(FindWidget<QCheckBox>(dialog, "checkBox_usePassword")->toolTip().contains("без шифрования"));
        auto* password = FindWidget<QLineEdit>(dialog, "lineEdit_password");
        auto* repeat = FindWidget<QLineEdit>(dialog, "lineEdit_passwordRepeat");
        // Both password fields start disabled and follow each toggle of the box together.
        QVERIFY(!password->isEnabled() && !repeat->isEnabled());
        Click(dialog, "checkBox_usePassword");
        QVERIFY(password->isEnabled() && repeat->isEnabled());
        Click(dialog, "checkBox_usePassword");
        QVERIFY(!password->isEnabled() && !repeat->isEnabled());
    }

    // One field changed from a valid form -> the warning ("" = accepted).
    void checks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no name") << "lineEdit_common_name" << "" << Texts::CertNameEmpty;
        // A single space passes the name check, so the name is not trimmed before it is tested for
        // emptiness.
        QTest::newRow("blank name counts") << "lineEdit_common_name" << " " << "";
        QTest::newRow("no organization") << "lineEdit_organization_name" << "" << Texts::CertOrganizationEmpty;
        QTest::newRow("country in Cyrillic") << "lineEdit_country_name" << "РФ" << Texts::CertCountryNotLatin;
        QTest::newRow("country of one letter") << "lineEdit_country_name" << "R" << Texts::CertCountryNotLatin;
        // Lower-case Latin letters and an empty country both pass.
        QTest::newRow("country in small letters") << "lineEdit_country_name" << "de" << "";
        QTest::newRow("no country") << "lineEdit_country_name" << "" << "";
        QTest::newRow("no domains, no addresses") << "textEdit_domains" << "" << Texts::CertAddressesEmpty;
        QTest::newRow("no certificate folder") << "lineEdit_outputCatalogCert" << "" << Texts::CertFoldersEmpty;
        QTest::newRow("key folder missing") << "lineEdit_outputCatalogKey" << "/nonexistent/keys"
                                            << Texts::CertFoldersMissing;
        QTest::newRow("certificate folder is a file") << "lineEdit_outputCatalogCert" << "<file>"
                                                      << Texts::CertFoldersMissing;
        QTest::newRow("password ticked, empty") << "passwords" << "|" << Texts::CertPasswordEmpty;
        QTest::newRow("password ticked, repeat empty") << "passwords" << "Secret|" << Texts::CertPasswordEmpty;
        QTest::newRow("passwords differ") << "passwords" << "Secret|Secreet" << Texts::CertPasswordsDiffer;
        QTest::newRow("passwords equal") << "passwords" << "Secret|Secret" << "";
        QTest::newRow("passwords differ, box not ticked") << "unticked" << "Secret|Secreet" << "";
    }

    // Starts from the valid form and changes one field. OK must send exactly one map in every row,
    // and the warning decides both the result (Rejected when refused) and whether the dialog stays
    // visible.
    void checks()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, warning);
        ScriptedPrompt prompt;
        CreateCertificates dialog;
        QSignalSpy sent(&dialog, &CreateCertificates::signalCreateCertificate);
        FillValid(dialog);
        if (field == "passwords" || field == "unticked") {
            FindWidget<QCheckBox>(dialog, "checkBox_usePassword")->setChecked(field == "passwords");
            FindWidget<QLineEdit>(dialog, "lineEdit_password")->setText(value.section('|', 0, 0));
            FindWidget<QLineEdit>(dialog, "lineEdit_passwordRepeat")->setText(value.section('|', 1, 1));
        } else if (auto* edit = dialog.findChild<QLineEdit*>(field)) {
            edit->setText(value == "<file>" ? folder.filePath("a-file") : value);
        } else {
            FindWidget<QTextEdit>(dialog, qPrintable(field))->setPlainText(value);
        }
        // The dialog is shown before OK so that its visibility afterwards tells whether OK closed
        // it.
        dialog.show();
        Click(dialog, "pushButton_ok");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(prompt.textsOf("warn"), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(dialog.result(), int(warning.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(dialog.isVisible(), !warning.isEmpty());
    }

    // IP addresses alone satisfy the address check. Their text is sent as typed, comma and newline
    // included, and the cleared domains are sent as an empty string.
    void addressesAloneAreEnough()
    {
        ScriptedPrompt prompt;
        CreateCertificates dialog;
        QSignalSpy sent(&dialog, &CreateCertificates::signalCreateCertificate);
        FillValid(dialog);
        FindWidget<QTextEdit>(dialog, "textEdit_domains")->clear();
        FindWidget<QTextEdit>(dialog, "textEdit_ip_adresses")->setPlainText("127.0.0.1,\n10.0.0.1");
        Click(dialog, "pushButton_ok");
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(LastSent(sent).value("ip_adresses"), QString("127.0.0.1,\n10.0.0.1"));
        QCOMPARE(LastSent(sent).value("domains"), QString());
    }

    // A chosen folder fills its field; a cancelled choice keeps the text.
    void folderButtonsKeepTheFieldOnCancel()
    {
        ScriptedPrompt prompt;
        CreateCertificates dialog;
        auto* certFolder = FindWidget<QLineEdit>(dialog, "lineEdit_outputCatalogCert");
        auto* keyFolder = FindWidget<QLineEdit>(dialog, "lineEdit_outputCatalogKey");
        certFolder->setText("/old/certs");
        // The scripted paths answer the folder requests in order. The empty first answer acts as a
        // cancelled choice for the certificate folder; the second fills the key folder.
        prompt.paths << "" << "/new/keys";
        Click(dialog, "pushButton_fileDialogCert");
        Click(dialog, "pushButton_fileDialogKey");
        QCOMPARE(certFolder->text(), QString("/old/certs"));
        QCOMPARE(keyFolder->text(), QString("/new/keys"));
        // Each button asks once, and the first request uses the folder dialog title.
        QCOMPARE(prompt.calls.size(), 2);
        QCOMPARE(prompt.calls[0].title, QString(Texts::OpenFolderTitle));
    }
};

CONFIGURATOR_TEST_MAIN(CreateCertificatesTest)
#include "createcertificates_test.moc"
