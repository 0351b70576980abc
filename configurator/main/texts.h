#pragma once

// The configurator's own texts (message boxes, log lines, titles) in one
// place, as the people who use it read them. Form texts live in the forms.
namespace Texts {

// Common buttons and box titles.
inline constexpr char Yes[] = "Да";
inline constexpr char No[] = "Нет";
inline constexpr char Cancel[] = "Отмена";
inline constexpr char TitleAttention[] = "Внимание";
inline constexpr char TitleError[] = "Ошибка";
inline constexpr char TitleSuccess[] = "Успешно";

// Start-up and log.
inline constexpr char AppStarted[] = "Приложение запущено";

// Main window, tree and views.
inline constexpr char ServerNotRunning[] = "Сервер не запущен";
inline constexpr char TreeRoot[] = "Каналы";
inline constexpr char ConfigurationFile[] = "Файл конфигурации";
inline constexpr char ChannelCount[] = "Количество каналов";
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
inline constexpr char ConfigurationFilter[] = "Конфигурация OPC UA сервера MODBUS (*.cfg);;Все файлы (*.*)";
inline constexpr char TableFilter[] = "Конфигурация OPC UA сервера MODBUS (*.csv);;Все файлы (*.*)";
inline constexpr char Opening[] = "Выполняется открытие конфигуарции, пожалуйста, подождите...";
inline constexpr char Saving[] = "Выполняется сохранение конфигурации, пожалуйста, подождите...";
inline constexpr char OpenFailedLine[] = "Ошибка заполнения дерева, не верный формат файла";
inline constexpr char SaveFailedLine[] = "Не удалось сохранить файл конфигурации";

// Busy dialog.

// Adding, editing, deleting, copying and pasting.

// Setup dialogs.

} // namespace Texts
