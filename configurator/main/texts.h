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

// Main window, tree and views.
inline constexpr char ServerNotRunning[] = "Сервер не запущен";
inline constexpr char TreeRoot[] = "Каналы";

// Configuration files.

// Busy dialog.

// Adding, editing, deleting, copying and pasting.

// Setup dialogs.

} // namespace Texts
