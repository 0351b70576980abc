/*
 * Drives the certificate-choice dialog by clicking its buttons by object name, with a
 * ScriptedPrompt in place that records each warning and hands out scripted file and folder
 * choices. One test replays sequences of OK and Cancel presses after setPaths and checks the
 * dialog's result, its visibility, its three path members and how many warnings came. The other
 * checks that each browse button fills only its own field from the next scripted choice, and asks
 * with the expected kind and title.
 */
#include "configurator_test.h"
#include "dialogchoosecertificate.h"
#include "scripted_prompt.h"

#include "texts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

class DialogChooseCertificateTest : public QObject {
    Q_OBJECT

    static void Click(DialogChooseCertificate& dialog, const char* button)
    {
        // A missing button makes QVERIFY2 fail with the button's name as the message and return
        // from Click, so nothing dereferences a null widget.
        auto* widget = dialog.findChild<QAbstractButton*>(button);
        QVERIFY2(widget, button);
        widget->click();
    }

private slots:
    // Presses of OK ("ok") and Cancel ("cancel") in order, after setPaths.
    void pressesDecideResultAndMembers_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<int>("warnings");
        const QStringList all = {"/c/client.der", "/c/client.pem", "/c/trusted"};
        const QStringList noKey = {"/c/client.der", "", "/c/trusted"};
        QTest::newRow("all filled, OK") << all << QStringList{"ok"} << int(QDialog::Accepted) << all << 0;
        // A refused OK leaves the members as setPaths filled them, so the row still expects the
        // key to be empty among them.
        QTest::newRow("empty key, OK") << noKey << QStringList{"ok"} << int(QDialog::Rejected) << noKey << 1;
        QTest::newRow("failed OK, then Cancel")
            << noKey << QStringList{"ok", "cancel"} << int(QDialog::Rejected) << noKey << 1;
        // Cancel empties all three members even though setPaths filled them.
        QTest::newRow("Cancel alone") << all << QStringList{"cancel"} << int(QDialog::Rejected)
                                      << QStringList{"", "", ""} << 0;
    }

    void pressesDecideResultAndMembers()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, presses);
        QFETCH(int, result);
        QFETCH(QStringList, members);
        QFETCH(int, warnings);
        ScriptedPrompt prompt;
        DialogChooseCertificate dialog;
        dialog.setPaths(paths[0], paths[1], paths[2]);
        dialog.show();
        for (const QString& press : presses)
            Click(dialog, press == "ok" ? "pushButton" : "pushButton_2");
        QCOMPARE(dialog.result(), result);
        // Accept and reject both hide the shown dialog, so it stays visible only when the last
        // press was an OK that the empty key refused.
        QCOMPARE(dialog.isVisible(), presses.last() == "ok" && result == QDialog::Rejected);
        QCOMPARE((QStringList{dialog.certPath, dialog.keyPath, dialog.trustPath}), members);
        // QStringList(n, text) holds n copies of the text, so this expects either no warning or
        // exactly one FillAllFields.
        QCOMPARE(prompt.textsOf("warn"), QStringList(warnings, Texts::FillAllFields));
    }

    // A chosen path fills the field; a cancelled choice keeps what was there.
    void browseButtonsFillTheirField()
    {
        ScriptedPrompt prompt;
        DialogChooseCertificate dialog;
        dialog.setPaths("/old/cert.der", "/old/key.pem", "/old/trust");
        // The choices are handed out in the order asked; the empty second one acts as a cancelled
        // choice, so the key field must keep its old path.
        prompt.paths << "/new/cert.der" << "" << "/new/trust";
        Click(dialog, "certFileButton");
        Click(dialog, "keyFileButton");
        Click(dialog, "clientCertButton");
        QCOMPARE(dialog.findChild<QLineEdit*>("certFileEdit")->text(), QString("/new/cert.der"));
        QCOMPARE(dialog.findChild<QLineEdit*>("keyFileEdit")->text(), QString("/old/key.pem"));
        QCOMPARE(dialog.findChild<QLineEdit*>("clientCertEdit")->text(), QString("/new/trust"));
        QStringList asked;
        // Each recorded call carries the kind of question and its title; the two files are asked
        // as openFile and the trust folder as folder.
        for (const ScriptedPrompt::Call& call : prompt.calls)
            asked << call.kind + ":" + call.title;
        QCOMPARE(asked, (QStringList{"openFile:Открыть файл", "openFile:Открыть файл", "folder:Открыть каталог"}));
    }
};

CONFIGURATOR_TEST_MAIN(DialogChooseCertificateTest)
#include "dialogchoosecertificate_test.moc"
