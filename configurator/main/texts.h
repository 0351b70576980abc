/*
 * Defines the configurator's user-facing texts as inline constexpr char arrays, so every file that
 * includes the header shares one definition. Callers wrap them in QString, which reads them as
 * UTF-8, so this file must stay in that encoding. Texts with %1, %2 or %3 are completed with
 * QString::arg, as mainwindow_service.cpp does with exit statuses.
 */
#pragma once

// The configurator's own texts (message boxes, log lines, titles) in one
// place, as the people who use it read them. Form texts live in the forms.
namespace Texts {

// Common buttons and box titles.
inline constexpr char Yes[] = "Да";
// Button captions are kept apart from the titles below, which go into a box's title bar.
inline constexpr char No[] = "Нет";
inline constexpr char Cancel[] = "Отмена";
// mainwindow_service.cpp passes TitleAttention to prompt().warn, TitleError to warnAndLog and
// TitleSuccess to inform, each as the box title.
inline constexpr char TitleAttention[] = "Внимание";
inline constexpr char TitleError[] = "Ошибка";
inline constexpr char TitleSuccess[] = "Успешно";

// Start-up and log.

// Main window, tree and views.
inline constexpr char ServerNotRunning[] = "Сервер не запущен";
// Takes no arguments and is shown as it stands.
inline constexpr char TreeRoot[] = "Каналы";

// Configuration files.

// Busy dialog.

// Adding, editing, deleting, copying and pasting.

// Setup dialogs.

// OPC UA client.
inline constexpr char ClientServerSearched[] = "Поиск сервера успешно завершен.";
// Wherever a client text ends in 'Код ошибки %1', arg() fills %1 with the numeric status of the
// client call that failed.
inline constexpr char ClientSearchFailed[] = "Не удалось найти сервер. Обнаружение сервера включено? Код ошибки %1";
inline constexpr char ClientSearchWhileConnected[] = "Поиск отменен: клиент подключен к серверу, сначала отключитесь";
inline constexpr char ClientEndpointsFailed[] = "Не удалось получить конечные точки. Код ошибки %1";
inline constexpr char ClientEndpointConnectFailed[] = "Не удалось подключиться к конечной точке. Код ошибки %1";
inline constexpr char ClientNoEndpoints[] = "Не удалось найти конечные точки на сервере.";
inline constexpr char ClientEndpointsListed[] = "Получение конечных точек успешно завершено.";
inline constexpr char ClientServerUnavailable[] = "Сервер недоступен, действие отменено";
inline constexpr char ClientEndpointChosen[] = "Выбрана конечная точка: %1";
inline constexpr char ClientConnected[] = "Подключение успешно завершено.";
inline constexpr char ClientAutoConnectRejected[] =
    "Не удалось автоматически подключиться к конечной точке. Попробуйте в ручную. Код ошибки %1";
// The wrong-policy, wrong-login and two certificate texts each name a likely cause of a refused
// connection and still end with the code.
inline constexpr char ClientWrongPolicy[] =
    "Не удалось подключиться к конечной точке. Возможно, неверная политика безопасности. Код ошибки %1";
inline constexpr char ClientWrongLogin[] =
    "Не удалось подключиться к конечной точке. Неверный логин или пароль. Код ошибки %1";
// The URI compared here is kServerApplicationUri in applicationuri.h, which the certificate
// generator also writes into the certificate.
inline constexpr char ClientCertificateUriRefused[] =
    "Не удалось подключиться к конечной точке. URI приложения не совпадает с URI в сертификате клиента. Код ошибки %1";
inline constexpr char ClientCertificateRefused[] =
    "Не удалось подключиться к конечной точке. Сервер не доверяет сертификату клиента. Код ошибки %1";
inline constexpr char ClientAlreadyConnected[] = "Подключение уже установлено, сначала отключитесь";
inline constexpr char ClientCertificateUnreadable[] = "Не удалось прочитать сертификат/ключ клиента: %1";
// %1 takes a folder path; only files ending in .der in that folder count as trusted certificates.
inline constexpr char ClientNoTrustedCertificates[] = "В папке доверенных сертификатов нет файлов *.der: %1";
inline constexpr char ClientChoiceOffGuiThread[] =
    "Подключение с сертификатом возможно только из окна поиска сервера";
// %1 comes before an OPC UA node id written as ns=%2;s=%3, so %2 takes the namespace index and %3
// the string identifier.
inline constexpr char ClientNodeFound[] = "Найдена нода: %1 - ns=%2;s=%3";
inline constexpr char ClientDisconnectFailed[] = "Ошибка отключения от сервера";
inline constexpr char ClientConnectionLost[] = "Соединение с сервером потеряно. Код ошибки %1";
inline constexpr char ClientNotConnected[] = "Нет подключения к серверу, метод %1 не вызван";
inline constexpr char ClientMethodDone[] = "Вызов метода %1 успешно завершен";
// arg() fills only the method name here; the text ends in a dash and has no placeholder for the
// code.
inline constexpr char ClientMethodError[] = "Ошибка вызова метода %1, код ошибки - ";
// %1 takes the method name and %2 the value it returned.
inline constexpr char ClientMethodRefused[] = "Метод %1 вернул %2";
// A call that gets no answer is reported as having an unknown outcome, not as a failure.
inline constexpr char ClientMethodTimedOut[] = "Сервер не ответил на вызов метода %1, состояние сервера неизвестно";
inline constexpr char ClientSubscriptionFailed[] = "Не удалось создать запрос на подписку. Код ошибки %1";
inline constexpr char ClientItemFailed[] = "Ошибка мониторинга ноды %1: %2";
inline constexpr char ClientSubscribeAborted[] = "Операция создания подписки прервана, возникли ошибки мониторинга";
inline constexpr char ClientUnsubscribeFailed[] = "Не удалось создать запрос на отмену подписки. Код ошибки %1";
inline constexpr char ClientUnknownType[] = "Поступил неизвестный тип ноды";

} // namespace Texts
