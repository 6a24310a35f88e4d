#pragma once
// What every output shares: common settings, the value pipeline (fetch at most once per
// UpdateInterval, action segments, alerts, maths), background, grid, border and the peak.
#include <memory>
#include <string>
#include <vector>

#include "graphics/Bitmap32.h"
#include "model/MathParser.h"
#include "model/OutputContract.h"
#include "outputs/MeterAlert.h"

namespace vantorel {

// Config coordinates beyond this many pixels either way are clamped when read: nothing that
// far out can show, and it keeps edges whole in float and their sums in int.
constexpr int kMaxCoordinate = 1 << 20;

// Maths that join texts: one joined text is at most what a text output shows, and all joins
// of a refresh together at most a few of those. Joins of joins grow geometrically, so without
// this a few config lines could fill the memory.
constexpr size_t kMaxJoinedText = size_t(1) << 20;
constexpr size_t kMaxJoinedPerRefresh = 4 * kMaxJoinedText;

class TOutputBase : public TOutputContract {
public:
    explicit TOutputBase(TBitmap32& surface);
    ~TOutputBase() override;

    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    // Background and grid; every output type calls this first.
    void Paint() override;
    void DrawBorder() override;
    // Paint, then the border.
    void Draw();
    std::string GetValue() override;
    virtual std::string GetXmlDescription(int index);

    bool CheckAlerts(const std::string& value);
    std::string ApplyMaths(const std::string& value, bool keepRaw);
    // Feeds a new number to the peak tracker.
    void TrackPeak(long double value);

    // Derived from Rect.
    int Width() const;
    int Height() const;
    struct IntRect {
        int Left, Top, Right, Bottom;
    };
    IntRect RoundedRect() const;    // every edge rounded, halves to even
    IntRect TruncatedRect() const;  // every edge truncated

    // The meter's variable name in maths: upper-case group "_" name, spaces as "_".
    static std::string VariableName(const TVanObject& meter);

    bool AllowAlertValue = false;
    std::vector<std::unique_ptr<TMeterAlert>> Alerts;
    bool AlertTextInForce = false;
    bool AlertActive = false;
    std::string CurAlertValue;
    TColor32 CurAlertColor = 0;
    TColor32 CurAlertColor2 = 0;
    int CurAlertWhen = 0;
    std::string CurAlertImage;
    int CurAlertImageAlpha = 0;
    std::string CurAlertText;
    bool ShowPeak = false;
    bool PermanentPeak = false;
    int PeakDuration = 10000;
    long double PeakValue = 0;
    uint32_t PeakTick = 0;
    TColor32 PeakColor = 0xFFFF0000;
    TBitmap32* Surface;
    int UpdateInterval = 0;
    uint32_t LastFetchTick = 0;
    std::string CachedValue;
    bool AllowMaths = false;
    std::string MathsString;
    std::unique_ptr<TMathParser> Parser;
    bool MathsText = false;
    bool AddBackground = false;
    TColor32 Background = 0;
    bool AddBorder = false;
    TColor32 BorderColor = 0;
    int BorderWidth = 1;
    bool Grid = false;
    TColor32 GridColor = 0xFF000000;
    int GridX = 10;
    int GridY = 10;
    int ShadowXOffset = 2;
    int ShadowYOffset = 2;
    TColor32 ShadowColor = 0xFFFF0000;
    bool DoShadow = false;
    std::string MathsError;
    std::string RawValue;
    // What the value pipeline produced last, for reports.
    std::string LastValue;

protected:
    // The drawing key of an output that draws from its settings, `shown` (what its value has
    // it draw) and its alert state alone: no time, no history, no file read while painting.
    // False with a peak shown, which falls back with the time.
    bool SettingsKey(std::string& key, const std::string& shown);
    // Whether GetValue at `now` asks the source again rather than answering from its cache.
    bool FetchDue(uint32_t now) const;

    // The text a text output shows for `value`, used by the maths text join; other outputs
    // have none.
    virtual bool FormattedText(const std::string& value, std::string& text) {
        return false;
    }

private:
    void CreateParser();
    void DrawGrid();
    std::string VariableText(const std::string& name, bool formatted, bool& found);
    // The value pipeline in two steps, so that the meters its maths name can be worked out
    // first: StartValue fetches, splits and checks alerts (false when paused, the value then
    // being final); FinishValue applies the maths.
    bool StartValue(std::string& value);
    std::string FinishValue(std::string value);
    std::vector<TOutputBase*> MathsInputs(const std::string& value);
    // Works out this value and those of the meters its maths name, depth first, with a work
    // list rather than recursion. A value that met no cycle is kept for the rest of the
    // refresh; one that met a cycle is kept for the rest of this run only, so that a meter
    // asked for its own value sees the cycle from itself, as a first evaluation would.
    std::string ResolveValue(uint64_t run);
    bool Reusable(uint64_t run) const;
    bool resolving_ = false;  // being worked out: a maths cycle reads this meter as 0
    bool metCycle_ = false;   // the value being (or last) worked out read a meter as 0
    bool resolvedPaused_ = false;  // resolvedValue_ is the cache a paused meter repeats
    uint64_t askedRefresh_ = 0;     // refresh in which GetValue was last called
    uint64_t cleanRefresh_ = 0;     // refresh in which resolvedValue_ was worked out cycle-free
    uint64_t resolvedRefresh_ = 0;  // refresh in which resolvedValue_ was worked out
    uint64_t resolvedRun_ = 0;      // the run of ResolveValue that worked it out
    std::string resolvedValue_;
    // A hash of what SaveToIni writes, worked out once a load.
    size_t settingsHash_ = 0;
    bool settingsHashed_ = false;
};

// A copy made through the config, so it holds exactly what a saved config would. The offsets
// go first because loading places the rect by them; the link goes last because saving leaves
// it out and loading would clear it.
template <class T> std::unique_ptr<T> CloneOutput(T& self) {
    TMemIniFile ini;
    self.SaveToIni(ini, "Output");
    auto copy = std::make_unique<T>(*self.Surface);
    copy->OffsetX = self.OffsetX;
    copy->OffsetY = self.OffsetY;
    copy->LoadFromIni(ini, "Output");
    copy->AllowLink = self.AllowLink;
    copy->Link = self.Link;
    return copy;
}

}  // namespace vantorel
