// The configurator's window on a stored configuration of 100 000 tags (ten
// devices with one group of 10 000 tags each): opening it (file read, tree,
// tree view), saving it, the memory the window holds per tag, selecting one
// group (tag view filled) and sorting the tag view by a column. Open and save
// are compared with the model's plain load and export of the same file, in
// the same run.

#include "configsections.h"
#include "csvimporter.h"
#include "mainwindow.h"
#include "paired_runs.h"

#include <QApplication>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Ten devices with one group of 10 000 tags each gives kTags = 100 000, the divisor for every
// per-tag figure below.
constexpr int kDevices = 10;
constexpr int kTagsPerGroup = 10000;
constexpr int kTags = kDevices * kTagsPerGroup;
constexpr int kRuns = 3;

// Pads the number to five digits after the prefix, so L"T" with 42 gives "T00042".
std::wstring Numbered(const wchar_t* prefix, int number)
{
    wchar_t name[16];
    std::swprintf(name, 16, L"%ls%05d", prefix, number);
    return name;
}

// One TCP channel of emulated devices; every tag a 32-bit float input register.
std::wstring TableText()
{
    // Each 32-bit float input register spans two registers, so tag n sits at address 1 + 2n: tag 0
    // at 1, tag 1 at 3, the last at 19 999.
    std::wstring text = L"CHANNEL;1;2;3;4;5;6;7;8;9;10;11;12;13;14\n"
                        L";Bench;TCP-соединение;MODBUS TCP;1000;1;0;127.0.0.1;502;1000\n";
    for (int device = 1; device <= kDevices; ++device) {
        text += L"DEVICE;1;2;3;4;5;6;7\n;" + Numbered(L"D", device) + L";" + std::to_wstring(device) +
                L";Да;125;2000;0;Да\nGROUP;1;2;3\n;G;100;мс\nTAG;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17\n";
        for (int tag = 0; tag < kTagsPerGroup; ++tag)
            text += L";" + Numbered(L"T", tag) + L";Входной регистр;" + std::to_wstring(1 + 2 * tag) +
                    L";0;0;Да;;;Вещ32;DC BA;Нет;;;;;Случайное число\n";
    }
    return text;
}

double SecondsOf(const std::function<void()>& step)
{
    const Clock::time_point start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of kRuns.
double BestSecondsOf(const std::function<void()>& step)
{
    // Starts far above any run, so the first run always sets the best.
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run)
        best = std::min(best, SecondsOf(step));
    return best;
}

long HeapInUse()
{
    // glibc's count of heap bytes in allocated chunks, taken before and after a step.
    return static_cast<long>(mallinfo2().uordblks);
}

// Heap bytes per tag that `holder` keeps after the step.
long BytesPerTagHeld(const std::function<void()>& step)
{
    const long before = HeapInUse();
    step();
    // Integer division truncates; the result is negative if the step frees more than it allocates.
    return (HeapInUse() - before) / kTags;
}

void Settle()
{
    // Runs queued events so that a timed step includes the layout and painting it triggers.
    QApplication::processEvents();
}

void Report(const char* step, double seconds, double reference)
{
    std::printf("%-34s %8.3f s  %8.3f s  %6.2f\n", step, seconds, reference, seconds / reference);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const std::string stored = folder.filePath("bench.cfg").toStdString();
    if (WriteConfigText(stored, TableText()) != SectionResult::Ok) {
        std::fprintf(stderr, "configurator_files: cannot write %s\n", stored.c_str());
        return 1;
    }

    MainWindow window;
    window.show();
    Settle();
    // Resident size in KiB; it is converted to bytes per tag by ×1024 / kTags below.
    const long residentBefore = PairedRuns::ResidentKiB(getpid());
    int code = 0;
    double firstOpen = 0;
    // The first open is timed inside the heap measurement, so both figures come from the same
    // open.
    const long windowHeapPerTag = BytesPerTagHeld([&] {
        firstOpen = SecondsOf([&] {
            code = window.openConfiguration(QString::fromStdString(stored), false);
            Settle();
        });
    });
    const long residentPerTag = (PairedRuns::ResidentKiB(getpid()) - residentBefore) * 1024 / kTags;
    // Each device holds one group, so a complete open yields exactly kDevices groups.
    if (code != 0 || window.groups().size() != kDevices) {
        std::fprintf(stderr, "configurator_files: the window could not open the file (code %d)\n", code);
        return 1;
    }

    CTreeItemRoot modelTree;
    // The model alone is loaded into its own root, then freed before the timed loads so it does
    // not inflate them.
    const long modelHeapPerTag = BytesPerTagHeld([&] { CCsvLoader(&modelTree).Load(stored, false); });
    modelTree.DeleteAllChildren();
    const double modelLoad = BestSecondsOf([&] {
        // Each run loads into a fresh root that is destroyed at scope end, so runs do not pile up.
        CTreeItemRoot root;
        CCsvLoader(&root).Load(stored, false);
    });
    const double modelExport = BestSecondsOf([&] {
        // The loader takes a non-const root, so the window's tree is cast for an export-only use,
        // written beside the window's save.
        CCsvLoader(const_cast<CTreeItemRoot*>(&window.tree())).Export(folder.filePath("model.cfg").toStdString(), false);
    });
    // Reopening replaces the loaded configuration; the open figure is the best of the first open
    // and three reopens.
    const double open = std::min(firstOpen, BestSecondsOf([&] {
        window.openConfiguration(QString::fromStdString(stored), false);
        Settle();
    }));
    const double save = BestSecondsOf([&] { window.saveConfiguration(folder.filePath("saved.cfg"), false); });

    auto* tree = window.findChild<QTreeWidget*>("treeWidget");
    auto* tagView = window.findChild<QTableView*>("tableView");
    QTreeWidgetItem* channel = tree->topLevelItem(0)->child(0);
    // The tag tab current, as a person looking at tags has it.
    tree->setCurrentItem(channel->child(0)->child(0));
    window.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    Settle();
    const double select = SecondsOf([&] {
        tree->setCurrentItem(channel->child(1)->child(0));
        // repaint paints synchronously, so the time includes drawing the newly filled rows.
        tagView->viewport()->repaint();
    });
    const double sort = SecondsOf([&] {
        // Sorts column 2 in descending order, reversing the ascending order the rows were filled
        // in.
        tagView->sortByColumn(2, Qt::DescendingOrder);
        tagView->viewport()->repaint();
    });

    std::printf("%d tags, %d in the selected group; best of %d runs\n", kTags, kTagsPerGroup, kRuns);
    std::printf("%-34s %10s  %10s  %6s\n", "step", "window", "model", "ratio");
    Report("open (read, tree, tree view)", open, modelLoad);
    Report("save (stored form)", save, modelExport);
    // Select and sort are single runs, scaled against the model's load time.
    Report("select a group (tag view filled)", select, modelLoad);
    Report("sort the tag view by address", sort, modelLoad);
    std::printf("heap per tag: window %ld bytes, model alone %ld bytes; resident growth per tag: %ld bytes\n",
                windowHeapPerTag, modelHeapPerTag, residentPerTag);
    std::printf("tag view rows after selecting: %d\n", tagView->model()->rowCount());
    return 0;
}
