/*
 * Tests the modal busy dialog that a caller runs with exec() until slotCloseProgressBar hands it a
 * result code. SendCode queues that call so it runs inside the dialog's event loop. Exec starts a
 * watchdog before running the dialog, so a missed code ends in failure instead of a hang.
 * ScriptedPrompt records each warning the dialog raises, which the tests compare with the texts
 * expected for each code.
 */
#include "configurator_test.h"
#include "progressbar.h"
#include "scripted_prompt.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {

void SendCode(ProgressBar& bar, int code)
{
    // A queued call waits for an event loop. Sent before exec(), it is delivered as soon as exec()
    // starts.
    QMetaObject::invokeMethod(&bar, "slotCloseProgressBar", Qt::QueuedConnection, Q_ARG(int, code));
}

// Runs the dialog; a dialog that missed its code is ended by a code of its
// own after a while, so that the test fails instead of hanging.
constexpr int kWatchdogCode = 99;

void Exec(ProgressBar& bar)
{
    // The timer is parented to bar, so it goes away with the dialog. A result of 99 shows that the
    // expected code never arrived.
    QTimer::singleShot(2000, &bar, [&bar] { bar.slotCloseProgressBar(kWatchdogCode); });
    bar.exec();
}

} // namespace

class ProgressBarTest : public QObject {
    Q_OBJECT

private slots:
    void formIsAFixedBusyIndicator()
    {
        ProgressBar bar;
        QCOMPARE(bar.objectName(), QString("ProgressBar"));
        // Minimum and maximum sizes are equal, so the size is fixed. A range of 0 to 0 makes the
        // bar a busy indicator with no percentage.
        QCOMPARE(bar.size(), QSize(486, 130));
        QCOMPARE(bar.minimumSize(), bar.maximumSize());
        auto* indicator = bar.findChild<QProgressBar*>("progressBar");
        QCOMPARE(indicator->minimum(), 0);
        QCOMPARE(indicator->maximum(), 0);
        bar.slotSetLabelProgressBar("Чтение");
        bar.slotSetLabelProgressBar("Запись");
        // Each new label replaces the previous one.
        QCOMPARE(bar.findChild<QLabel*>("label")->text(), QString("Запись"));
    }

    // Escape, the close button and reject() leave the dialog running: the
    // caller must not go on while the worker still works.
    void staysOpenUntilACodeArrives()
    {
        ScriptedPrompt prompt;
        ProgressBar bar;
        bool openAfterAttempts = false;
        // Runs once exec() has started, so the attempts reach a shown dialog.
        QTimer::singleShot(0, &bar, [&] {
            QTest::keyClick(&bar, Qt::Key_Escape);
            bar.close();
            bar.reject();
            // Read before the code is sent, while only the attempts have acted.
            openAfterAttempts = bar.isVisible();
            SendCode(bar, 0);
        });
        Exec(bar);
        QVERIFY(openAfterAttempts);
        QCOMPARE(bar.resultCode(), 0);
        QVERIFY(!bar.isVisible());
        // Neither the attempts nor code 0 may bring up a prompt.
        QVERIFY(prompt.calls.isEmpty());
    }

    void codeSentBeforeExecStillClosesIt()
    {
        ScriptedPrompt prompt;
        ProgressBar queued;
        SendCode(queued, 3);
        Exec(queued);
        QCOMPARE(queued.resultCode(), 3);

        ProgressBar direct;
        // A direct call before exec() is expected to make exec() return at once with 0, not to
        // wait for the watchdog's 99.
        direct.slotCloseProgressBar(0);
        Exec(direct);
        QCOMPARE(direct.resultCode(), 0);
    }

    void codeShowsItsWarning_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("success") << 0 << QStringList();
        QTest::newRow("automatic connection")
            << 1
            << QStringList{"Не удалось автоматически подключиться к серверу. Проверьте, запущен ли сервер, доступны ли "
                           "IP адрес и порт, и попробуйте вручную."};
        QTest::newRow("server refused a tag")
            << 6 << QStringList{"Добавление тега завершилось неудачно, на сервере произошла ошибка."};
        QTest::newRow("open failed") << 7 << QStringList{"Ошибка заполнения дерева, не верный формат файла."};
        QTest::newRow("save failed") << 12 << QStringList{"Не удалось сохранить файл конфигурации."};
        // Codes 12 and 13 share one text.
        QTest::newRow("save failed too") << 13 << QStringList{"Не удалось сохранить файл конфигурации."};
        // Code 14 and codes without a text of their own show no warning.
        QTest::newRow("file unread: the window says why") << 14 << QStringList();
        QTest::newRow("unknown code") << 15 << QStringList();
        QTest::newRow("negative code") << -1 << QStringList();
    }

    void codeShowsItsWarning()
    {
        QFETCH(int, code);
        ScriptedPrompt prompt;
        ProgressBar bar;
        SendCode(bar, code);
        Exec(bar);
        // QTEST compares with the row's warnings column. Every warning raised must carry the same
        // title.
        QTEST(prompt.textsOf("warn"), "warnings");
        for (const ScriptedPrompt::Call& call : prompt.calls)
            QCOMPARE(call.title, QString("Внимание"));
        QCOMPARE(bar.resultCode(), code);
    }
};

CONFIGURATOR_TEST_MAIN(ProgressBarTest)
#include "progressbar_test.moc"
