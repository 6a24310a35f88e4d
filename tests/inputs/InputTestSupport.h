#pragma once
// Meters built by hand for input tests: a source and an output that count what is asked of
// them, a tooltip host that records, temporary folders and small scripts.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "inputs/InputController.h"
#include "inputs/InputHooks.h"
#include "inputs/Inputs.h"
#include "inputs/ToolTipHost.h"
#include "model/ClassRegistry.h"
#include "model/MeterAssembly.h"
#include "model/VanObject.h"

namespace vantorel::testing {

class CountingSource : public TSourceBase {
public:
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void LoadFromIni(TCustomIniFile&, const std::string&) override {}
    std::unique_ptr<TSourceBase> Clone() const override { return nullptr; }
    std::string DefaultText() const override { return "%v"; }
    std::string GetValue() override {
        ++Fetches;
        return Value;
    }
    const char* ClassName() const override { return "TCountingCollector"; }
    std::string Value = "42";
    int Fetches = 0;
};

class CountingOutput : public TOutputContract {
public:
    const char* ClassName() const override { return "TCountingOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override {
        AllowLink = ini.ReadBool(section, "AllowLink", AllowLink);
        Link = ini.ReadString(section, "Link", Link);
    }
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void Paint() override { ++Paints; }
    std::string GetValue() override {
        ++Values;
        return Value;
    }
    std::string Value = "42";
    std::string CachedValue; // what the tooltip reader hands out
    int Paints = 0;
    int Values = 0;
};

// A registry with the input classes, the meter factories installed, and one meter whose
// controller is a TInputController; everything is undone at the end.
struct InputBench {
    InputBench() {
        RegisterInputs(registry);
        SetToolTipValueReader(
            [](TOutputContract& o) { return static_cast<CountingOutput&>(o).CachedValue; });
        meters.push_back(MakeMeter());
    }
    ~InputBench() {
        meters.clear();
        SetMeterFactories({});
        SetToolTipValueReader(nullptr);
        SetToolTipHost(nullptr);
        SetInputWaitPump(nullptr);
        SetInputSleep(nullptr);
        SetInputWaitLimit(60000);
    }
    std::unique_ptr<TVanObject> MakeMeter() {
        auto meter = std::make_unique<TVanObject>();
        meter->Name = "Meter";
        meter->Source = std::make_unique<CountingSource>();
        meter->Output = std::make_unique<CountingOutput>();
        meter->Output->Owner = meter.get();
        meter->Controller = std::make_unique<TInputController>(&registry);
        return meter;
    }
    TVanObject& Meter() { return *meters[0]; }
    TInputController& Controller() { return static_cast<TInputController&>(*Meter().Controller); }
    CountingSource& Source() { return static_cast<CountingSource&>(*Meter().Source); }
    CountingOutput& Output() { return static_cast<CountingOutput&>(*Meter().Output); }
    // Loads [InputController 0] and its input sections from `text`.
    void Load(const std::string& text) {
        ini = TMemIniFile::FromText(text);
        Controller().LoadFromIni(ini, "InputController 0", Meter());
    }

    ClassRegistry registry;
    TMeterList meters;
    TMemIniFile ini;
};

class RecordingToolTipHost : public ToolTipHost {
public:
    RecordingToolTipHost() { SetToolTipHost(this); }
    ~RecordingToolTipHost() override { SetToolTipHost(nullptr); }
    bool Show(const void* owner, const ToolTipRequest& request) override {
        ++Shows;
        if (FailShow) return false;
        Shown[owner] = request;
        return true;
    }
    void Hide(const void* owner) override {
        ++Hides;
        Shown.erase(owner);
    }
    std::map<const void*, ToolTipRequest> Shown;
    int Shows = 0;
    int Hides = 0;
    bool FailShow = false;
};

// A folder of its own under the system's temporary folder, removed with everything in it.
struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "inputs-XXXXXX").string();
        if (mkdtemp(pattern.data())) Path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!Path.empty()) std::filesystem::remove_all(Path, ec);
    }
    std::string operator/(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
};

inline void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) chmod(path.c_str(), 0755);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// For programs started without a handle: looks until the file is there, at most 10 s.
inline bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000 && !Exists(path); ++i) usleep(10000);
    return Exists(path);
}

} // namespace vantorel::testing
