/*
 * Checks a config without showing it: the file is read as the client reads it, then meters are
 * assembled with background executers switched off, and each step writes its findings to one
 * stream. RunChecker runs the steps in a fixed order on one TMemIniFile and one Assembly: meters,
 * background sources, plug-ins, unreadable values, hot keys. It then prints a summary and turns
 * the counts into an exit status. That status is 1 when any step found a problem and 0 otherwise.
 */
#include "app/Checker.h"

#include <sys/stat.h>

#include <cstdlib>

#include "collectors/BackgroundCollector.h"
#include "collectors/PerfmonCollector.h"
#include "graphics/Bitmap32.h"
#include "model/ClassRegistry.h"
#include "model/MeterAssembly.h"
#include "model/ProjectSettings.h"
#include "plugins/PluginCheck.h"
#ifdef VANTOREL_HAVE_DESKTOP
#include "desktop/HotKeys.h"
#include "desktop/PortalShortcuts.h"
#endif
#include "support/IniFile.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Why the bytes of a config are no INI text the reader can use; empty when they are.
std::string NotAConfig(const std::string& bytes) {
    // A UTF-16 byte order mark in either byte order is tested before the NUL test, because UTF-16
    // text of plain letters is full of NUL bytes and would otherwise get the vaguer message.
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                              (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return "it is UTF-16 text; save it as UTF-8";
    if (bytes.find('\0') != std::string::npos)
        return "it is not a text file (it holds NUL bytes)";
    // A file that Trim reduces to nothing is reported as empty, not handed to the INI reader.
    if (Trim(bytes).empty()) return "it is empty";
    return {};
}

// The config read the way the client reads it; null after saying why it cannot be.
std::unique_ptr<TMemIniFile> ReadConfig(const std::string& configPath, std::ostream& out) {
    std::string bytes, why;
    // The read is capped at kMaxFileBytes; the ": why" part is added only when the reader filled
    // in a reason.
    if (ReadRegularFile(configPath, bytes, kMaxFileBytes, &why) != FileReadResult::Ok) {
        out << "error: cannot read config " << configPath << (why.empty() ? "" : ": " + why)
            << "\n";
        return nullptr;
    }
    if (std::string problem = NotAConfig(bytes); !problem.empty()) {
        out << "error: config " << configPath << " builds nothing: " << problem << "\n";
        return nullptr;
    }
    // The bytes served only the checks above; TMemIniFile reads the file again by its path, so the
    // copy is dropped first.
    bytes.clear();
    auto ini = std::make_unique<TMemIniFile>(configPath);
    // A file can pass the byte checks and still fail to load; the load error is appended only when
    // it is non-empty.
    if (!ini->Loaded()) {
        out << "error: cannot read config " << configPath
            << (ini->LoadError().empty() ? "" : ": " + ini->LoadError()) << "\n";
        return nullptr;
    }
    return ini;
}

// The meters and the surfaces they draw on; the meters go first.
struct Assembly {
    // Filled by AssembleMeters, which the meters in the same struct draw on.
    TBitmap32 frame;
    std::unique_ptr<TBitmap32> staticLayer;
    TMeterList meters;
};

// built and statics count report entries by result; failed means assembly threw or a counter path
// has no provider; none means nothing was reported and nothing failed.
struct MeterCounts {
    int built = 0, statics = 0, skipped = 0;
    bool failed = false, none = false;
};

// Builds the meters as the client would, background sources looked at but not run.
MeterCounts CheckMeters(TMemIniFile& ini, Assembly& a, std::ostream& out) {
    MeterCounts counts;
    a.frame.CombineMode = cmMerge;
    std::vector<AssemblyEntry> report;
    // The global executer flag is saved and switched off so that assembling a meter does not start
    // its console or script work; it is put back after the try block, whether or not assembly
    // threw.
    const bool executers = TBackgroundCollector::ExecutersEnabled();
    TBackgroundCollector::SetExecutersEnabled(false);
    try {
        AssembleMeters(ini, a.meters, a.frame, nullptr, a.staticLayer, ClassRegistry::Global(),
                       &report);
    } catch (const std::exception& e) {
        // The meter that failed is the one after the last reported.
        out << "error: loading stopped at meter " << (report.empty() ? 0 : report.back().Index + 1)
            << ": " << e.what() << "\n";
        counts.failed = true;
    }
    TBackgroundCollector::SetExecutersEnabled(executers);

    for (const auto& e : report) {
        out << "meter " << e.Index << ": ";
        switch (e.Result) {
        case AssemblyEntry::Built:
        case AssemblyEntry::Static:
            // The ternary picks which counter to increment by reference, so one case body serves
            // both results.
            ++(e.Result == AssemblyEntry::Built ? counts.built : counts.statics);
            out << (e.Result == AssemblyEntry::Built ? "built " : "static ") << e.SourceType
                << " -> " << e.OutputType << " \"" << e.Name << "\" group \"" << e.Group << "\"\n";
            break;
        case AssemblyEntry::Skipped:
            ++counts.skipped;
            out << "skipped (" << e.Reason << ")\n";
            break;
        }
    }
    // A counter path nothing provides marks the check failed even though assembly itself did not
    // throw.
    for (const auto& path : UnprovidedCounterPaths(a.meters)) {
        out << "unprovided counter: " << path << " (nothing provides it; it reads 0)\n";
        counts.failed = true;
    }
    // A config that threw at its first meter also has an empty report, but it counts as failed,
    // not as having no meters.
    counts.none = report.empty() && !counts.failed;
    return counts;
}

// The background sources' work and what they lack; the count of problems.
int CheckBackground(const TMeterList& meters, std::ostream& out) {
    int missing = 0;
    for (const auto& meter : meters) {
        // Only background collectors are reported; meters with other sources are passed over.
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
    return missing;
}

int CheckPluginList(const TMemIniFile& ini, std::ostream& out) {
    int problems = 0;
    // Every plug-in gets a line; only one with a Problem is counted and repeated as a "problem:"
    // line, while missing optional names are listed but not counted.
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
            ++problems;
            out << "problem: [" << p.Section << "]: plug-in \"" << p.DLLName << "\": " << p.Problem
                << "\n";
        }
    }
    return problems;
}

