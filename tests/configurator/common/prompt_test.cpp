#include "configurator_test.h"
#include "prompt.h"
#include "texts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// Once the save dialog is up: types `name` where the focus is and presses
// Return; a box that asks (replacing a file) is answered No, its text kept,
// and the dialog is then cancelled with Escape.
void TypeNameAndReturn(const QString& name, QString& question)
{
    QTimer::singleShot(0, [name, &question] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        [&] { QVERIFY(dialog && QTest::qWaitForWindowActive(dialog)); }();
        if (!dialog)
            return;
        QTest::keyClicks(QApplication::focusWidget(), name);
        QTimer::singleShot(0, [&question] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                question = box->text();
                box->button(QMessageBox::No)->click();
            }
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        if (dialog->isVisible())
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
}

} // namespace

class PromptTest : public QObject {
    Q_OBJECT

private slots:
    // (filter, name typed, file already there) -> the answer's file name,
    // empty when the replacement was refused.
    void savedNameTakesTheFiltersSuffix_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("answer");
        QTest::newRow("configuration") << Texts::ConfigurationFilter << "big" << "" << "big.cfg";
        QTest::newRow("table") << Texts::TableFilter << "export" << "" << "export.csv";
        QTest::newRow("suffix typed") << Texts::ConfigurationFilter << "big.txt" << "" << "big.txt";
        QTest::newRow("suffixed file exists") << Texts::ConfigurationFilter << "big" << "big.cfg" << "";
        QTest::newRow("file without suffix exists") << Texts::TableFilter << "big" << "big" << "big.csv";
    }

    void savedNameTakesTheFiltersSuffix()
    {
        QFETCH(QString, filter);
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        QFETCH(QString, answer);
        QTemporaryDir folder;
        if (!existing.isEmpty())
            QVERIFY(QFile(folder.filePath(existing)).open(QIODevice::WriteOnly));
        QString question;
        TypeNameAndReturn(typed, question);
        const QString chosen = WidgetPrompt().saveFile(nullptr, Texts::SaveFileTitle, folder.path(), filter);
        QCOMPARE(chosen, answer.isEmpty() ? QString() : folder.filePath(answer));
        if (answer.isEmpty())
            QVERIFY2(question.contains(existing), qPrintable(question));
        else
            QCOMPARE(question, QString());
    }
};

CONFIGURATOR_TEST_MAIN(PromptTest)
#include "prompt_test.moc"
