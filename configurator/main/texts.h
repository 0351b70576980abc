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
inline constexpr char AddChannelAttachFailed[] = "Добавление канала завершилось неудачно, не удалось добавить дочерний элемент";
inline constexpr char AddChannelDuplicate[] = "Добавление канала завершилось неудачно, обнаружен дубликат";
inline constexpr char AddChannelServerFailed[] = "Добавление канала завершилось неудачно, на сервере произошла ошибка";
inline constexpr char AddDeviceAttachFailed[] = "Добавление устройства завершилось неудачно, не удалось добавить дочерний элемент в канал";
inline constexpr char AddDeviceDuplicate[] = "Добавление устройства завершилось неудачно, обнаружен дубликат";
inline constexpr char AddDeviceServerFailed[] = "Добавление устройства завершилось неудачно, на сервере произошла ошибка";
inline constexpr char AddGroupAttachFailed[] = "Добавление группы завершилось неудачно, не удалось добавить дочерний элемент в устройство";
inline constexpr char AddGroupDuplicate[] = "Добавление группы завершилось неудачно, обнаружен дубликат";
inline constexpr char AddGroupServerFailed[] = "Добавление группы завершилось неудачно, на сервере произошла ошибка";
inline constexpr char AddingTags[] = "Выполняется добавление тегов, пожалуйста, подождите...";
inline constexpr char AddTagAttachFailed[] = "Добавление тега завершилось неудачно, не удалось добавить дочерний элемент в группу";
inline constexpr char AddTagServerFailed[] = "Добавление тега завершилось неудачно, на сервере произошла ошибка";
inline constexpr char EditChannelDuplicate[] = "Изменения канала завершилось неудачно, обнаружен дубликат";
inline constexpr char EditChannelFailed[] = "Изменения канала завершилось неудачно";
inline constexpr char EditDeviceDuplicate[] = "Изменения устройства завершилось неудачно, обнаружен дубликат";
inline constexpr char EditDeviceFailed[] = "Изменения устройства завершилось неудачно";
inline constexpr char EditGroupDuplicate[] = "Изменения группы завершилось неудачно, обнаружен дубликат";
inline constexpr char EditGroupFailed[] = "Изменения группы завершилось неудачно";
inline constexpr char EditTagFailed[] = "Изменение тега завершилось неудачно";
inline constexpr char DeleteQuestion[] = "Внимание!";
inline constexpr char DeleteTitle[] = "Удаление";
inline constexpr char DeleteAsk[] = "Вы действительно хотите удалить %1?";
inline constexpr char DeleteChannel[] = "выбранный канал";
inline constexpr char DeleteDevice[] = "выбранное устройство";
inline constexpr char DeleteGroup[] = "выбранную группу";
inline constexpr char DeleteTagsAsk[] = "Вы действительно хотите удалить выбранные теги?";
inline constexpr char DeleteFailed[] = "Удаление ноды завершилось неудачно";

// Setup dialogs.

} // namespace Texts
