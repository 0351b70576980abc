#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class OPCUAWrapper;
class QCloseEvent;

namespace Ui {
class SearchOPCUAServer;
}

// Finding the server, listing its endpoints and opening or closing the
// client's session, with a log of every step. Every close of the dialog
// (OK, Cancel, the window's button) ends it accepted; the caller then reads
// flagConnect, the lists and urlServer. The password field is emptied after
// every connect attempt and when the dialog ends.
class SearchOPCUAServer : public QDialog {
    Q_OBJECT

public:
    // serverMode: a session stands (disconnect offered, boxes empty). Else
    // given lists are shown with disconnect offered, and with none the
    // dialog starts a fresh search on the process-wide client (client is
    // then ignored). A null client means the process-wide one.
    SearchOPCUAServer(bool serverMode, QWidget* parent, QList<QString> servers, QList<QString> endpoints,
                      OPCUAWrapper* client);
    ~SearchOPCUAServer() override;

    // The server's certificate, key and trusted folder, for a connection
    // made on the person's behalf.
    void setPathCerts(QString& certPath, QString& keyPath, QString& trustPath);
    QList<QString> getVecNodesDlg() const { return m_Nodes; }
    OPCUAWrapper* getOPCUAWrapper() const { return m_Client; }

    // Every way the dialog ends also empties the password field.
    void done(int result) override;

    // Handed back when the dialog ends.
    bool flagConnect = false;
    QList<QString> listServers;
    QList<QString> listEndpoints;
    // The server whose endpoints were fetched last.
    QString urlServer;

signals:
    // The person closed the session.
    void signalDisconnect();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_pb_searchDevice_clicked();
    void on_pb_getEndPoint_clicked();
    void on_pb_connect_clicked();
    void on_pb_ok_clicked();
    void on_pb_cancel_clicked();
    void slotSetLogDlgSearchDevice(QString message);
    void slotSetServerDlgSearchDevice(QList<QString> servers);
    void slotSetEndpointDlgSearchDevice(QList<QString> endpoints);
    void slotErrorConnect();
    void on_pb_disconnect_clicked();
    void on_radioButton_anonimus_clicked();
    void on_radioButton_certificate_clicked();
    void on_radioButton_userpassword_clicked();
    void on_radioButton_anonimusEncrypt_clicked();

private:
    void connectClientSignals();
    void showConnectedButtons();
    void showSearchButtons();
    void enableCredentials(bool enabled);
    int chosenMode() const;
    // Runs the certificate choice for the client's secured modes.
    bool chooseCertificates(QString& certPath, QString& keyPath, QString& trustPath);
    // Reads the state handed back to the caller.
    void takeHandBack();

    std::unique_ptr<Ui::SearchOPCUAServer> ui;
    OPCUAWrapper* m_Client = nullptr;
    QList<QString> m_Nodes;
    QString m_CertPath, m_KeyPath, m_TrustPath;
};
