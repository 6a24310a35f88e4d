#include "app/Checker.h"

#include <sys/stat.h>

#include "collectors/BackgroundCollector.h"
#include "collectors/PerfmonCollector.h"
#include "graphics/Bitmap32.h"
#include "model/ClassRegistry.h"
#include "model/MeterAssembly.h"
#include "model/ProjectSettings.h"
#ifdef VANTOREL_HAVE_DESKTOP
#include "desktop/HotKeys.h"
#endif
#include "support/IniFile.h"

namespace vantorel {

int RunChecker(const std::string& configPath, std::ostream& out) {
    struct stat st;
    if (stat(configPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out << "error: cannot read config " << configPath << "\n";
        return 1;
    }
    TMemIniFile ini(configPath);
    if (!ini.Loaded()) {
        out << "error: cannot read config " << configPath << "\n";
        return 1;
    }
    const ProjectSettings project = ProjectSettings::Read(ini);
    out << "config: " << configPath << "\n";
    out << "project: \"" << project.ProjectName << "\", " << project.Width << " x "
        << project.Height << ", interval " << project.Interval << " ms\n";

    TBitmap32 frame;
    frame.CombineMode = cmMerge;
    std::unique_ptr<TBitmap32> staticLayer;
    TMeterList meters;
    std::vector<AssemblyEntry> report;
    bool failed = false;
    // Background sources are looked at, not run.
    const bool executers = TBackgroundCollector::ExecutersEnabled();
    TBackgroundCollector::SetExecutersEnabled(false);
    try {
        AssembleMeters(ini, meters, frame, nullptr, staticLayer, ClassRegistry::Global(),
                       &report);
    } catch (const std::exception& e) {
        out << "error: loading stopped after meter " << (report.empty() ? -1 : report.back().Index)
            << ": " << e.what() << "\n";
        failed = true;
    }
    TBackgroundCollector::SetExecutersEnabled(executers);

    int built = 0, statics = 0, skipped = 0;
    for (const auto& e : report) {
        out << "meter " << e.Index << ": ";
        switch (e.Result) {
        case AssemblyEntry::Built:
        case AssemblyEntry::Static:
            ++(e.Result == AssemblyEntry::Built ? built : statics);
            out << (e.Result == AssemblyEntry::Built ? "built " : "static ") << e.SourceType
                << " -> " << e.OutputType << " \"" << e.Name << "\" group \"" << e.Group << "\"\n";
            break;
        case AssemblyEntry::Skipped:
            ++skipped;
            out << "skipped (" << e.Reason << ")\n";
            break;
        }
    }
    for (const auto& path : UnprovidedCounterPaths(meters)) {
        out << "unprovided counter: " << path << " (nothing provides it; it reads 0)\n";
        failed = true;
    }
    int missing = 0;
    for (const auto& meter : meters) {
        auto* source = dynamic_cast<TBackgroundCollector*>(meter->Source.get());
        if (!source) continue;
        out << "background " << meter->Index << ": " << source->ClassName() << " "
            << source->BackgroundWork() << "\n";
        std::string problem = source->BackgroundProblem();
        if (!problem.empty()) {
            ++missing;
            out << "problem: meter " << meter->Index << ": " << problem << "\n";
        }
    }
    for (const auto& p : ini.Problems())
        out << "unreadable: [" << p.Section << "] " << p.Key << " = \"" << p.Value
            << "\" is not a valid " << p.Expected << "; the default is used\n";
    size_t hotKeys = 0;
#ifdef VANTOREL_HAVE_DESKTOP
    // Hot keys are checked against the display the client would run on.
    const std::vector<std::string> hotKeyProblems = HotKeyProblems(project);
    for (const auto& p : hotKeyProblems) out << "hot key: " << p << "\n";
    hotKeys = hotKeyProblems.size();
#endif
    out << "summary: " << built << " built, " << statics << " static, " << skipped
        << " skipped, " << ini.Problems().size() << " unreadable"
        << (missing ? ", " + std::to_string(missing) + " background problems" : std::string())
        << (hotKeys ? ", " + std::to_string(hotKeys) + " hot key problems" : std::string())
        << "\n";
    return (failed || skipped > 0 || missing > 0 || hotKeys > 0 || !ini.Problems().empty()) ? 1 : 0;
}

}  // namespace vantorel
