// The search and connection dialog on the process-wide client against the
// server program: the button course, every way the dialog ends, its three
// set-ups and the password field.
#include "client_fixture.h"
#include "configurator_test.h"
#include "scripted_prompt.h"
#include "searchopcuaserver.h"
#include "texts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <memory>

namespace {

// Looks a child widget up by object name through findChild, which also searches nested widgets. A
// missing name gives nullptr, and the helpers below use the result without a check, so every name
// passed here must exist in the dialog's form.
template <typename Widget>
Widget* Child(QDialog& dialog, const char* name)
{
    return dialog.findChild<Widget*>(name);
}

QPushButton* Button(QDialog& dialog, const char* name)
{
    return Child<QPushButton>(dialog, name);
}

// Gives the whole log pane. Each entry ends with a newline and its text follows "] ", so the tests
// match the newest entry with endsWith.
QString LogText(QDialog& dialog)
{
    return Child<QPlainTextEdit>(dialog, "te_log")->toPlainText();
}

// Collects a combo box's item texts in index order so one comparison covers the whole list. An
// empty box gives an empty list, which is how the tests see the boxes cleared after a disconnect.
QStringList ComboTexts(QDialog& dialog, const char* name)
{
    QStringList texts;
    const auto* box = Child<QComboBox>(dialog, name);
    for (int index = 0; index < box->count(); ++index)
        texts.append(box->itemText(index));
    return texts;
}

} // namespace

// One server runs for the whole case, and the client is the shared instance from GetInstance().
// Each test builds its own dialog. cleanup() ends any session a test left open, so the next test
// starts disconnected.
class SearchOPCUAServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerRun> m_Server;
    // Certificate choices answer cancelled.
    ScriptedPrompt m_Prompt;
    // The shared client, not owned here. It is set in initTestCase and read by every test.
    OPCUAWrapper* m_Client = nullptr;

    // The URL typed into le_device. buttonCourse expects it back as the first cb_server item and
    // as urlServer.
    QString url() const { return EndpointUrl(*m_Server); }

    // A fresh dialog searched, endpoints fetched and, with connect set,
    // connected anonymously.
    std::unique_ptr<SearchOPCUAServer> searched(bool connect)
    {
        // Non-server mode with empty server and endpoint lists. This is the set-up that setUps
        // shows using the shared client with Connect shown.
        auto dialog = std::make_unique<SearchOPCUAServer>(false, nullptr, QList<QString>(), QList<QString>(), nullptr);
        Child<QLineEdit>(*dialog, "le_device")->setText(url());
        // Each click returns with its result already in place, as buttonCourse checks, so nothing
        // waits between the steps.
        Button(*dialog, "pb_searchDevice")->click();
        Button(*dialog, "pb_getEndPoint")->click();
        // With connect false the dialog stays one step short, which lets passwordIsNotKept choose
        // a login mode first.
        if (connect)
            Button(*dialog, "pb_connect")->click();
        return dialog;
    }

