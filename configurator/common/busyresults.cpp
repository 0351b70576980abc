/*
 * Maps busy-dialog result codes to the warning shown before the dialog closes. A fixed table pairs
 * each failure code with the attention title and a Russian text. warningOf searches the table
 * linearly and hands out a pointer into it. Codes missing from the table, among them Done,
 * ReadFailed and TooLarge, give null, so the dialog closes without a warning of its own.
 */
#include "busyresults.h"

#include "texts.h"

#include <algorithm>
#include <iterator>

namespace BusyResult {
namespace {
// One row of the table: the code, and the title and text the dialog shows for it.
struct Entry {
    Code code;
    Warning warning;
};

// Static storage, so the pointers warningOf returns stay valid for the whole run. Row order does
// not matter; if a code were listed twice, only its first row would ever be found.
const Entry kWarnings[] = {
    {AutoConnectNotFound,
     {Texts::TitleAttention, "Не удалось автоматически подключиться к серверу. Проверьте, запущен ли сервер, "
                             "доступны ли IP адрес и порт, и попробуйте вручную."}},
    {AutoConnectNoEndpoints,
     {Texts::TitleAttention, "Не удалось автоматически получить конечные точки. Проверьте, запущен ли сервер, "
                             "доступны ли IP адрес и порт, и попробуйте вручную."}},
    {AutoConnectRefused,
     {Texts::TitleAttention, "Не удалось автоматически подключиться к конечной точке. Проверьте, запущен ли "
                             "сервер, доступны ли IP адрес и порт, и попробуйте вручную."}},
    {AutoConnectFailed,
     {Texts::TitleAttention, "Не удалось подключиться к конечной точке. Проверьте, запущен ли сервер, доступны ли "
                             "IP адрес и порт, и попробуйте вручную."}},
    {TagAttachFailed,
     {Texts::TitleAttention,
      "Добавление тега завершилось неудачно, не удалось добавить дочерний элемент в группу."}},
    {TagServerFailed, {Texts::TitleAttention, "Добавление тега завершилось неудачно, на сервере произошла ошибка."}},
    {OpenFailed, {Texts::TitleAttention, "Ошибка заполнения дерева, не верный формат файла."}},
    {UnsubscribeFailed,
     {Texts::TitleAttention, "Ошибка отключение подписки выбранных тегов, подробности смотрите с логе."}},
    {PollingOffFailed,
     {Texts::TitleAttention, "Ошибка отключение опроса выбранных тегов, подробности смотрите с логе."}},
    {SubscribeFailed,
     {Texts::TitleAttention, "Ошибка создания подписки выбранных тегов, подробности смотрите с логе."}},
    {PollingOnFailed, {Texts::TitleAttention, "Ошибка запуска опроса выбранных тегов, подробности смотрите с логе."}},
    {WriteFailed, {Texts::TitleAttention, "Не удалось сохранить файл конфигурации."}},
    {RewriteFailed, {Texts::TitleAttention, "Не удалось сохранить файл конфигурации."}},
};
}

const Warning* warningOf(int code)
{
    // Takes int rather than Code, so the dialog can pass the worker's raw number; a value outside
    // the enumeration simply finds no row. Example: 12 matches WriteFailed and returns its
    // warning, while 14 matches nothing and gives null.
    const auto entry = std::find_if(std::begin(kWarnings), std::end(kWarnings),
                                    [code](const Entry& candidate) { return candidate.code == code; });
    return entry == std::end(kWarnings) ? nullptr : &entry->warning;
}
}
