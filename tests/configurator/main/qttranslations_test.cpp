#include "configurator_test.h"
#include "mainwindow.h"
#include "qttranslations.h"
#include "scripted_prompt.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

#include <memory>

// Qt's own texts in the Russian program: standard buttons and dialogs, and
// the window's toolbar as its right-click menu names it.
class QtTranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(installQtTranslations(*QCoreApplication::instance())); }

    void standardButtonsReadRussian()
    {
        QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString("Отмена"));
        QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), QString("Открыть"));
    }

    // Qt's own file dialog, as the open and save commands show it.
    void fileDialogReadsRussian()
    {
        QFileDialog dialog(nullptr, "Открыть файл");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* lookIn = dialog.findChild<QWidget*>("lookInLabel");
        QVERIFY(lookIn);
        QCOMPARE(lookIn->property("text").toString(), QString("Перейти к:"));
    }

    // The menu lists the toolbar, whose only monitoring button it can hide.
    void toolbarHasARussianName()
    {
        ScriptedPrompt prompt;
        MainWindow window;
        std::unique_ptr<QMenu> menu(window.createPopupMenu());
        QVERIFY(menu);
        QStringList entries;
        for (const QAction* entry : menu->actions())
            entries << entry->text();
        QCOMPARE(entries, QStringList{"Панель инструментов"});
    }
};

CONFIGURATOR_TEST_MAIN(QtTranslationsTest)
#include "qttranslations_test.moc"