private slots:
    void initTestCase()
    {
        m_Server = std::make_unique<ServerRun>();
        // Start loads kConstantsTable. If it fails, the server's captured output becomes the
        // failure message.
        QVERIFY2(m_Server->Start(kConstantsTable), m_Server->Output().c_str());
        m_Client = OPCUAWrapper::GetInstance();
    }

    void cleanup()
    {
        // Disconnects only when a test left a session open, since every test in the case shares
        // the client.
        if (m_Client->connected)
            m_Client->disconnectToServer();
    }

    void cleanupTestCase() { m_Server.reset(); }

    // Each step's buttons as the person sees them right after the click,
    // the endpoint list arriving before the call returns.
    void buttonCourse()
    {
        // A fresh dialog has Connect disabled and Disconnect hidden until a search and an endpoint
        // fetch have succeeded.
        SearchOPCUAServer dialog(false, nullptr, {}, {}, nullptr);
        QVERIFY(!Button(dialog, "pb_connect")->isEnabled());
        QVERIFY(Button(dialog, "pb_disconnect")->isHidden());
        Child<QLineEdit>(dialog, "le_device")->setText(url());
        Button(dialog, "pb_searchDevice")->click();
        // The search puts the typed URL first in cb_server and enables the endpoint button.
        QCOMPARE(ComboTexts(dialog, "cb_server").value(0), url());
        QVERIFY(Button(dialog, "pb_getEndPoint")->isEnabled());
        Button(dialog, "pb_getEndPoint")->click();
        // The server is expected to offer exactly one endpoint, kNoneEndpoint. Fetching it also
        // sets urlServer, which is what enables Connect.
        QCOMPARE(ComboTexts(dialog, "cb_endpoint"), QStringList{kNoneEndpoint});
        QVERIFY(Button(dialog, "pb_connect")->isEnabled());
        QCOMPARE(dialog.urlServer, url());

        // Once connected, Connect is hidden and Disconnect shown, and both search buttons are
        // disabled for the length of the session.
        Button(dialog, "pb_connect")->click();
        QVERIFY(m_Client->connected);
        QVERIFY(!Button(dialog, "pb_disconnect")->isHidden());
        QVERIFY(Button(dialog, "pb_connect")->isHidden());
        QVERIFY(!Button(dialog, "pb_searchDevice")->isEnabled());
        QVERIFY(!Button(dialog, "pb_getEndPoint")->isEnabled());

        // The spy is attached before the click because exactly one signalDisconnect is expected
        // per disconnect.
        QSignalSpy disconnected(&dialog, &SearchOPCUAServer::signalDisconnect);
        Button(dialog, "pb_disconnect")->click();
        QVERIFY(!m_Client->connected);
        QCOMPARE(disconnected.size(), 1);
        // Disconnecting empties both boxes, enables the search again and logs
        // Texts::SearchDisconnected as the last entry.
        QVERIFY(ComboTexts(dialog, "cb_server").isEmpty());
        QVERIFY(ComboTexts(dialog, "cb_endpoint").isEmpty());
        QVERIFY(Button(dialog, "pb_searchDevice")->isEnabled());
        QVERIFY(LogText(dialog).endsWith(QString("] ") + Texts::SearchDisconnected + "\n"));
    }

    void refusalsAreLoggedWithoutNetwork_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        // Each row names a button whose handler must refuse on a fresh dialog: no URL, no server
        // found yet, no endpoint fetched yet.
        QTest::newRow("search with an empty url") << "pb_searchDevice" << Texts::SearchNoServers;
        QTest::newRow("endpoints without a server") << "pb_getEndPoint" << Texts::SearchNoServers;
        QTest::newRow("connect without an endpoint") << "pb_connect" << Texts::SearchNoEndpoints;
    }

    void refusalsAreLoggedWithoutNetwork()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        SearchOPCUAServer dialog(false, nullptr, {}, {}, nullptr);
        // Clears any text the form presets, so the search row really runs with an empty URL.
        Child<QLineEdit>(dialog, "le_device")->clear();
        // Counts the client's log signal. If it stays empty, the refusal came from the dialog
        // before any client call.
        QSignalSpy clientTexts(m_Client, &OPCUAWrapper::signalSetLogDlgSearchDevice);
        // Calls the auto-connected slot by name instead of clicking, so a disabled button's
        // handler still runs. For example, "pb_connect" becomes "on_pb_connect_clicked".
        QMetaObject::invokeMethod(&dialog, qPrintable("on_" + button + "_clicked"));
        QVERIFY(LogText(dialog).endsWith("] " + text + "\n"));
        QVERIFY(clientTexts.isEmpty());
    }

    // OK, the window's close button and Cancel all end accepted; Cancel on a
    // connected dialog closes the session first.
    void everyEndIsAccepted_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("connected");
        QTest::newRow("ok") << "ok" << true;
        QTest::newRow("close button") << "close" << true;
        QTest::newRow("cancel") << "cancel" << false;
    }

    void everyEndIsAccepted()
    {
        QFETCH(QString, end);
        QFETCH(bool, connected);
        // Every row starts from a connected dialog, so the connected column tells which endings
        // keep the session.
        auto dialog = searched(true);
        // open() shows the dialog without a nested event loop, so the click or close below returns
        // here at once.
        dialog->open();
        // close() stands in for the window's close button.
        if (end == "close")
            dialog->close();
        else
            Button(*dialog, end == "ok" ? "pb_ok" : "pb_cancel")->click();
        // All three endings give Accepted. Only the cancel row expects flagConnect false and the
        // shared client disconnected.
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->flagConnect, connected);
        QCOMPARE(bool(m_Client->connected), connected);
        // A closed session empties both boxes.
        QCOMPARE(dialog->listServers.isEmpty(), !connected);
        QCOMPARE(dialog->listEndpoints, connected ? QStringList{kNoneEndpoint} : QStringList());
    }

    void setUps_data()
    {
        QTest::addColumn<bool>("serverMode");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<bool>("connectShown");
        QTest::addColumn<QStringList>("shownServers");
        // Rows: a fresh search with no lists, server lists handed in, and server mode with lists.
        // Only the fresh search uses the shared client, shows Connect and enables the search.
        QTest::newRow("fresh search") << false << QStringList() << true << QStringList();
        QTest::newRow("lists given") << false << QStringList{"opc.tcp://a:1"} << false << QStringList{"opc.tcp://a:1"};
        QTest::newRow("server mode") << true << QStringList{"opc.tcp://a:1"} << false << QStringList();
    }

    void setUps()
    {
        QFETCH(bool, serverMode);
        QFETCH(QStringList, servers);
        QFETCH(bool, connectShown);
        QFETCH(QStringList, shownServers);
        // A wrapper owned by the test and passed in every row. The checks show which set-ups keep
        // it and which use the shared instance.
        OPCUAWrapper own;
        SearchOPCUAServer dialog(serverMode, nullptr, servers, {}, &own);
        // Example: in the "fresh search" row the passed &own is ignored and m_Client is returned;
        // the other two rows return &own.
        QCOMPARE(dialog.getOPCUAWrapper(), connectShown ? m_Client : &own);
        QCOMPARE(Button(dialog, "pb_connect")->isHidden(), !connectShown);
        QCOMPARE(Button(dialog, "pb_disconnect")->isHidden(), connectShown);
        QCOMPARE(Button(dialog, "pb_searchDevice")->isEnabled(), connectShown);
        QVERIFY(!Button(dialog, "pb_getEndPoint")->isEnabled());
        // Given server lists appear in cb_server, except in server mode, where the box stays
        // empty.
        QCOMPARE(ComboTexts(dialog, "cb_server"), shownServers);
    }

    // The password goes only with its mode, and the field is empty after
    // the attempt and once the dialog ends.
    void passwordIsNotKept()
    {
        // Stops before Connect so the login mode can still be chosen.
        auto dialog = searched(false);
        Child<QRadioButton>(*dialog, "radioButton_userpassword")->click();
        QVERIFY(Child<QLineEdit>(*dialog, "le_password")->isEnabled());
        Child<QLineEdit>(*dialog, "le_user")->setText("alice");
        Child<QLineEdit>(*dialog, "le_password")->setText("s3cret-word");
        Button(*dialog, "pb_connect")->click();
        QVERIFY(!m_Client->connected); // no trusted certificates: refused before any login
        // The failed attempt still empties the password field, and the log never contains the
        // typed password.
        QVERIFY(Child<QLineEdit>(*dialog, "le_password")->text().isEmpty());
        QVERIFY(!LogText(*dialog).contains("s3cret-word"));
        // Refills the field so the next steps can check two things: switching to anonymous
        // disables the field, and ending the dialog empties it.
        Child<QLineEdit>(*dialog, "le_password")->setText("s3cret-word");
        Child<QRadioButton>(*dialog, "radioButton_anonimus")->click();
        QVERIFY(!Child<QLineEdit>(*dialog, "le_password")->isEnabled());
        dialog->reject(); // Escape
        // Ending through reject() also empties the field.
        QVERIFY(Child<QLineEdit>(*dialog, "le_password")->text().isEmpty());
    }
};

CONFIGURATOR_TEST_MAIN(SearchOPCUAServerTest)
#include "searchopcuaserver_test.moc"
