// Builds a stored (scrambled) configuration file from a readable plain
// configuration table and a start-options file:
//
//   make_config TABLE.csv OPTIONS.ini OUTPUT.cfg [--port N] [--tcp-port N]
//
// The table is read through the configuration model, so a row it refuses
// fails the build. OPTIONS.ini holds an [options] section with the keys of the
// stored start-options section. --port replaces the OPC UA port of the
// options; --tcp-port replaces the Modbus TCP port of every TCP channel.
// The whole file is composed first and written once: one the readers would
// refuse as too large is not written, and OUTPUT.cfg keeps its old content
// on every failure.

#include "channeldata.h"
#include "configsections.h"
#include "configtext.h"
#include "csvimporter.h"
#include "importexception.h"
#include "item.h"
#include "portio_data.h"

// Narrow UTF-8 only; this unit holds the parser's template code.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

void Report(std::string const& text)
{
    std::cerr << "make_config: " << text << '\n';
}

// A table reader that names every refused row; rows count from 0, as in the
// model's row messages.
class ReportingLoader : public CCsvLoader
{
public:
    explicit ReportingLoader(CTreeItemRoot* root)
        : CCsvLoader(root, [](std::string const&, std::string const& text) { Report(text); })
    {
    }

protected:
    void OnRowError(CImportException const& error) override { Report(error.what()); }
    void OnMisplacedKeyword() override { Report(Row() + ": misplaced header row"); }
    void OnUnknownKeyword(std::wstring const& keyword) override
    {
        Report(Row() + ": unknown row keyword \"" + EncodeUtf8(keyword) + "\"");
    }

private:
    std::string Row() const { return "row " + std::to_string(RowIndex); }
};

bool ReadOptions(std::string const& path, StartOptions& options)
{
    CSimpleIniA ini(true, false, false);
    if (ini.LoadFile(path.c_str()) < 0) {
        Report("cannot read " + path);
        return false;
    }
    CSimpleIniA::TNamesDepend present;
    ini.GetAllKeys("options", present);
    for (auto const& entry : present) {
        auto key = std::find_if(std::begin(kStartOptionKeys), std::end(kStartOptionKeys),
                                [&](StartOptionKey const& known) { return std::strcmp(known.name, entry.pItem) == 0; });
        if (key == std::end(kStartOptionKeys)) {
            Report(path + ": unknown option \"" + entry.pItem + "\"");
            return false;
        }
        options.*key->field = ini.GetValue("options", entry.pItem, "");
    }
    return true;
}

bool SetTcpPorts(CTreeItemRoot& root, std::string const& port)
{
    const std::wstring text(port.begin(), port.end());
    for (auto const& [name, item] : root) {
        auto* channel = dynamic_cast<CChannelInfo*>(item);
        auto* tcp = channel ? dynamic_cast<CPortIO_Data_TCP*>(channel->PortInfo.get()) : nullptr;
        if (tcp != nullptr && !tcp->Set_IP_Port(text)) {
            Report("bad TCP port " + port);
            return false;
        }
    }
    return true;
}

// The table followed by the start-options section, written in one go.
bool WriteConfiguration(CCsvLoader const& loader, StartOptions const& options, std::string const& path)
{
    std::wostringstream table;
    std::size_t fileBytes = 0;
    const SectionResult written =
        loader.Export(table) ? WriteConfigText(path, ReplaceStartOptions(table.str(), options), &fileBytes)
                             : SectionResult::WriteFailed;
    if (written == SectionResult::TooLarge)
        Report(path + " not written: it would take " + std::to_string(fileBytes) + " bytes, more than the " +
               std::to_string(kMaxConfigFileBytes) + " bytes (" + std::to_string(kMaxConfigFileBytes >> 20) +
               " MiB) that the server and the configurator read");
    else if (written != SectionResult::Ok)
        Report("cannot write " + path);
    return written == SectionResult::Ok;
}

int Usage()
{
    std::cerr << "usage: make_config TABLE.csv OPTIONS.ini OUTPUT.cfg [--port N] [--tcp-port N]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    FailWritesPastFileSizeLimit();
    if (argc < 4 || (argc - 4) % 2 != 0)
        return Usage();
    const std::string tablePath = argv[1], optionsPath = argv[2], outputPath = argv[3];
    std::string opcuaPort, tcpPort;
    for (int i = 4; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0)
            opcuaPort = argv[i + 1];
        else if (std::strcmp(argv[i], "--tcp-port") == 0)
            tcpPort = argv[i + 1];
        else
            return Usage();
    }

    CTreeItemRoot root;
    ReportingLoader loader(&root);
    if (!loader.Load(tablePath, true)) {
        Report(tablePath + ": the table was not accepted");
        return 1;
    }
    StartOptions options;
    if (!ReadOptions(optionsPath, options))
        return 1;
    if (!opcuaPort.empty())
        options.port = opcuaPort;
    if (!tcpPort.empty() && !SetTcpPorts(root, tcpPort))
        return 1;

    return WriteConfiguration(loader, options, outputPath) ? 0 : 1;
}
