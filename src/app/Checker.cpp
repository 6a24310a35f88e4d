#include "app/Checker.h"

#include <sys/stat.h>

#include "collectors/BackgroundCollector.h"
#include "collectors/PerfmonCollector.h"
#include "graphics/Bitmap32.h"
#include "model/ClassRegistry.h"
#include "model/MeterAssembly.h"
#include "model/ProjectSettings.h"
#include "plugins/PluginCheck.h"
#ifdef VANTOREL_HAVE_DESKTOP
#include "desktop/HotKeys.h"
#endif
#include "support/IniFile.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Why the bytes of a config are no INI text the reader can use; empty when they are.
std::string NotAConfig(const std::string& bytes) {
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                              (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return "it is UTF-16 text; save it as UTF-8";
    if (bytes.find('\0') != std::string::npos)
        return "it is not a text file (it holds NUL bytes)";
    if (Trim(bytes).empty()) return "it is empty";
    return {};
}

}  // namespace

int RunChecker(const std::string& configPath, std::ostream& out) {
    std::string bytes, why;
    if (ReadRegularFile(configPath, bytes, kMaxFileBytes, &why) != FileReadResult::Ok) {
        out << "error: cannot read config " << configPath << (why.empty() ? "" : ": " + why)
            << "\n";
        return 1;
    }
    if (std::string problem = NotAConfig(bytes); !problem.empty()) {
        out << "error: config " << configPath << " builds nothing: " << problem << "\n";
        return 1;
    }
    bytes.clear();
    TMemIniFile ini(configPath);
    if (!ini.Loaded()) {
        out << "error: cannot read config " << configPath
            << (ini.LoadError().empty() ? "" : ": " + ini.LoadError()) << "\n";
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
        // The meter that failed is the one after the last reported.
        out << "error: loading stopped at meter " << (report.empty() ? 0 : report.back().Index + 1)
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
    int pluginProblems = 0;
    for (const auto& p : CheckPlugins(ini)) {
        out << "plugin: [" << p.Section << "] " << p.Role << " \"" << p.DLLName << "\": "
            << (p.Problem.empty() ? "loaded" : p.Problem);
        if (!p.MissingOptional.empty()) {
            out << " (without";
            for (const auto& name : p.MissingOptional) out << " " << name;
            out << ")";
        }
        out << "\n";
        if (!p.Problem.empty()) {
            ++pluginProblems;
            out << "problem: [" << p.Section << "]: plug-in \"" << p.DLLName << "\": " << p.Problem
                << "\n";
        }
    }
    for (const auto& p : ini.Problems()) {
        if (p.Expected == "line")
            out << "unreadable: [" << p.Section << "] a line of " << p.Value
                << " bytes starting \"" << p.Key << "\" is longer than " << kMaxIniLineBytes
                << " bytes; it is ignored\n";
        else
            out << "unreadable: [" << p.Section << "] " << p.Key << " = \"" << p.Value
                << "\" is not a valid " << p.Expected << "; the default is used\n";
    }
    size_t hotKeys = 0;
#ifdef VANTOREL_HAVE_DESKTOP
    // Hot keys are checked against the display the client would run on.
    const std::vector<std::string> hotKeyProblems = HotKeyProblems(project);
    for (const auto& p : hotKeyProblems) out << "hot key: " << p << "\n";
    hotKeys = hotKeyProblems.size();
#endif
    const bool none = report.empty() && !failed;
    if (none) out << "error: the config has no meters (no [Source 0] section)\n";
    out << "summary: " << built << " built, " << statics << " static, " << skipped
        << " skipped, " << ini.Problems().size() << " unreadable"
        << (missing ? ", " + std::to_string(missing) + " background problems" : std::string())
        << (pluginProblems ? ", " + std::to_string(pluginProblems) + " plug-in problems"
                           : std::string())
        << (hotKeys ? ", " + std::to_string(hotKeys) + " hot key problems" : std::string())
        << "\n";
    return (failed || none || skipped > 0 || missing > 0 || pluginProblems > 0 ||
            hotKeys > 0 || !ini.Problems().empty())
               ? 1
               : 0;
}

}  // namespace vantorel
