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
inline constexpr char NameInvalid[] =
    "Имя должно содержать от 1 до 64 символов и не содержать точек, точек с запятой и управляющих символов";
inline constexpr char NameTaken[] = "Элемент с таким именем уже существует";
inline constexpr char ValueRefused[] = "Недопустимое значение параметра";
inline constexpr char IpInvalid[] = "Неверный IP адрес: укажите четыре числа от 0 до 255";
inline constexpr char FillAllFields[] = "Заполните все поля";
inline constexpr char OpenFileTitle[] = "Открыть файл";
inline constexpr char OpenFolderTitle[] = "Открыть каталог";
inline constexpr char CertFileFilter[] = "Файл сертификата сервера MODBUS (*.der);;Все файлы (*.*)";
inline constexpr char KeyFileFilter[] = "Файл приватного ключа сервера MODBUS (*.pem);;Все файлы (*.*)";

} // namespace Texts
