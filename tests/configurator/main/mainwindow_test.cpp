#include "configurator_test.h"
#include "mainwindow.h"

#include <QTabWidget>
#include <QTreeWidget>

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheRootOnlyAndThePropertyTab()
    {
        MainWindow window;
        auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(!tabs->isTabEnabled(1));
        QVERIFY(!tabs->isTabEnabled(2));
        auto* tree = window.findChild<QTreeWidget*>("treeWidget");
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->type(), int(MainWindow::StateRoot));
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("Каналы"));
    }
};

CONFIGURATOR_TEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
