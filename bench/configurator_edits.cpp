// The configurator's window editing one group of 60 000 tags, 16-bit holding
// registers at consecutive addresses 1 to 60 000, without a server:
// - one paste of the group's first tag, whose copy has to move past every
//   taken address, against one paste of its last tag, whose next address is
//   free;
// - the add-tags command with 1 000 and with 10 000 tags, the group opened
//   anew before each: the ratio of their times, and the time per tag against
//   one pass over the group's tags (what a search through them per added tag
//   would at least cost).
// No figure is asserted.

#include "configsections.h"
#include "datagdata.h"
#include "mainwindow.h"
#include "dialog_prompt.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTagsInGroup = 60000;
constexpr int kSmallBatch = 1000;
constexpr int kLargeBatch = 10000;
constexpr int kHoldingRegister = 3;
constexpr int kRuns = 5;

std::wstring TagName(int number)
{
    wchar_t name[16];
    std::swprintf(name, 16, L"T%05d", number);
    return name;
}

std::wstring TableText()
{
    std::wstring text = L"CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
                        L";Bench;TCP-соединение;MODBUS TCP;1000;1;0;127.0.0.1;502;1000\n"
                        L"DEVICE;1;2;3;4;5;6;7\n;D;1;Да;125;2000;0;Да\n"
                        L"GROUP;1;2;3\n;G;100;мс\n"
                        L"TAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";
    for (int tag = 0; tag < kTagsInGroup; ++tag)
        text += L";" + TagName(tag) + L";Выходной регистр;" + std::to_wstring(tag + 1) +
                L";0;0;Да;Да;Одиночная;Цел16;BA;Нет;;;;;Константа;0\n";
    return text;
}

double SecondsOf(const std::function<void()>& step)
{
    const Clock::time_point start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills the tag dialog with a count of 16-bit holding registers from
// address 1 and confirms it; every other box answers its default.
class AddTagsPrompt : public DialogPrompt {
public:
    int exec(QDialog& dialog) override
    {
        dialog.findChild<QComboBox*>("regTypeBox")->setCurrentIndex(kHoldingRegister);
        dialog.findChild<QComboBox*>("valTypeBox")->setCurrentText("Цел16");
        dialog.findChild<QSpinBox*>("addrBox")->setValue(1);
        dialog.findChild<QSpinBox*>("spinBox_5")->setValue(count);
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    }

    int count = 1;
};

class Bench {
public:
    explicit Bench(const QString& stored) : m_Stored(stored) { window.show(); }

    // Opens the stored group and selects it, its tag view shown.
    bool openGroup()
    {
        if (window.openConfiguration(m_Stored, false) != 0)
            return false;
        auto* tree = window.findChild<QTreeWidget*>("treeWidget");
        tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(0)->child(0));
        QApplication::processEvents();
        return tagView()->model()->rowCount() == kTagsInGroup;
    }

    // The tag of the row copied by the tag view's command, then pasted.
    double pasteRow(int row)
    {
        tagView()->selectRow(row);
        QMetaObject::invokeMethod(&window, "tag_copy_action_triggered");
        return SecondsOf([&] { QMetaObject::invokeMethod(&window, "tag_paste_action_triggered"); });
    }

    double addTags(int count)
    {
        prompt.count = count;
        return SecondsOf([&] { QMetaObject::invokeMethod(&window, "on_add_tag_action_triggered"); });
    }

    int rows() { return tagView()->model()->rowCount(); }

    const CItem& group() const
    {
        return *window.tree().begin()->second->begin()->second->begin()->second;
    }

    AddTagsPrompt prompt;

private:
    QTableView* tagView() { return window.findChild<QTableView*>("tableView"); }

    QString m_Stored;
    MainWindow window;
};

bool Failed(const char* what)
{
    std::fprintf(stderr, "configurator_edits: %s\n", what);
    return false;
}

bool MeasurePastes(Bench& bench)
{
    if (!bench.openGroup())
        return Failed("the window could not open the group");
    const double pastePastTaken = bench.pasteRow(0);
    if (!bench.openGroup())
        return Failed("the window could not open the group");
    const double pasteNextFree = bench.pasteRow(kTagsInGroup - 1);
    if (bench.rows() != kTagsInGroup + 1)
        return Failed("the paste added no tag");
    std::printf("paste of a tag, %d addresses taken after it   %8.3f s\n", kTagsInGroup, pastePastTaken);
    std::printf("paste of a tag, next address free              %8.3f s  ratio %.1f\n", pasteNextFree,
                pastePastTaken / pasteNextFree);
    return true;
}

// Best of kRuns, the group opened anew before each.
bool BestAddSeconds(Bench& bench, int count, double& best)
{
    best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        if (!bench.openGroup())
            return Failed("the window could not open the group");
        best = std::min(best, bench.addTags(count));
        if (bench.rows() != kTagsInGroup + count || !bench.prompt.warnings.isEmpty())
            return Failed("the add-tags command did not add every tag");
    }
    return true;
}

// The time of one pass over the group asking each tag whether it duplicates
// a tag that none does: what a search through the siblings costs per step.
double BestScanSeconds(const CItem& group)
{
    CDATagInfo probe;
    probe.RegType = MB_HOLDING_REGISTER;
    probe.Addr = kTagsInGroup + 1;
    double best = 1e9;
    bool found = false;
    for (int run = 0; run < kRuns; ++run)
        best = std::min(best, SecondsOf([&] { found = group.HasChildDublicate(&probe) || found; }));
    return found ? 0 : best;
}

// A command's time is a fixed part (the tag view filled again with the whole
// group) and a part per added tag, here the time the larger batch takes
// beyond the smaller's.
bool MeasureAdds(Bench& bench)
{
    double small = 0, large = 0;
    if (!BestAddSeconds(bench, kSmallBatch, small) || !BestAddSeconds(bench, kLargeBatch, large))
        return false;
    const double perTag = (large - small) / (kLargeBatch - kSmallBatch);
    const double scan = BestScanSeconds(bench.group());
    std::printf("add-tags command, best of %d runs:\n", kRuns);
    std::printf("  %5d tags                                    %8.3f s\n", kSmallBatch, small);
    std::printf("  %5d tags                                    %8.3f s  ratio %.2f (at most %d when linear)\n",
                kLargeBatch, large, large / small, kLargeBatch / kSmallBatch);
    std::printf("  per tag beyond the %d tags' time: %.2f µs, %.3f of one pass over the group (%.1f µs)\n",
                kSmallBatch, perTag * 1e6, perTag / scan, scan * 1e6);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const std::string stored = folder.filePath("group.cfg").toStdString();
    if (WriteConfigText(stored, TableText()) != SectionResult::Ok) {
        std::fprintf(stderr, "configurator_edits: cannot write %s\n", stored.c_str());
        return 1;
    }
    Bench bench(QString::fromStdString(stored));
    setPrompt(&bench.prompt);
    std::printf("one group of %d 16-bit holding registers at addresses 1 to %d\n", kTagsInGroup, kTagsInGroup);
    const bool measured = MeasurePastes(bench) && MeasureAdds(bench);
    setPrompt(nullptr);
    return measured ? 0 : 1;
}
