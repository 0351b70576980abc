/*
 * Drives a dialog that finds OPC UA servers at a URL, fetches a chosen server's endpoints and
 * opens or closes a session through an OPCUAWrapper. Buttons call the client, and the client's
 * signals come back to slots that fill the server and endpoint boxes, log a line, or reset the
 * view after a failed connect. The usual order is search, pick a server, get endpoints, pick an
 * endpoint, connect. On every close, takeHandBack copies the connection flag, the client's nodes
 * and the boxes' items into the public fields the caller reads.
 */
#include "searchopcuaserver.h"

#include "dialogchoosecertificate.h"
#include "opcuawrapper.h"
#include "prompt.h"
#include "texts.h"
#include "ui_searchopcuaserver.h"

#include <QCloseEvent>
#include <QDateTime>

namespace {

// Copies the item texts in index order; an empty box gives an empty list.
QList<QString> ComboTexts(const QComboBox& box)
{
    QList<QString> texts;
    for (int index = 0; index < box.count(); ++index)
        texts.append(box.itemText(index));
    return texts;
}

} // namespace

SearchOPCUAServer::SearchOPCUAServer(bool serverMode, QWidget* parent, QList<QString> servers,
                                     QList<QString> endpoints, OPCUAWrapper* client)
    : QDialog(parent)
    , ui(std::make_unique<Ui::SearchOPCUAServer>())
{
    ui->setupUi(this);
    ui->le_device->setText(Texts::SearchDefaultUrl);
    enableCredentials(false);
    // Either list being non-empty means the caller is reopening the dialog on an earlier session's
    // results.
    const bool listsGiven = !servers.isEmpty() || !endpoints.isEmpty();
    if (serverMode || listsGiven) {
        // Only this branch uses the client argument; a null one falls back to the process-wide
        // instance.
        m_Client = client ? client : OPCUAWrapper::GetInstance();
        showConnectedButtons();
        // In server mode the boxes stay empty even when lists were passed.
        if (!serverMode) {
            ui->cb_server->addItems(servers);
            ui->cb_endpoint->addItems(endpoints);
        }
    } else {
        m_Client = OPCUAWrapper::GetInstance();
        showSearchButtons();
        // Connect stays off until endpoints have been asked for.
        ui->pb_connect->setEnabled(false);
    }
    connectClientSignals();
}

SearchOPCUAServer::~SearchOPCUAServer() = default;

void SearchOPCUAServer::connectClientSignals()
{
    connect(m_Client, &OPCUAWrapper::signalSetLogDlgSearchDevice, this,
            &SearchOPCUAServer::slotSetLogDlgSearchDevice);
    connect(m_Client, &OPCUAWrapper::signalSetServerDlgSearchDevice, this,
            &SearchOPCUAServer::slotSetServerDlgSearchDevice);
    connect(m_Client, &OPCUAWrapper::signalSetEndpointDlgSearchDevice, this,
            &SearchOPCUAServer::slotSetEndpointDlgSearchDevice);
    connect(m_Client, &OPCUAWrapper::signalErrorConnect, this, &SearchOPCUAServer::slotErrorConnect);
}

void SearchOPCUAServer::setPathCerts(QString& certPath, QString& keyPath, QString& trustPath)
{
    m_CertPath = certPath;
    m_KeyPath = keyPath;
    m_TrustPath = trustPath;
}

void SearchOPCUAServer::showConnectedButtons()
{
    ui->pb_connect->hide();
    ui->pb_disconnect->show();
    ui->pb_searchDevice->setEnabled(false);
    ui->pb_getEndPoint->setEnabled(false);
}

void SearchOPCUAServer::showSearchButtons()
{
    ui->pb_disconnect->hide();
    ui->pb_connect->show();
    ui->pb_searchDevice->setEnabled(true);
    ui->pb_getEndPoint->setEnabled(false);
}

void SearchOPCUAServer::enableCredentials(bool enabled)
{
    ui->le_user->setEnabled(enabled);
    ui->le_password->setEnabled(enabled);
}

void SearchOPCUAServer::on_pb_searchDevice_clicked()
{
    const QString url = ui->le_device->text();
    // An empty URL is only logged; no request reaches the client.
    if (url.isEmpty()) {
        slotSetLogDlgSearchDevice(Texts::SearchNoServers);
        return;
    }
    // The reply arrives later through slotSetServerDlgSearchDevice.
    m_Client->findServers(url);
}

void SearchOPCUAServer::slotSetServerDlgSearchDevice(QList<QString> servers)
{
    // An empty reply leaves the previous server list and button states as they were.
    if (servers.isEmpty()) {
        slotSetLogDlgSearchDevice(Texts::SearchNoDevices);
        return;
    }
    ui->cb_server->clear();
    ui->cb_server->addItems(servers);
    ui->pb_getEndPoint->setEnabled(true);
}

void SearchOPCUAServer::on_pb_getEndPoint_clicked()
{
    if (ui->cb_server->currentIndex() < 0) {
        slotSetLogDlgSearchDevice(Texts::SearchNoServers);
        return;
    }
    const QString server = ui->cb_server->currentText();
    m_Client->getEndpoints(server);
    ui->pb_connect->setEnabled(true);
    // Recorded after the request, whatever the reply brings.
    urlServer = server;
}

