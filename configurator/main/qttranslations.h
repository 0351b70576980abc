#pragma once

class QCoreApplication;

// Installs Qt's own Russian texts (standard buttons, file dialogs, questions)
// from Qt's translations folder into `application`; false, and Qt's English
// texts stay, when the file is missing (Debian package qt6-translations-l10n).
bool installQtTranslations(QCoreApplication& application);
