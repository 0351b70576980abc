#include "configtext.h"
#include "logging.h"
#include "mainwindow.h"
#include "qttranslations.h"
#include "texts.h"

#include <QApplication>
#include <QStringList>

#include <memory>

int main(int argc, char** argv)
{
    // The window holds the only copy of the person's configuration: a save
    // past the file-size limit is reported, not the end of the program.
    FailWritesPastFileSizeLimit();
    qRegisterMetaType<QStringList>("QStringList");
    startLog(logDirectory());
    int code = 0;
    {
        QApplication app(argc, argv);
        if (!installQtTranslations(app))
            qCWarning(logWarning) << Texts::QtTranslationsMissing;
        auto window = std::make_unique<MainWindow>();
        window->show();
        qCInfo(logInfo) << Texts::AppStarted;
        code = app.exec();
    }
    stopLog();
    return code;
}
