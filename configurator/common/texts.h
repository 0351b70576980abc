/*
 * Holds the configurator's user-facing Russian strings as compile-time constants, grouped by the
 * window or feature that shows them. Each is an inline constexpr array, so every file that
 * includes this header shares one definition and can pass it wherever a const char* or QString is
 * taken. Texts containing %1..%4 are QString::arg templates, filled in number order, as
 * TooLargeWarning does for ConfigurationTooLarge. A few line texts end in a space or a dash, so
 * that a path or code can be appended directly.
 */
#pragma once

// The configurator's own texts (message boxes, log lines, titles) in one
// place, as the people who use it read them. Form texts live in the forms,
// the busy dialog's warnings in its table of result codes (busyresults.cpp).
namespace Texts {

// Common buttons and box titles.
inline constexpr char Yes[] = "Да";
// Together with Yes above and Cancel below, these replace Qt's labels on question boxes;
// RelabelButtons sets only the buttons a box has.
inline constexpr char No[] = "Нет";
inline constexpr char Cancel[] = "Отмена";
// Title of every busy-dialog warning in busyresults.cpp.
inline constexpr char TitleAttention[] = "Внимание";
inline constexpr char TitleError[] = "Ошибка";
inline constexpr char TitleSuccess[] = "Успешно";

// Start-up and log.
inline constexpr char AppStarted[] = "Приложение запущено";
// Logged when Qt's Russian translation of its own texts is missing. The text names the file and
// the package that ships it.
inline constexpr char QtTranslationsMissing[] =
    "Не найден перевод стандартных текстов Qt qtbase_ru.qm (пакет qt6-translations-l10n)";

// Main window, tree and views.
inline constexpr char ServerNotRunning[] = "Сервер не запущен";
// Caption of the tree's root item. NameReserved below refers to the server folder of the same
// name.
inline constexpr char TreeRoot[] = "Каналы";
inline constexpr char ConfigurationFile[] = "Файл конфигурации";
inline constexpr char ChannelCount[] = "Количество каналов";
// Captions for adding each of the four item kinds, followed by the generic edit actions.
inline constexpr char AddChannel[] = "Добавить канал";
inline constexpr char AddDevice[] = "Добавить устройство";
inline constexpr char AddGroup[] = "Добавить группу";
inline constexpr char AddTag[] = "Добавить тег";
inline constexpr char Add[] = "Добавить";
inline constexpr char Edit[] = "Редактировать";
inline constexpr char Delete[] = "Удалить";
inline constexpr char Copy[] = "Копировать";
inline constexpr char Paste[] = "Вставить";

// Configuration files.
inline constexpr char OpenFileTitle[] = "Открыть файл";
inline constexpr char SaveFileTitle[] = "Сохранить файл";
// Qt filter strings in the form "name (pattern);;next". WidgetPrompt::saveFile takes the first
// pattern's suffix, so a typed name gets ".cfg" from this filter and ".csv" from TableFilter.
inline constexpr char ConfigurationFilter[] = "Конфигурация OPC UA сервера MODBUS (*.cfg);;Все файлы (*.*)";
inline constexpr char TableFilter[] = "Конфигурация OPC UA сервера MODBUS (*.csv);;Все файлы (*.*)";
// Busy-dialog labels shown while a configuration opens or saves.
inline constexpr char Opening[] = "Выполняется открытие конфигуарции, пожалуйста, подождите...";
inline constexpr char Saving[] = "Выполняется сохранение конфигурации, пожалуйста, подождите...";
// Log-line twin of the OpenFailed warning in busyresults.cpp, without the final period.
inline constexpr char OpenFailedLine[] = "Ошибка заполнения дерева, не верный формат файла";
// Log-line twin of the WriteFailed and RewriteFailed warnings, without the final period.
inline constexpr char ConfigurationWriteFailed[] = "Не удалось сохранить файл конфигурации";
// %1 and %2: the size the file would have, in MiB (rounded up) and in bytes;
// %3 and %4: the largest file the configurator and the server read, likewise.
inline constexpr char ConfigurationTooLarge[] =
    "Не удалось сохранить файл конфигурации: он занял бы %1 МиБ (%2 байт), а конфигуратор и сервер "
    "открывают файлы не больше %3 МиБ (%4 байт). Ничего не записано.";

// Adding, editing, deleting, copying and pasting.
inline constexpr char AddChannelAttachFailed[] = "Добавление канала завершилось неудачно, не удалось добавить дочерний элемент";
inline constexpr char AddChannelDuplicate[] = "Добавление канала завершилось неудачно, обнаружен дубликат";
inline constexpr char AddChannelServerFailed[] = "Добавление канала завершилось неудачно, на сервере произошла ошибка";
inline constexpr char AddDeviceAttachFailed[] = "Добавление устройства завершилось неудачно, не удалось добавить дочерний элемент в канал";
inline constexpr char AddDeviceDuplicate[] = "Добавление устройства завершилось неудачно, обнаружен дубликат";
// Used when a channel has no device address left for a new device. PasteDeviceNoFreeAddress is the
// same case for pasting.
inline constexpr char AddDeviceNoFreeAddress[] =
    "Добавление устройства невозможно: в канале нет свободного адреса устройства";
inline constexpr char AddDeviceServerFailed[] = "Добавление устройства завершилось неудачно, на сервере произошла ошибка";
inline constexpr char AddGroupAttachFailed[] = "Добавление группы завершилось неудачно, не удалось добавить дочерний элемент в устройство";
inline constexpr char AddGroupDuplicate[] = "Добавление группы завершилось неудачно, обнаружен дубликат";
inline constexpr char AddGroupServerFailed[] = "Добавление группы завершилось неудачно, на сервере произошла ошибка";
// Busy-dialog label for adding tags, the edit that may run on a worker thread.
inline constexpr char AddingTags[] = "Выполняется добавление тегов, пожалуйста, подождите...";
// Log-line twins of the TagAttachFailed and TagServerFailed warnings in busyresults.cpp.
inline constexpr char AddTagAttachFailed[] = "Добавление тега завершилось неудачно, не удалось добавить дочерний элемент в группу";
inline constexpr char AddTagServerFailed[] = "Добавление тега завершилось неудачно, на сервере произошла ошибка";
// Edit failures for channels, devices and groups: a duplicate name, or any other refusal. Tags
// have only the general failure text.
inline constexpr char EditChannelDuplicate[] = "Изменения канала завершилось неудачно, обнаружен дубликат";
inline constexpr char EditChannelFailed[] = "Изменения канала завершилось неудачно";
inline constexpr char EditDeviceDuplicate[] = "Изменения устройства завершилось неудачно, обнаружен дубликат";
inline constexpr char EditDeviceFailed[] = "Изменения устройства завершилось неудачно";
inline constexpr char EditGroupDuplicate[] = "Изменения группы завершилось неудачно, обнаружен дубликат";
inline constexpr char EditGroupFailed[] = "Изменения группы завершилось неудачно";
inline constexpr char EditTagFailed[] = "Изменение тега завершилось неудачно";
inline constexpr char PasteDeviceNoFreeAddress[] =
    "Вставка устройства невозможна: в канале нет свободного адреса устройства";
// Delete confirmation. DeleteAsk's %1 takes one of the three phrases below, already in the case
// the sentence needs; example: DeleteGroup gives "...удалить выбранную группу?". Several tags use
// DeleteTagsAsk instead.
inline constexpr char DeleteQuestion[] = "Внимание!";
inline constexpr char DeleteTitle[] = "Удаление";
inline constexpr char DeleteAsk[] = "Вы действительно хотите удалить %1?";
inline constexpr char DeleteChannel[] = "выбранный канал";
inline constexpr char DeleteDevice[] = "выбранное устройство";
inline constexpr char DeleteGroup[] = "выбранную группу";
inline constexpr char DeleteTagsAsk[] = "Вы действительно хотите удалить выбранные теги?";
// DeleteFailed reports that nothing was removed. DeletedLocallyOnly reports that the node was
// missing on the server and was removed from the tree only.
inline constexpr char DeleteFailed[] = "Удаление ноды завершилось неудачно";
// %1: the node's full name.
inline constexpr char DeletedLocallyOnly[] = "Нода %1 на сервере отсутствует, удалена локально";

// Setup dialogs.
inline constexpr char NameInvalid[] =
    "Имя должно содержать от 1 до 64 символов и не содержать точек, точек с запятой и управляющих символов";
// Name checks of the setup dialogs. NameInvalid states the rule of 1 to 64 characters with no
// dots, semicolons or control characters. NameTaken reports a clash with a sibling. NameReserved
// reports a name already used by the server's own nodes.
inline constexpr char NameTaken[] = "Элемент с таким именем уже существует";
inline constexpr char NameReserved[] =
    "Это имя занято служебным узлом сервера (папкой \"Каналы\" или служебной переменной устройства)";
inline constexpr char ValueRefused[] = "Недопустимое значение параметра";
// An address must be four numbers, each from 0 to 255.
inline constexpr char IpInvalid[] = "Неверный IP адрес: укажите четыре числа от 0 до 255";
inline constexpr char FillAllFields[] = "Заполните все поля";
inline constexpr char OpenFolderTitle[] = "Открыть каталог";
// File filters: the server certificate in DER and its private key in PEM.
inline constexpr char CertFileFilter[] = "Файл сертификата сервера MODBUS (*.der);;Все файлы (*.*)";
inline constexpr char KeyFileFilter[] = "Файл приватного ключа сервера MODBUS (*.pem);;Все файлы (*.*)";

// Tag setup dialog: read label by register type, write labels by register
// type for single and group writes.
inline constexpr const char* TagReadLabels[] = {"Чтение (функция 2)", "Чтение (функция 1)", "Чтение (функция 4)",
                                                "Чтение (функция 3)"};
// Indexed [register type][0 single write, 1 group write], in the same row order as TagReadLabels.
// Types read by Modbus functions 2 and 4 cannot be written, so both of their labels show "(-)".
// Function 1 pairs with writes 5 and 15, and function 3 with writes 6 and 16.
inline constexpr const char* TagWriteLabels[][2] = {{"Запись (-)", "Запись (-)"},
                                                    {"Запись (функция 5)", "Запись (функция 15)"},
                                                    {"Запись (-)", "Запись (-)"},
                                                    {"Запись (функция 6)", "Запись (функция 16)"}};
// %1: the label of the refused field.
inline constexpr char TagFieldRefused[] = "Недопустимое значение поля \"%1\".";

// Server start parameters, certificates, users and help.
inline constexpr char ConfigPathEmpty[] = "Заполните поле файл конфигурации!";
// Checks of the start dialog's configuration path: the field is empty, or nothing exists at that
// path.
inline constexpr char ConfigFileNotFound[] = "По указанному пути файл конфигурации не найден";
// %1: why the file cannot be read ("это не обычный файл"). The start
// dialog's refusal and the open and import commands' warning.
inline constexpr char ConfigFileUnreadable[] = "Не удалось прочитать файл конфигурации: %1";
// Start paths and options are refused when they hold a line break or begin or end with a space,
// because the server trims edge spaces and would read a different value.
inline constexpr char StartOptionRefused[] =
    "Пути и параметры запуска не должны содержать переводов строки, а также начинаться или "
    "заканчиваться пробелом: сервер отбрасывает пробелы по краям";
// Trust folder checks: the field is empty, or the path is not a folder.
inline constexpr char TrustFolderEmpty[] = "Каталог доверенных сертификатов клиентов не заполнен!";
inline constexpr char TrustFolderNotFolder[] = "Каталог доверенных сертификатов не являеться каталогом";
// The server certificate or key file is missing or cannot be read.
inline constexpr char CertificateFilesUnreadable[] =
    "Файл сертификата или приватного ключа сервера не найден или не читается";
// %1: the reason.
inline constexpr char CertificateCopyFailed[] =
    "Не удалось скопировать сертификат сервера в каталог доверенных сертификатов: %1";
// Certificate authentication was chosen but the certificate fields are empty.
inline constexpr char CertificateAuthIncomplete[] =
    "Выбрана аутентификация по сертификату, но информация по сертификатам не заполнена!";
// Login-and-password access needs the server certificate and key, because without them the
// password would travel in the clear; the server is not started.
inline constexpr char LoginPasswordNeedsCertificate[] =
    "Для входа по логину и паролю нужны файлы сертификата и приватного ключа сервера: без них "
    "пароль передавался бы открыто, поэтому сервер не запускается. Укажите оба файла или выберите "
    "анонимный доступ.";
// Result boxes for saving the start options to the configuration file.
inline constexpr char StartOptionsSaved[] = "Cохранении файла конфигурации прошло успешно";
inline constexpr char StartOptionsSaveFailed[] = "Ошибка при сохранении файла конфигурации";

// Checks of the certificate generator form. Each empty field has its own text, and the country
// must be two Latin letters, as in RU or US.
inline constexpr char CertNameEmpty[] = "Имя не заполнено";
inline constexpr char CertOrganizationEmpty[] = "Имя организации не заполнено";
inline constexpr char CertCountryNotLatin[] = "Страна указывается двумя латинскими буквами: RU, DE, US и другие";
inline constexpr char CertAddressesEmpty[] = "Домены или IP адреса не заполнено";
inline constexpr char CertFoldersEmpty[] = "Путь до каталога с сертификатами не заполнено";
inline constexpr char CertFoldersMissing[] = "Путь до каталога с сертификатами не являеться путем";
inline constexpr char CertPasswordEmpty[] = "Пароль не заполнено";
inline constexpr char CertPasswordsDiffer[] = "Пароли не совпадают";
inline constexpr char CertificatesCreated[] = "Сертификаты успешно созданы!";
// Notes that the private key is written without a password, because the server cannot read an
// encrypted key.
inline constexpr char CertificateKeyUnencrypted[] =
    "Приватный ключ записан без пароля: сервер не читает зашифрованный ключ.";
// %1: the generator's exit code.
inline constexpr char CertificatesFailed[] = "При создании сертификатов произошла ошибка!\nКод ошибки - %1";

// Refusal when an operation needs an open server configuration and none is open.
inline constexpr char NoConfigurationOpen[] = "Не открыта конфигурация сервера, операция прервана";
inline constexpr char UserLoginEmpty[] = "Заполните поле логин";
// Logins and passwords may not contain ";" or control characters, nor begin or end with a space,
// since the server trims edge spaces.
inline constexpr char UserFieldRefused[] =
    "Логин и пароль не должны содержать \";\" и управляющих символов, а также начинаться или "
    "заканчиваться пробелом: сервер отбрасывает пробелы по краям";
// Each login must be unique in the user list.
inline constexpr char UserExists[] = "Пользователь с таким логином уже существует";
inline constexpr char UsersReadFailed[] = "Не удалось прочитать файл конфигурации";

// %1: the viewer's exit code.
inline constexpr char HelpFailed[] = "Не удалось открыть справку!\nКод ошибки - %1";
// %1: the viewer's program, %2: the Debian package that holds it.
inline constexpr char HelpViewerMissing[] =
    "Программа просмотра справки %1 не найдена: установите пакет %2.";
// %1: the help file's path.
inline constexpr char HelpFileMissing[] = "Файл справки не найден: %1";

// Server process, automatic connection and closing the window.
// The first "c" of SaveBeforeStart is the Latin letter.
inline constexpr char SaveBeforeStart[] = "Перед запуском сервера cохранить изменения настроек?";
// Asked when the server is already running: restart it with the new settings?
inline constexpr char RestartServer[] = "Сервер уже запущен, перезапустить с новыми настройками?";
// Start failures: the server program file is missing, or the program failed to start.
inline constexpr char ServerProgramMissing[] = "При запуске сервера произошла ошибка! Файл сервера не найден";
inline constexpr char ServerStartFailed[] = "При запуске сервера произошла ошибка!";
// %1 is the configuration file. The server is not started when its start options cannot be written
// there.
inline constexpr char StartOptionsNotSaved[] =
    "Не удалось записать параметры запуска в файл конфигурации %1, сервер не запущен";
// Log line; the settings file's path follows the trailing space.
inline constexpr char ServerStartedLine[] = "Сервер успешно запущен! Настройки сохранены в файл ";
// Status-bar states for running and stopped; both keep a leading space.
inline constexpr char ServerRunningStatus[] = " Сервер запущен";
inline constexpr char ServerStoppedStatus[] = " Сервер не запущен";
inline constexpr char ClientAutoConnected[] = "Успешно подключились к серверу!";
// Stop results: already stopped (a box text, and a log line with an exclamation mark), stop
// failed, and stopped.
inline constexpr char ServerAlreadyStopped[] = "Сервер уже остановлен";
inline constexpr char ServerAlreadyStoppedLine[] = "Сервер уже остановлен!";
inline constexpr char ServerStopFailed[] = "При остановке сервера произошла ошибка!";
inline constexpr char ServerStopped[] = "Сервер успешно остановлен!";
inline constexpr char ServerNotRunningNow[] = "Сервер не запущен!";
// %1: the exit code; %2: the server's last messages.
inline constexpr char ServerExited[] = "Сервер завершил работу с кодом %1.\n\nПоследние сообщения сервера:\n%2";
inline constexpr char ServerCrashed[] = "Сервер аварийно завершил работу.\n\nПоследние сообщения сервера:\n%1";
// Log-line forms of ServerExited and ServerCrashed, without the server's last messages.
inline constexpr char ServerExitedLine[] = "Сервер завершил работу, код завершения %1";
inline constexpr char ServerCrashedLine[] = "Сервер аварийно завершил работу";
// Automatic connection is skipped when anonymous access is off. The text points the user to the
// Service menu to connect by login or certificate.
inline constexpr char AutoConnectSkipped[] =
    "Анонимный доступ к серверу выключен, поэтому автоматическое подключение не выполняется. "
    "Подключитесь с логином и паролем или сертификатом: Сервис -> Подключиться к серверу OPC UA.";
// %1: the try, %2: the number of tries.
inline constexpr char AutoConnectProgress[] = "Подключаемся к серверу, пожалуйста, подождите... (%1 из %2)";
// Exit questions when the server is running, or when stopping it failed.
inline constexpr char StopServerAndExit[] = "Сервер запущен, хотите остановить сервер и выйти?";
inline constexpr char StopFailedExit[] = "При остановке сервера произошла ошибка! Хотите выйти?";
// Asked before closing, opening or importing drops unsaved changes.
inline constexpr char SaveChanges[] = "Хотите сохранить изменения настроек?";

// OPC UA client.
inline constexpr char ClientServerSearched[] = "Поиск сервера успешно завершен.";
// Discovery and endpoint failures; %1 in each takes the error code.
inline constexpr char ClientSearchFailed[] = "Не удалось найти сервер. Обнаружение сервера включено? Код ошибки %1";
// A search is refused while the client is connected.
inline constexpr char ClientSearchWhileConnected[] = "Поиск отменен: клиент подключен к серверу, сначала отключитесь";
inline constexpr char ClientEndpointsFailed[] = "Не удалось получить конечные точки. Код ошибки %1";
inline constexpr char ClientEndpointConnectFailed[] = "Не удалось подключиться к конечной точке. Код ошибки %1";
inline constexpr char ClientNoEndpoints[] = "Не удалось найти конечные точки на сервере.";
inline constexpr char ClientEndpointsListed[] = "Получение конечных точек успешно завершено.";
inline constexpr char ClientServerUnavailable[] = "Сервер недоступен, действие отменено";
// %1 is the chosen endpoint's text.
inline constexpr char ClientEndpointChosen[] = "Выбрана конечная точка: %1";
inline constexpr char ClientConnected[] = "Подключение успешно завершено.";
inline constexpr char ClientAutoConnectRejected[] =
    "Не удалось автоматически подключиться к конечной точке. Попробуйте в ручную. Код ошибки %1";
// Each connection failure names its likely cause: a wrong security policy, a wrong login or
// password, an application URI that does not match the client certificate, or a client certificate
// the server does not trust.
inline constexpr char ClientWrongPolicy[] =
    "Не удалось подключиться к конечной точке. Возможно, неверная политика безопасности. Код ошибки %1";
inline constexpr char ClientWrongLogin[] =
    "Не удалось подключиться к конечной точке. Неверный логин или пароль. Код ошибки %1";
inline constexpr char ClientCertificateUriRefused[] =
    "Не удалось подключиться к конечной точке. URI приложения не совпадает с URI в сертификате клиента. Код ошибки %1";
inline constexpr char ClientCertificateRefused[] =
    "Не удалось подключиться к конечной точке. Сервер не доверяет сертификату клиента. Код ошибки %1";
inline constexpr char ClientAlreadyConnected[] = "Подключение уже установлено, сначала отключитесь";
// %1 is the reason the client certificate or key could not be read, or the folder that holds no
// .der files.
inline constexpr char ClientCertificateUnreadable[] = "Не удалось прочитать сертификат/ключ клиента: %1";
inline constexpr char ClientNoTrustedCertificates[] = "В папке доверенных сертификатов нет файлов *.der: %1";
inline constexpr char ClientChoiceOffGuiThread[] =
    "Подключение с сертификатом возможно только из окна поиска сервера";
// %1 is the node's name; %2 and %3 fill the standard OPC UA node id form ns=<index>;s=<string>.
inline constexpr char ClientNodeFound[] = "Найдена нода: %1 - ns=%2;s=%3";
inline constexpr char ClientDisconnectFailed[] = "Ошибка отключения от сервера";
inline constexpr char ClientConnectionLost[] = "Соединение с сервером потеряно. Код ошибки %1";
// Method-call texts with %1 as the method name. ClientMethodError ends in "- " so the error code
// can be appended. ClientMethodRefused's %2 takes what the method returned.
inline constexpr char ClientNotConnected[] = "Нет подключения к серверу, метод %1 не вызван";
inline constexpr char ClientMethodDone[] = "Вызов метода %1 успешно завершен";
inline constexpr char ClientMethodError[] = "Ошибка вызова метода %1, код ошибки - ";
inline constexpr char ClientMethodRefused[] = "Метод %1 вернул %2";
// Sent when the server gave no answer, so whether the call took effect is unknown.
inline constexpr char ClientMethodTimedOut[] = "Сервер не ответил на вызов метода %1, состояние сервера неизвестно";
// Subscription texts. In ClientItemFailed, %1 is the node and %2 the monitoring error.
inline constexpr char ClientSubscriptionFailed[] = "Не удалось создать запрос на подписку. Код ошибки %1";
inline constexpr char ClientItemFailed[] = "Ошибка мониторинга ноды %1: %2";
inline constexpr char ClientSubscribeAborted[] = "Операция создания подписки прервана, возникли ошибки мониторинга";
inline constexpr char ClientUnsubscribeFailed[] = "Не удалось создать запрос на отмену подписки. Код ошибки %1";
inline constexpr char ClientUnknownType[] = "Поступил неизвестный тип ноды";

// Server search and connection dialog.
inline constexpr char SearchDefaultUrl[] = "opc.tcp://127.0.0.1:4840";
// Placeholder entries for lists when a search finds no servers, devices or endpoints.
inline constexpr char SearchNoServers[] = "Нет найденных серверов";
inline constexpr char SearchNoDevices[] = "Нет найденных устройств";
inline constexpr char SearchNoEndpoints[] = "Нет найденных точек";
// Ends with a line feed, unlike its neighbours.
inline constexpr char SearchDisconnected[] = "Отключение от сервера успешно завершено\n";

// Main window: connecting and monitoring.
inline constexpr char ConnectedStatus[] = " Подключены к серверу (%1).";
// Points the user to starting the server or connecting through the Service menu.
inline constexpr char NoConnectedServers[] =
    "Нет подключенных серверов, запустите сервер или подключитесь к нему через меню Сервис";
// Busy-dialog labels for creating and removing subscriptions.
inline constexpr char Subscribing[] = "Выполняется создание подписки, пожалуйста, подождите...";
inline constexpr char Unsubscribing[] = "Выполняется отключение подписки, пожалуйста, подождите...";
// A QDateTime format with milliseconds, the same pattern that logging.cpp stamps on log lines.
inline constexpr char MonitoringTimeFormat[] = "yyyy-MM-dd hh:mm:ss.zzz";
// Quality of every monitored tag once the connection is lost.
inline constexpr char QualityConnectionLost[] = "BadConnectionClosed";

} // namespace Texts
