#pragma once

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "configtext.h"
#include "engine_fixtures.h"
#include "item.h"
#include "logger.h"
#include "support/log_capture.h"

// Keyword rows of the configuration table.
inline const std::wstring kChannelKeyword = L"CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n";
inline const std::wstring kDeviceKeyword = L"DEVICE;1;2;3;4;5;6;7\n";
inline const std::wstring kGroupKeyword = L"GROUP;1;2;3\n";
inline const std::wstring kTagKeyword = L"TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";

// A TCP channel row to a slave on 127.0.0.1, pausing pauseMs before each request.
inline std::wstring TcpChannelRow(const std::wstring& name, uint16_t port, unsigned timeoutMs = 500,
                                  unsigned retries = 3, unsigned pauseMs = 0)
{
    return L";" + name + L";TCP-соединение;MODBUS TCP;" + std::to_wstring(timeoutMs) + L";" +
           std::to_wstring(retries) + L";" + std::to_wstring(pauseMs) + L";127.0.0.1;" + std::to_wstring(port) +
           L";1000\n";
}

// A scrambled configuration file in the temporary directory, removed at the end.
class ConfigFile
{
public:
    explicit ConfigFile(const std::wstring& table)
    {
        char path[] = "/tmp/engine_config_XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        m_Path = path;
        std::wstring text = table;
        ScrambleText(text);
        WriteFileReplacing(m_Path, EncodeUtf8(text));
    }
    ~ConfigFile() { unlink(m_Path.c_str()); }
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// The node under a root by its full name (names joined with ".").
template <typename T>
T* FindNode(CItem& root, const std::string& fullName)
{
    CItem* node = &root;
    std::stringstream names(fullName);
    std::string name;
    while (node != nullptr && std::getline(names, name, '.'))
        node = node->FindChildByName(name.c_str());
    return dynamic_cast<T*>(node);
}