void SearchOPCUAServer::slotSetEndpointDlgSearchDevice(QList<QString> endpoints)
{
    if (endpoints.isEmpty()) {
        slotSetLogDlgSearchDevice(Texts::SearchNoServers);
        return;
    }
    ui->cb_endpoint->clear();
    ui->cb_endpoint->addItems(endpoints);
    ui->pb_connect->setEnabled(false);
}

int SearchOPCUAServer::chosenMode() const
{
    // Checked in this order; when none of the first three buttons is checked, the mode falls to
    // UserPassword.
    if (ui->radioButton_anonimus->isChecked())
        return OPCUAWrapper::Anonymous;
    if (ui->radioButton_anonimusEncrypt->isChecked())
        return OPCUAWrapper::AnonymousEncrypted;
    if (!ui->radioButton_certificate->isChecked())
        return OPCUAWrapper::UserPassword;
    return OPCUAWrapper::CertificateIdentity;
}

bool SearchOPCUAServer::chooseCertificates(QString& certPath, QString& keyPath, QString& trustPath)
{
    // Starts from the given paths and writes the three choices back only when the dialog is
    // accepted; otherwise the paths are untouched and false is returned.
    DialogChooseCertificate choice(this);
    choice.setPaths(certPath, keyPath, trustPath);
    if (prompt().exec(choice) != QDialog::Accepted)
        return false;
    certPath = choice.certPath;
    keyPath = choice.keyPath;
    trustPath = choice.trustPath;
    return true;
}

void SearchOPCUAServer::on_pb_connect_clicked()
{
    if (ui->cb_endpoint->currentIndex() < 0) {
        slotSetLogDlgSearchDevice(Texts::SearchNoEndpoints);
        return;
    }
    const int mode = chosenMode();
    const bool withUser = mode == OPCUAWrapper::UserPassword;
    // The hook captures this dialog, so it is set only around connectToServer and cleared right
    // after: the client can ask for certificates while connecting but not later.
    m_Client->chooseCertificates = [this](QString& cert, QString& key, QString& trust) {
        return chooseCertificates(cert, key, trust);
    };
    // User name and password are sent only in UserPassword mode; every other mode gets empty
    // strings.
    const int result = m_Client->connectToServer(ui->cb_server->currentText(), ui->cb_endpoint->currentText(),
                                                 ui->checkBox_browse->isChecked(), mode,
                                                 withUser ? ui->le_user->text() : QString(),
                                                 withUser ? ui->le_password->text() : QString());
    m_Client->chooseCertificates = nullptr;
    // Cleared whatever the result, so a failed attempt does not leave the password on screen.
    ui->le_password->clear();
    // Zero counts as success; any other result leaves the buttons unchanged unless the client
    // signals an error.
    if (result == 0)
        showConnectedButtons();
}

void SearchOPCUAServer::on_pb_disconnect_clicked()
{
    // The log line is written only when the client reports zero, but the view is reset and
    // signalDisconnect is emitted either way.
    if (m_Client->disconnectToServer() == 0)
        slotSetLogDlgSearchDevice(Texts::SearchDisconnected);
    showSearchButtons();
    ui->cb_endpoint->clear();
    ui->cb_server->clear();
    flagConnect = false;
    emit signalDisconnect();
}

void SearchOPCUAServer::slotErrorConnect()
{
    showSearchButtons();
    ui->pb_connect->setEnabled(false);
    ui->cb_endpoint->clear();
    ui->cb_server->clear();
}

void SearchOPCUAServer::slotSetLogDlgSearchDevice(QString message)
{
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz ");
    QTextCursor cursor = ui->te_log->textCursor();
    // Moving to the end first appends the line even if the cursor was placed elsewhere in the log;
    // setting the cursor back scrolls the view to the new line.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText("[" + stamp + "] " + message + "\n");
    ui->te_log->setTextCursor(cursor);
}

void SearchOPCUAServer::on_radioButton_anonimus_clicked()
{
    enableCredentials(false);
}

void SearchOPCUAServer::on_radioButton_certificate_clicked()
{
    enableCredentials(false);
}

void SearchOPCUAServer::on_radioButton_userpassword_clicked()
{
    enableCredentials(true);
}

void SearchOPCUAServer::on_radioButton_anonimusEncrypt_clicked()
{
    enableCredentials(false);
}

void SearchOPCUAServer::takeHandBack()
{
    // Read from the client when the dialog ends, so a session opened or closed in the dialog is
    // reflected.
    flagConnect = m_Client->connected;
    m_Nodes = m_Client->getVecNodes();
    listServers = ComboTexts(*ui->cb_server);
    listEndpoints = ComboTexts(*ui->cb_endpoint);
}

void SearchOPCUAServer::on_pb_ok_clicked()
{
    // The hand-back comes before accept, so the fields are filled when exec returns.
    takeHandBack();
    accept();
}

void SearchOPCUAServer::on_pb_cancel_clicked()
{
    // Only an open session is closed; close() then runs closeEvent, which ends the dialog through
    // the OK path.
    if (m_Client->connected)
        m_Client->disconnectToServer();
    close();
}

// A close while a client call waits in its local event loop is ignored: the
// call's caller is still on the stack.
void SearchOPCUAServer::closeEvent(QCloseEvent* event)
{
    if (m_Client->callInProgress()) {
        event->ignore();
        return;
    }
    // Ends the dialog accepted, with its state handed back, whichever way the close was asked for.
    on_pb_ok_clicked();
    event->accept();
}

void SearchOPCUAServer::done(int result)
{
    // Accept, reject and close all pass through here.
    ui->le_password->clear();
    QDialog::done(result);
}
