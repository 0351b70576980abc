#include "configurator_test.h"
#include "prompt.h"
#include "runpreparedialog.h"
#include "scripted_prompt.h"
#include "unexpected_prompt.h"
#include "widgets.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include <memory>

// The prompt of a test that scripted none: a box fails the test and returns
// at once, where a real modal box would wait for the ctest time-out.
class UnexpectedPromptTest : public QObject {
    Q_OBJECT

private slots:
    void aRefusingDialogFailsTheTestAtOnce()
    {
        RunPrepareDialog dialog;
        dialog.Init("", "", "", "");
        dialog.show();
        QPushButton* ok = FindWidget<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
        QEXPECT_FAIL("", "no configuration chosen: the dialog warns, nobody expected it", Continue);
        ok->click();
        QVERIFY(dialog.isVisible());
    }

    void unexpectedChoicesAnswerAsCancelled()
    {
        QEXPECT_FAIL("", "an unexpected question", Continue);
        QCOMPARE(prompt().ask(nullptr, "t", "q", {}, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok),
                 QMessageBox::Cancel);
        QEXPECT_FAIL("", "an unexpected file choice", Continue);
        QCOMPARE(prompt().openFile(nullptr, "t", {}, {}), QString());
        QDialog dialog;
        QEXPECT_FAIL("", "an unexpected dialog", Continue);
        QCOMPARE(prompt().exec(dialog), int(QDialog::Rejected));
    }

    // A test that replaces its scripted prompt before dropping the old one
    // keeps the new one; once none is left, boxes fail the test again.
    void scriptedPromptsComeAndGo()
    {
        auto scripted = std::make_unique<ScriptedPrompt>();
        scripted = std::make_unique<ScriptedPrompt>();
        QCOMPARE(&prompt(), scripted.get());
        scripted.reset();
        QCOMPARE(&prompt(), &unexpectedPrompt());
    }
};

CONFIGURATOR_TEST_MAIN(UnexpectedPromptTest)
#include "unexpected_prompt_test.moc"
