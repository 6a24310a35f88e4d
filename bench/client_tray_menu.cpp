// Opening the tray menu: the model rebuilt from a Configs tree of 500 files in 50 folders, and
// the Qt menu built from it (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "desktop/DesktopWindow.h"
#include "support/InstallFolder.h"

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

// The constructor creates 50 folders of 10 files each, every file holding only a "[Project]"
// header.
struct Tree {
    std::string dir = "/tmp/vantorel-bench-tray-" + std::to_string(getpid());
    Tree() {
        // The settings file sits inside the tree, so the destructor's remove_all also removes it.
        setenv("VANTOREL_SETTINGS", (dir + "/settings.ini").c_str(), 1);
        // Qt reads QT_QPA_PLATFORM when the QApplication is constructed, so this must run before
        // App().
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        for (int f = 0; f < 50; ++f)
            for (int i = 0; i < 10; ++i) {
                const fs::path path = dir + "/Configs/Folder" + std::to_string(f) + "/Config" + std::to_string(i) + ".ini";
                fs::create_directories(path.parent_path());
                std::ofstream(path) << "[Project]\n";
            }
        SetInstallFolderOverride(dir);
    }
    ~Tree() { fs::remove_all(dir); }
};

// A function-local static: built on the first call, shared by both benchmarks and destroyed at
// exit.
Tree& TheTree() {
    static Tree tree;
    return tree;
}

// argc and argv are static because QApplication keeps a reference to argc and uses argv, so both
// must outlive it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

void BM_TrayMenuModel(benchmark::State& state) {
    // TheTree() comes before App() so the environment is set before the QApplication exists.
    TheTree();
    App();
    DesktopWindow window("Bench");
    for (auto _ : state) window.Tray()->Model().Prepare();
}
BENCHMARK(BM_TrayMenuModel)->Unit(benchmark::kMillisecond);

void BM_TrayMenuOpen(benchmark::State& state) {
    TheTree();
    App();
    DesktopWindow window("Bench");
    for (auto _ : state) {
        window.Tray()->Model().Prepare();
        benchmark::DoNotOptimize(window.Tray()->BuildMenu());
        // Processing deferred deletions on every iteration frees objects queued with deleteLater
        // inside the timed loop, instead of letting them pile up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_TrayMenuOpen)->Unit(benchmark::kMillisecond);

}  // namespace
