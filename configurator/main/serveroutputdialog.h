#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class ServerOutputDialog;
}

// The server's messages as they stood when the dialog was opened.
class ServerOutputDialog : public QDialog {
    Q_OBJECT

public:
    explicit ServerOutputDialog(QWidget* parent = nullptr);
    ~ServerOutputDialog() override;

    // Shows text as plain text (server output is never markup), scrolled to
    // its end.
    void Init(const QString& text);

private:
    std::unique_ptr<Ui::ServerOutputDialog> ui;
};