void ReportUnreadable(const TMemIniFile& ini, std::ostream& out) {
    for (const auto& p : ini.Problems()) {
        // An Expected of "line" marks an over-long line: Value holds its length in bytes and Key
        // its first characters.
        if (p.Expected == "line")
            out << "unreadable: [" << p.Section << "] a line of " << p.Value
                << " bytes starting \"" << p.Key << "\" is longer than " << kMaxIniLineBytes
                << " bytes; it is ignored\n";
        else
            out << "unreadable: [" << p.Section << "] " << p.Key << " = \"" << p.Value
                << "\" is not a valid " << p.Expected << "; the default is used\n";
    }
}

// Hot keys are checked against the desktop the client would run on: the portal on Wayland,
// the X display otherwise. The count of problems.
int CheckHotKeys([[maybe_unused]] const ProjectSettings& project, [[maybe_unused]] std::ostream& out) {
#ifdef VANTOREL_HAVE_DESKTOP
    const char* wayland = getenv("WAYLAND_DISPLAY");
    // A set, non-empty WAYLAND_DISPLAY selects the portal check, which supplies both its lines and
    // its count; otherwise each X hot-key problem is one line and one count.
    if (wayland && *wayland) {
        const PortalCheck check = CheckPortalHotKeys(project);
        for (const auto& line : check.Lines) out << "hot key: " << line << "\n";
        return check.Problems;
    }
    const std::vector<std::string> problems = HotKeyProblems(project);
    for (const auto& p : problems) out << "hot key: " << p << "\n";
    return int(problems.size());
#else
    return 0;
#endif
}

}  // namespace

int RunChecker(const std::string& configPath, std::ostream& out) {
    const std::unique_ptr<TMemIniFile> ini = ReadConfig(configPath, out);
    // An unreadable or unusable file has already been explained by ReadConfig; nothing else is
    // printed.
    if (!ini) return 1;
    const ProjectSettings project = ProjectSettings::Read(*ini);
    out << "config: " << configPath << "\n";
    out << "project: \"" << project.ProjectName << "\", " << project.Width << " x "
        << project.Height << ", interval " << project.Interval << " ms\n";

    Assembly assembly;
    const MeterCounts counts = CheckMeters(*ini, assembly, out);
    const int missing = CheckBackground(assembly.meters, out);
    const int pluginProblems = CheckPluginList(*ini, out);
    ReportUnreadable(*ini, out);
    const int hotKeys = CheckHotKeys(project, out);
    // Printed after all the other reports, just before the summary line.
    if (counts.none) out << "error: the config has no meters (no [Source 0] section)\n";
    out << "summary: " << counts.built << " built, " << counts.statics << " static, "
        << counts.skipped << " skipped, " << ini->Problems().size() << " unreadable"
        << (missing ? ", " + std::to_string(missing) + " background problems" : std::string())
        << (pluginProblems ? ", " + std::to_string(pluginProblems) + " plug-in problems"
                           : std::string())
        << (hotKeys ? ", " + std::to_string(hotKeys) + " hot key problems" : std::string())
        << "\n";
    // Any skipped meter, unreadable value or other problem gives 1; for example 3 built and 1
    // skipped returns 1 though loading succeeded.
    return (counts.failed || counts.none || counts.skipped > 0 || missing > 0 ||
            pluginProblems > 0 || hotKeys > 0 || !ini->Problems().empty())
               ? 1
               : 0;
}

}  // namespace vantorel
