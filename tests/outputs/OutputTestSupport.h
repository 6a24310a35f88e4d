#pragma once
// Meters built by hand for output tests: a source that plays back scripted values, a
// controller that records what the pipeline hands it, and a manual clock.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Bitmap32.h"
#include "model/ClientState.h"
#include "model/VanObject.h"
#include "support/IniFile.h"
#include "support/Ticks.h"

namespace vantorel::testing {

class ScriptedSource : public TSourceBase {
public:
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void LoadFromIni(TCustomIniFile&, const std::string&) override {}
    std::unique_ptr<TSourceBase> Clone() const override { return nullptr; }
    std::string DefaultText() const override { return "%v"; }
    std::string GetValue() override {
        ++Fetches;
        if (Values.size() > 1) {
            std::string v = Values.front();
            Values.pop_front();
            return v;
        }
        return Values.empty() ? std::string() : Values.front();
    }
    const char* ClassName() const override { return "TScriptedCollector"; }
    std::deque<std::string> Values{"0"};
    int Fetches = 0;
};

class RecordingController : public TControllerContract {
public:
    void SetWindow(void*) override {}
    void LoadFromIni(TCustomIniFile&, const std::string&, TVanObject&) override {}
    void AddInput(int, std::unique_ptr<TInputContract>) override {}
    void SetAllowInput(bool allow) override { allow_ = allow; }
    bool AllowInput() const override { return allow_; }
    void ResetDynamicInputs() override { Actions.clear(); }
    void SetDynamicAction(int id, const std::string& action, bool, const std::string&,
                          bool) override {
        Actions.push_back(std::to_string(id) + ":" + action);
    }
    void SetDynamicToolTip(int id, const std::string& text, bool) override {
        Actions.push_back(std::to_string(id) + ":" + text);
    }
    std::vector<std::string> Actions;
    bool allow_ = false;
};

// A meter list with a manual clock installed for the test's lifetime.
struct MeterBench {
    MeterBench() : ticks(1000000) {
        SetTickSource(&ticks);
        SetActiveMeters(&meters);
        frame.CombineMode = cmMerge;
        frame.SetSize(200, 100);
    }
    ~MeterBench() {
        meters.clear();
        SetActiveMeters(nullptr);
        SetTickSource(nullptr);
        SetClientPaused(false);
    }
    // Builds a meter whose output of type T reads `keys` from an [Output] section.
    template <class T>
    T& Add(const std::string& group, const std::string& name, const std::string& keys,
           std::deque<std::string> values = {"0"}) {
        auto meter = std::make_unique<TVanObject>();
        meter->Name = name;
        meter->Group = group;
        auto source = std::make_unique<ScriptedSource>();
        source->Values = std::move(values);
        meter->Source = std::move(source);
        meter->Controller = std::make_unique<RecordingController>();
        auto output = std::make_unique<T>(frame);
        TMemIniFile ini = TMemIniFile::FromText("[Output]\n" + keys);
        output->LoadFromIni(ini, "Output");
        output->Owner = meter.get();
        T& ref = *output;
        meter->Output = std::move(output);
        meters.push_back(std::move(meter));
        return ref;
    }
    ScriptedSource& Source(size_t i) { return static_cast<ScriptedSource&>(*meters[i]->Source); }
    RecordingController& Controller(size_t i) {
        return static_cast<RecordingController&>(*meters[i]->Controller);
    }

    ManualTicks ticks;
    TBitmap32 frame;
    TMeterList meters;
};

inline std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

// Positions along row `across` (alongX) or column `across` holding `c`.
inline std::vector<int> Along(const TBitmap32& f, bool alongX, int across, TColor32 c) {
    std::vector<int> v;
    const int n = alongX ? f.Width() : f.Height();
    for (int i = 0; i < n; ++i)
        if (*(alongX ? f.PixelPtr(i, across) : f.PixelPtr(across, i)) == c) v.push_back(i);
    return v;
}

// How many pixels of the surface are not transparent black.
inline int Drawn(const TBitmap32& f) {
    int n = 0;
    for (int y = 0; y < f.Height(); ++y)
        for (int x = 0; x < f.Width(); ++x) n += *f.PixelPtr(x, y) != 0;
    return n;
}

// Paints like the client: every frame starts clear.
template <class Output> void PaintTimes(Output& out, int times) {
    for (int i = 0; i < times; ++i) {
        out.Surface->Clear(0);
        out.Paint();
    }
}

}  // namespace vantorel::testing
