/*
 * Checks the about dialog's fixed size and that its line edit holds "0x" followed by 32 uppercase
 * hex digits. It also checks that clicking Close from a zero-delay timer, which fires only once
 * exec() runs its loop, ends the dialog as rejected.
 */
#include "aboutdialog.h"
#include "configurator_test.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

class AboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    void closeButtonEndsTheDialog()
    {
        AboutDialog dialog;
        QCOMPARE(dialog.size(), QSize(571, 192));
        QVERIFY(dialog.findChild<QLineEdit*>("lineEdit")->text().contains(QRegularExpression("^0x[0-9A-F]{32}$")));
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Close)->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
};

CONFIGURATOR_TEST_MAIN(AboutDialogTest)
#include "aboutdialog_test.moc"
