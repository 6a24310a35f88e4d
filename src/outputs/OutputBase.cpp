/*
 * Holds the shared part of every output: reading and writing its ini settings, painting
 * background, grid and border onto a shared surface, and working out the value it shows. GetValue
 * calls ResolveValue, which walks meters whose maths refer to other meters on an explicit stack.
 * StartValue fetches the raw text or the cache, strips action segments and applies alerts.
 * MathsInputs lists the meters the maths will read; those are resolved first, and then FinishValue
 * applies the maths. Results are cached per refresh and per run, and file-scope counters bound
 * nesting depth, repeated cycle work and joined text per refresh.
 */
#include "outputs/OutputBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_map>

#include "graphics/Font.h"
#include "model/ClientState.h"
#include "model/NumericText.h"
#include "model/VanObject.h"
#include "outputs/ColorText.h"
#include "outputs/OutputDrawing.h"
#include "support/Logger.h"
#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/Text.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

// Event ids of the action codes, in the order they are tested.
struct ActionCode {
    const char* code;
    int event;  // 0: tooltip ("tt"), -1: removed without effect ("fn")
};
constexpr ActionCode kActionCodes[] = {{"m", 5003},  {"r", 5002},  {"l", 5001}, {"dm", 5006},
                                       {"dr", 5005}, {"dl", 5004}, {"tt", 0},   {"fn", -1}};

// Returns the first code the piece begins with, or null. Whatever follows the code in the piece is
// the action's argument.
const ActionCode* MatchAction(std::string_view piece) {
    for (const auto& a : kActionCodes)
        if (StartsText(a.code, piece)) return &a;
    return nullptr;
}

// Rect edges are clamped at load; this keeps a rectangle set directly from wrapping too, with
// room for sums of two.
int ToInt(double v) {
    // NaN fails v == v and maps to 0, and infinities clamp to ±2^30.
    if (!(v == v)) return 0;
    return int(std::clamp(v, -double(1 << 30), double(1 << 30)));
}

// Under the default rounding mode ties go to even: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) {
    return ToInt(std::nearbyint(v));
}

// A config coordinate in surface coordinates, kept where float holds whole pixels and sums
// of a few of them stay in int.
float SurfaceCoordinate(int value, int offset) {
    // The subtraction is done in 64 bits so a value near INT_MIN minus a positive offset cannot
    // overflow before the clamp. For example, value 100 with offset 20 gives 80.0f.
    return float(std::clamp<int64_t>(int64_t(value) - offset, -kMaxCoordinate, kMaxCoordinate));
}

long double LocaleNumber(const std::string& text) {
    // Uses the locale's decimal separator. Text that does not parse reads as 0, so a variable
    // holding words counts as 0 in maths.
    auto v = ParseFloat(text, DecimalSeparator());
    return v ? *v : 0;
}

// A code with no message gives empty text, which leaves only the position in MathsError.
const char* ParseErrorMessage(int code) {
    switch (code) {
    case 1: return "Parser stack overflow.";
    case 3: return "Expected expression.";
    case 4: return "Expected operator.";
    case 5: return "Expected opening parenthesis.";
    case 6: return "Expected operator or closing parenthesis.";
    case 7: return "Invalidad numeric expression.";
    default: return "";
    }
}

}  // namespace

// Keeps only the surface's address; every drawing call goes through it afterwards.
TOutputBase::TOutputBase(TBitmap32& surface) : Surface(&surface) {}
TOutputBase::~TOutputBase() = default;

int TOutputBase::Width() const {
    // The difference is taken in double and then truncated: Left 10.5 and Right 30.25 give 19.
    return ToInt(std::trunc(double(Rect.Right) - Rect.Left));
}
int TOutputBase::Height() const {
    return ToInt(std::trunc(double(Rect.Bottom) - Rect.Top));
}

// Used for drawing. Ties go to even, so an edge at 2.5 lands on pixel 2.
TOutputBase::IntRect TOutputBase::RoundedRect() const {
    return {RoundHalfEven(Rect.Left), RoundHalfEven(Rect.Top), RoundHalfEven(Rect.Right),
            RoundHalfEven(Rect.Bottom)};
}

TOutputBase::IntRect TOutputBase::TruncatedRect() const {
    return {ToInt(std::trunc(Rect.Left)), ToInt(std::trunc(Rect.Top)),
            ToInt(std::trunc(Rect.Right)), ToInt(std::trunc(Rect.Bottom))};
}

// Clearing the flag makes SettingsKey serialise the new settings again. Alerts read here are
// appended to any already in Alerts.
void TOutputBase::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    settingsHashed_ = false;
    // Edges are stored relative to OffsetX and OffsetY, so the offsets must be set before loading;
    // SaveToIni adds them back.
    Rect.Left = SurfaceCoordinate(ini.ReadInteger(section, "Left", 0), OffsetX);
    Rect.Top = SurfaceCoordinate(ini.ReadInteger(section, "Top", 0), OffsetY);
    Rect.Right = SurfaceCoordinate(ini.ReadInteger(section, "Right", 0), OffsetX);
    Rect.Bottom = SurfaceCoordinate(ini.ReadInteger(section, "Bottom", 0), OffsetY);
    AllowLink = ini.ReadBool(section, "AllowLink", false);
    Link = ini.ReadString(section, "Link", "");

    AllowAlertValue = ini.ReadBool(section, "AllowAlertValue", false);
    if (AllowAlertValue) {
        // Numbered alerts come from sections "<section> Alert 0", "<section> Alert 1" and so on. A
        // count of 0 or less reads none.
        const int count = ini.ReadInteger(section, "NumberOfAlertValues", 0);
        for (int n = 0; n < count; ++n) {
            auto alert = std::make_unique<TMeterAlert>("Alert " + std::to_string(n), this);
            alert->LoadFromIni(ini, section + " Alert " + std::to_string(n));
            Alerts.push_back(std::move(alert));
        }
        // When AlertWhen is present, one more alert whose keys sit in the output's own section is
        // added after the numbered ones. As in TMeterAlert::LoadFromIni, AlertOccurence overrides
        // the specific occurrence key.
        const int when = ini.ReadInteger(section, "AlertWhen", -1);
        if (when != -1) {
            auto alert = std::make_unique<TMeterAlert>("Alert", this);
            alert->AlertWhen = when;
            alert->AlertValue = ini.ReadString(section, "AlertValue", "");
            alert->AlertColor = ReadColor(ini, section, "AlertColor", "FF0000FF");
            alert->AlertColor2 = ReadColor(ini, section, "AlertColor2", "FFFF0000");
            alert->PlaySound = ini.ReadBool(section, "PlaySound", false);
            if (alert->PlaySound) {
                alert->SoundFile = ini.ReadString(section, "SoundFile", "");
                int occ = ini.ReadInteger(section, "SoundAlertOccurence", 0);
                alert->SoundAlertOccurence = uint8_t(ini.ReadInteger(section, "AlertOccurence", occ));
            }
            alert->PerformCommand = ini.ReadBool(section, "PerformCommand", false);
            if (alert->PerformCommand) {
                alert->Command = ini.ReadString(section, "Command", "");
                int occ = ini.ReadInteger(section, "CommandAlertOccurence", 0);
                alert->CommandAlertOccurence =
                    uint8_t(ini.ReadInteger(section, "AlertOccurence", occ));
            }
            Alerts.push_back(std::move(alert));
        }
    }

    AddBackground = ini.ReadBool(section, "AddBackground", false);
    Background = ReadColor(ini, section, "Background", "00000000");
    AddBorder = ini.ReadBool(section, "AddBorder", false);
    BorderColor = ReadColor(ini, section, "BorderColor", "00000000");
    BorderWidth = ini.ReadInteger(section, "BorderWidth", 1);
    Grid = ini.ReadBool(section, "Grid", false);
    GridColor = ReadColor(ini, section, "GridColor", "FF000000");
    GridX = ini.ReadInteger(section, "GridX", 10);
    GridY = ini.ReadInteger(section, "GridY", 10);
    // Shadow offsets are clamped to the same range as the edges, so adding one to a coordinate
    // stays within int.
    ShadowXOffset =
        std::clamp(ini.ReadInteger(section, "ShadowXOffset", 2), -kMaxCoordinate, kMaxCoordinate);
    ShadowYOffset =
        std::clamp(ini.ReadInteger(section, "ShadowYOffset", 2), -kMaxCoordinate, kMaxCoordinate);
    ShadowColor = ReadColor(ini, section, "ShadowColor", "FFFF0000");
    DoShadow = ini.ReadBool(section, "DoShadow", false);
    PeakColor = ReadColor(ini, section, "PeakColor", "FFFF0000");
    ShowPeak = ini.ReadBool(section, "ShowPeak", false);
    PermanentPeak = ini.ReadBool(section, "PermanentPeak", false);
    PeakDuration = ini.ReadInteger(section, "PeakDuration", 10000);
    UpdateInterval = ini.ReadInteger(section, "UpdateInterval", 0);

    AllowMaths = ini.ReadBool(section, "AllowMaths", false);
    // The parser is created only when maths is on. Otherwise MathsString and MathsText keep their
    // previous values.
    if (AllowMaths) {
        CreateParser();
        MathsString = ini.ReadString(section, "MathsString", "");
        MathsText = ini.ReadBool(section, "MathsText", false);
    }
}

// Edges go back to config coordinates by adding the offsets. int() truncates toward zero, so a
// fractional edge set at run time loses its fraction.
void TOutputBase::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteInteger(section, "Left", int(Rect.Left) + OffsetX);
    ini.WriteInteger(section, "Top", int(Rect.Top) + OffsetY);
    ini.WriteInteger(section, "Right", int(Rect.Right) + OffsetX);
    ini.WriteInteger(section, "Bottom", int(Rect.Bottom) + OffsetY);
    ini.WriteInteger(section, "UpdateInterval", UpdateInterval);
    ini.WriteBool(section, "AllowAlertValue", AllowAlertValue);
    if (AllowAlertValue) {
        ini.WriteInteger(section, "NumberOfAlertValues", int(Alerts.size()));
        for (size_t i = 0; i < Alerts.size(); ++i)
            Alerts[i]->SaveToIni(ini, section + " Alert " + std::to_string(i));
    }
    // Peak keys are written only while ShowPeak is on.
    if (ShowPeak) {
        ini.WriteBool(section, "ShowPeak", ShowPeak);
        ini.WriteBool(section, "PermanentPeak", PermanentPeak);
        ini.WriteInteger(section, "PeakDuration", PeakDuration);
        ini.WriteString(section, "PeakColor", ColorText(PeakColor));
    }
    ini.WriteBool(section, "AllowMaths", AllowMaths);
    if (AllowMaths) {
        ini.WriteString(section, "MathsString", MathsString);
        ini.WriteBool(section, "MathsText", MathsText);
    }
    ini.WriteBool(section, "AddBackground", AddBackground);
    ini.WriteString(section, "Background", ColorText(Background));
    ini.WriteBool(section, "AddBorder", AddBorder);
    ini.WriteString(section, "BorderColor", ColorText(BorderColor));
    ini.WriteInteger(section, "BorderWidth", BorderWidth);
    ini.WriteBool(section, "Grid", Grid);
    ini.WriteString(section, "GridColor", ColorText(GridColor));
    ini.WriteInteger(section, "GridX", GridX);
    ini.WriteInteger(section, "GridY", GridY);
    ini.WriteInteger(section, "ShadowXOffset", ShadowXOffset);
    ini.WriteInteger(section, "ShadowYOffset", ShadowYOffset);
    ini.WriteString(section, "ShadowColor", ColorText(ShadowColor));
    ini.WriteBool(section, "DoShadow", DoShadow);
}

void TOutputBase::Paint() {
    const IntRect r = RoundedRect();
    // Exactly the pixels the outer border ring runs over, so no strip of it shows outside.
    if (AddBackground) FillOutputBackground(*Surface, r.Left, r.Top, r.Right, r.Bottom, Background);
    if (Grid) DrawGrid();
}

void TOutputBase::DrawGrid() {
    if (GridX <= 0 || GridY <= 0) return;  // a zero spacing would never end
    const IntRect r = RoundedRect();
    // Line counts round to nearest, then the loops below walk indices 0 to the count. Example:
    // width 95 with GridX 10 gives 9.5, which rounds to 10, so lines fall at offsets 0 to 100 and
    // the last one is past the right edge.
    const int64_t n = std::llround(std::nearbyint(double(Width()) / GridX));
    const int64_t m = std::llround(std::nearbyint(double(Height()) / GridY));
    // Lines off the surface draw nothing: only the ones that can land on it are walked.
    auto range = [](int64_t origin, int64_t step, int64_t count, int64_t size) {
        // first is the smallest index whose line lies at or past pixel 0, found by ceiling
        // division. Example: origin -25 with step 10 gives 3, the line at pixel 5.
        const int64_t first = origin >= 0 ? 0 : (-origin + step - 1) / step;
        // last is capped by the count and by the last index inside the surface. An origin at or
        // past the surface end gives -1, so the loop runs zero times.
        const int64_t last = origin >= size ? -1 : std::min(count, (size - 1 - origin) / step);
        return std::pair{first, last};
    };
    const auto [c0, c1] = range(r.Left, GridX, n, Surface->Width());
    for (int64_t c = c0; c <= c1; ++c) {
        const int x = int(r.Left + c * GridX);
        Surface->LineOpaque(x, r.Top, x, r.Bottom, GridColor);
    }
    const auto [e0, e1] = range(r.Top, GridY, m, Surface->Height());
    for (int64_t e = e0; e <= e1; ++e) {
        const int y = int(r.Top + e * GridY);
        Surface->LineOpaque(r.Left, y, r.Right, y, GridColor);
    }
}

namespace {

// Appends the bytes of plain values to a drawing key; texts go with their length.
template <class... T> void AppendKey(std::string& key, const T&... values) {
    // Each string is preceded by its byte length, so adjacent texts cannot run together: "ab"+"c"
    // and "a"+"bc" give different keys.
    const auto one = [&key](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
            const size_t n = v.size();
            key.append(reinterpret_cast<const char*>(&n), sizeof n);
            key.append(v);
        } else {
            static_assert(std::is_trivially_copyable_v<V>);
            key.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
    };
    (one(values), ...);
}

}  // namespace

// With ShowPeak on there is no key, because the peak value and its timing are not part of it.
// Otherwise key receives everything that changes the drawing, including a hash of the saved
// settings.
bool TOutputBase::SettingsKey(std::string& key, const std::string& shown) {
    if (ShowPeak) return false;
    // Settings change only when a config is read, so they are written out once a load.
    if (!settingsHashed_) {
        // Serialising through SaveToIni covers every saved setting at once, including each alert's
        // own section while alerts are allowed.
        TMemIniFile ini;
        SaveToIni(ini, "Output");
        settingsHash_ = std::hash<std::string>()(ini.GetText());
        settingsHashed_ = true;
    }
    key.clear();
    // The surface address and the DPI are in the key, so the same settings on another surface or
    // at another scale give a different key.
    AppendKey(key, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, DisplayDpi(),
              static_cast<const void*>(Surface), AlertActive, AlertTextInForce, CurAlertColor,
              CurAlertColor2, CurAlertImageAlpha, CurAlertImage, CurAlertText, settingsHash_,
              shown);
    return true;
}

void TOutputBase::DrawBorder() {
    if (!AddBorder) return;
    const IntRect r = RoundedRect();
    // Ring i is the outline from (Left + i, Top + i) to (Right - i - 1, Bottom - i - 1); rings
    // go on while i < Width / 2 and i < Height / 2, halves taken exactly. Rings that run
    // wholly outside the surface are skipped, so a huge BorderWidth on a huge rectangle
    // costs what the surface can show.
    const int64_t count =
        std::min<int64_t>({BorderWidth, (int64_t(Width()) + 1) / 2, (int64_t(Height()) + 1) / 2});
    // The count uses (Width + 1) / 2. For example, width 5 allows rings 0 to 2, and the third ring
    // is the single middle column.
    const TRect outer{r.Left, r.Top, r.Right - 1, r.Bottom - 1};
    // After the first visible ring, the loop stops at the first ring that no longer touches the
    // surface instead of testing the rest.
    for (int64_t i = FirstVisibleRing(outer, *Surface); i < count; ++i) {
        const TRect ring{int(outer.Left + i), int(outer.Top + i), int(outer.Right - i),
                         int(outer.Bottom - i)};
        if (!RingTouchesSurface(ring, *Surface)) break;
        DrawOutputBorderRing(*Surface, ring.Left, ring.Top, ring.Right, ring.Bottom, BorderColor);
    }
}

// Background and grid go first so the border lies on top of them.
void TOutputBase::Draw() {
    Paint();
    DrawBorder();
}

bool TOutputBase::CheckAlerts(const std::string& value) {
    // StartValue clears this flag before it calls here, so alerts are always evaluated within
    // StartValue. Only a later call can take this early return.
    if (AlertTextInForce) return true;
    bool any = false;
    // Every alert is evaluated, so each runs its own sound and command. The last firing alert in
    // list order sets the current colours, image and text.
    for (auto& alert : Alerts) {
        if (!alert->Evaluate(value)) continue;
        any = true;
        CurAlertValue = alert->AlertValue;
        CurAlertColor = alert->AlertColor;
        CurAlertColor2 = alert->AlertColor2;
        CurAlertWhen = alert->AlertWhen;
        CurAlertImage = alert->AlertImage;
        CurAlertImageAlpha = alert->AlertImageAlpha;
        CurAlertText = alert->AlertText;
    }
    AlertActive = any;
    return any;
}

// A LastFetchTick of 0 means never fetched, so the first call always fetches. A fetch made at tick
// 0 also reads as never fetched.
bool TOutputBase::FetchDue(uint32_t now) const {
    return LastFetchTick == 0 || TicksElapsed(now, LastFetchTick, uint32_t(UpdateInterval));
}

namespace {
uint64_t NewRun();
}  // namespace

std::string TOutputBase::GetValue() {
    // A refresh asks each meter once; asked again, the meter starts the next refresh.
    if (askedRefresh_ == RefreshNumber()) BeginRefresh();
    askedRefresh_ = RefreshNumber();
    // Reusable(0) accepts a result from this refresh that met no cycle, or any result once the
    // work budget is spent. Run 0 never equals a stored run, so anything else is worked out again
    // under a new run.
    std::string value = Reusable(0) ? resolvedValue_ : ResolveValue(NewRun());
    // Reports show what the meter was given, not what other meters' maths worked out on the
    // way; a paused meter's cache is no new value.
    if (!resolvedPaused_) LastValue = value;
    return value;
}

bool TOutputBase::StartValue(std::string& value) {
    // A paused client shows the cached text unchanged. Returning false makes ResolveValue store it
    // without actions, alerts or maths.
    if (ClientPaused() && !CachedValue.empty()) {
        value = CachedValue;
        return false;
    }
    AlertTextInForce = false;

    const uint32_t now = GetTickCount();
    std::string text;
    // Between fetches the cached source text is reused but still goes through actions, alerts and
    // maths below.
    if (!FetchDue(now)) {
        text = CachedValue;
    } else {
        LastFetchTick = now;
        // A missing owner or source gives empty text, which is cached like any other.
        text = (Owner && Owner->Source) ? Owner->Source->GetValue() : std::string();
        CachedValue = text;
    }

    // Split off action segments: "%" + an action code; any other "%" stays in the value.
    value.clear();
    // Example: "abc%lrun%x%ttHi" gives the value "abc" and two segments. The first is "lrun%x",
    // because the non-code piece "x" joins the segment before it. The second is "ttHi".
    std::vector<std::string_view> segments;
    {
        std::string_view rest(text);
        size_t p = rest.find('%');
        value.assign(rest.substr(0, p));
        while (p != std::string_view::npos) {
            rest.remove_prefix(p + 1);
            size_t next = rest.find('%');
            std::string_view piece = rest.substr(0, next);
            if (MatchAction(piece)) segments.push_back(piece);
            else if (segments.empty()) value.append("%").append(piece);
            else {
                // Joined back to the segment before it; keep it in that segment's text.
                segments.back() = std::string_view(segments.back().data(),
                                                   piece.data() + piece.size() - segments.back().data());
            }
            p = next;
        }
    }
    if (Owner && Owner->Controller) {
        auto& controller = *Owner->Controller;
        // Dynamic inputs are reset for every value, so actions from an earlier text vanish once
        // the text no longer carries them. They are set again only if the controller allows input.
        controller.ResetDynamicInputs();
        if (controller.AllowInput()) {
            for (std::string_view seg : segments) {
                const ActionCode* a = MatchAction(seg);
                // The argument is the rest of the segment after its code. Segments coded fn do
                // nothing here; they are only removed from the value.
                std::string arg(seg.substr(std::string_view(a->code).size()));
                if (a->event > 0) controller.SetDynamicAction(a->event, arg, true, "", false);
                else if (a->event == 0) controller.SetDynamicToolTip(5010, arg, true);
            }
        }
    }

    // A firing alert with non-empty AlertText replaces the value entirely.
    if (CheckAlerts(value) && !CurAlertText.empty()) {
        AlertTextInForce = true;
        value = CurAlertText;
    }
    return true;
}

std::string TOutputBase::FinishValue(std::string value) {
    // Maths runs on the text after alerts, so an alert text can itself be parsed as a number.
    value = ApplyMaths(value, false);
    return value;
}

void TOutputBase::CreateParser() {
    // Created once and kept. Both callbacks capture this, which ties them to this output.
    if (Parser) return;
    Parser = std::make_unique<TMathParser>();
    Parser->OnGetVar = [this](TMathParser&, std::string_view name, long double& value,
                              bool& found) {
        // Variables are read unformatted, so the raw resolved text is parsed. A name that matches
        // no meter leaves found false, and the parser handles it its own way.
        std::string text = VariableText(std::string(name), false, found);
        if (found) value = LocaleNumber(text);
    };
    Parser->OnParseError = [this](TMathParser& parser, int code) {
        // Example: code 3 at position 7 gives "Expected expression. Position in string: 7".
        MathsError = std::string(ParseErrorMessage(code)) +
                     " Position in string: " + std::to_string(parser.ScanPosition());
    };
}

std::string TOutputBase::VariableName(const TVanObject& meter) {
    // Group "Cpu" and name "Core temp" give "CPU_CORE_TEMP".
    return ReplaceAll(UpperCase(meter.Group + "_" + meter.Name), " ", "_");
}

namespace {

// The first meter of each variable name, rebuilt for every refresh and every new meter list.
const TVanObject* FindVariable(const std::string& id) {
    static struct {
        const TMeterList* list = nullptr;
        size_t size = 0;
        uint64_t version = 0, refresh = 0;
        std::unordered_map<std::string, const TVanObject*> first;
    } index;
    const TMeterList* meters = ActiveMeters();
    if (!meters) return nullptr;
    // The index is rebuilt when the list object, its size, its version or the refresh number
    // changes. try_emplace keeps the first meter when two share a name, so later duplicates cannot
    // be reached by name.
    if (index.list != meters || index.size != meters->size() ||
        index.version != ActiveMetersVersion() || index.refresh != RefreshNumber()) {
        index.first.clear();
        for (const auto& meter : *meters)
            index.first.try_emplace(TOutputBase::VariableName(*meter), meter.get());
        index = {meters, meters->size(), ActiveMetersVersion(), RefreshNumber(),
                 std::move(index.first)};
    }
    auto it = index.first.find(id);
    return it == index.first.end() ? nullptr : it->second;
}

// Nesting of ResolveValue, which only a name the maths scan did not foresee causes.
int g_resolveDepth = 0;
// Depth counts nested ResolveValue calls, not meters; the explicit stack inside one call adds no
// depth.
constexpr int kMaxResolveDepth = 32;

// Runs of ResolveValue: one per value asked for from outside, shared by its nested runs.
uint64_t g_lastRun = 0;
uint64_t g_currentRun = 0;
// Run numbers only grow from 1, so 0 stays free to mean "no run" in Reusable.
uint64_t NewRun() { return ++g_lastRun; }

// Values worked out in the current refresh. Meters in cycles are worked out again for each
// of them that is asked from outside, up to a budget per refresh; past it they keep the value
// they got, so a ring of thousands of meters costs linear time too.
uint64_t g_workRefresh = 0;
size_t g_work = 0;
// The count resets on the first call of each new refresh.
void CountWork() {
    if (g_workRefresh != RefreshNumber()) {
        g_workRefresh = RefreshNumber();
        g_work = 0;
    }
    ++g_work;
}
bool OverBudget() {
    const TMeterList* meters = ActiveMeters();
    // Example: 100 meters give a budget of 2624 starts per refresh.
    const size_t budget = 16 * (meters ? meters->size() : 0) + 1024;
    return g_workRefresh == RefreshNumber() && g_work > budget;
}

// Bytes that maths joins have built in the current refresh (see kMaxJoinedPerRefresh).
uint64_t g_joinRefresh = 0;
size_t g_joined = 0;
size_t JoinRoom() {
    if (g_joinRefresh != RefreshNumber()) {
        g_joinRefresh = RefreshNumber();
        g_joined = 0;
    }
    // Returns the bytes left this refresh, or 0 once the total reaches the limit. The min keeps
    // the subtraction from wrapping.
    return kMaxJoinedPerRefresh - std::min(g_joined, kMaxJoinedPerRefresh);
}

// The longest prefix of `s` of at most `limit` bytes that ends on a character boundary.
size_t Utf8PrefixSize(std::string_view s, size_t limit) {
    if (s.size() <= limit) return s.size();
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return end;
}

}  // namespace

// Names are compared in upper case. The owner's own name gives its RawValue; any other name
// resolves that meter first if needed. found is true whenever some meter has the name, even if the
// returned text is empty.
std::string TOutputBase::VariableText(const std::string& name, bool formatted, bool& found) {
    const std::string id = UpperCase(name);
    found = false;
    if (Owner && VariableName(*Owner) == id) {
        found = true;
        return RawValue;
    }
    const TVanObject* meter = FindVariable(id);
    if (!meter) return {};
    found = true;
    auto* output = dynamic_cast<TOutputBase*>(meter->Output.get());
    if (!output) return {};
    // A meter whose value is being worked out further up the chain reads as 0: maths
    // that refer to each other in a cycle stop here.
    const bool ready = output->Reusable(g_currentRun);
    // Example: A's maths reads B and B's reads A. While A is being resolved, B's request for A
    // gets 0 (empty when formatted), and B is marked as having met a cycle.
    if (output->resolving_ || (!ready && g_resolveDepth >= kMaxResolveDepth)) {
        metCycle_ = true;
        return formatted ? std::string() : "0";
    }
    // The nested call runs under the same run number, so every meter resolved for one outside
    // request shares it.
    if (!ready) output->ResolveValue(g_currentRun);
    // A value that met a cycle makes this one depend on where the asking started, too.
    if (output->cleanRefresh_ != RefreshNumber()) metCycle_ = true;
    const std::string& text = output->resolvedValue_;
    std::string shown;
    // Formatted requests use the meter's display text when it has one, otherwise the raw resolved
    // text.
    if (formatted && output->FormattedText(text, shown)) return shown;
    return text;
}

// Lists the meters this output's maths will read. Its own name is skipped, since that reads
// RawValue, and names with no meter or no output are left out.
std::vector<TOutputBase*> TOutputBase::MathsInputs(const std::string& value) {
    std::vector<TOutputBase*> inputs;
    if (!AllowMaths) return inputs;
    const std::string own = Owner ? VariableName(*Owner) : std::string();
    auto add = [&](std::string_view name) {
        const std::string id = UpperCase(name);
        if (id == own) return;
        if (const TVanObject* meter = FindVariable(id))
            if (auto* output = dynamic_cast<TOutputBase*>(meter->Output.get()))
                inputs.push_back(output);
    };
    // The same choice of expression or text join that ApplyMaths makes.
    if (IsNumericText(value) && !MathsText) {
        for (std::string_view name : TMathParser::VariableNames(MathsString)) add(name);
    } else if (!MathsString.empty()) {
        for (const auto& term : Split(MathsString, '+')) add(term);
    }
    return inputs;
}

// True when a value from this refresh can be used as it is: one that met no cycle, one from the
// same run, or any value once the work budget is spent.
bool TOutputBase::Reusable(uint64_t run) const {
    const uint64_t refresh = RefreshNumber();
    return cleanRefresh_ == refresh || (run != 0 && resolvedRun_ == run) ||
           (resolvedRefresh_ == refresh && OverBudget());
}

// Works depth-first on an explicit stack, so long chains of meters do not grow the call stack.
// Each step starts its inputs one at a time and is finished after all of them.
std::string TOutputBase::ResolveValue(uint64_t run) {
    struct Step {
        TOutputBase* output;
        std::string value;
        std::vector<TOutputBase*> inputs;
        size_t next = 0;
    };
    std::vector<Step> steps;
    // Done clears resolving_ even if FinishValue throws. A cleanRefresh_ of 0 marks a value that
    // met a cycle, so Reusable accepts it only from the same run or once over budget.
    auto finish = [run](TOutputBase* output, std::string value, bool maths) {
        struct Done {
            TOutputBase* output;
            ~Done() { output->resolving_ = false; }
        } done{output};
        output->resolvedValue_ = maths ? output->FinishValue(std::move(value)) : std::move(value);
        output->resolvedRefresh_ = RefreshNumber();
        output->resolvedRun_ = run;
        output->resolvedPaused_ = !maths;
        output->cleanRefresh_ = output->metCycle_ ? 0 : RefreshNumber();
    };
    auto start = [&](TOutputBase* output) {
        CountWork();
        output->metCycle_ = false;
        std::string value;
        // An output that StartValue reports as paused is finished at once, without maths, and is
        // never pushed.
        if (!output->StartValue(value)) return finish(output, std::move(value), false);
        output->resolving_ = true;
        steps.push_back({output, value, output->MathsInputs(value)});
    };
    // The outer run is saved and restored, so a nested call from VariableText leaves the outer
    // run's number in place.
    const uint64_t outerRun = g_currentRun;
    g_currentRun = run;
    ++g_resolveDepth;
    try {
        start(this);
        while (!steps.empty()) {
            Step& top = steps.back();
            if (top.next < top.inputs.size()) {
                TOutputBase* input = top.inputs[top.next++];
                // start may push and move the steps, so top is not used after it. Inputs already
                // on the stack or reusable are skipped here, and VariableText deals with them when
                // the maths reads them.
                if (!input->resolving_ && !input->Reusable(run)) start(input);
                continue;
            }
            TOutputBase* output = top.output;
            std::string value = std::move(top.value);
            steps.pop_back();
            finish(output, std::move(value), true);
        }
    } catch (...) {
        // On an exception every output still on the stack is released and both globals are
        // restored before rethrowing.
        for (auto& step : steps) step.output->resolving_ = false;
        --g_resolveDepth;
        g_currentRun = outerRun;
        throw;
    }
    --g_resolveDepth;
    g_currentRun = outerRun;
    return resolvedValue_;
}

std::string TOutputBase::ApplyMaths(const std::string& value, bool keepRaw) {
    if (!AllowMaths) return value;
    // Numeric values go through the parser unless MathsText is set. Everything else becomes a text
    // join of the meters named in MathsString.
    if (IsNumericText(value) && !MathsText) {
        // With keepRaw false the input becomes RawValue, which is what the output's own name reads
        // as in its maths.
        if (!keepRaw) RawValue = value;
        CreateParser();
        Parser->ParseString = MathsString;
        Parser->Evaluate();
        // A failed parse shows the error text set by OnParseError in place of the value.
        if (Parser->Failed()) return MathsError;
        return FloatToStr(Parser->ResultValue());
    }
    if (!keepRaw) {
        RawValue = value;
        std::string shown;
        // For text, RawValue takes the formatted text when FormattedText supplies one.
        if (FormattedText(value, shown)) RawValue = shown;
    }
    if (MathsString.empty()) return value;
    std::string result;
    // Terms are split on '+' and each gets a leading space: "A+B" with texts "x" and "y" gives " x
    // y".
    for (const auto& term : Split(MathsString, '+')) {
        bool found;
        const std::string text = VariableText(term, true, found);
        // Read after asking: the meter asked may have joined texts of its own.
        const size_t limit = std::min(kMaxJoinedText, JoinRoom());
        result += ' ';
        result += text;
        // The limit is the smaller of the per-join cap and what is left of this refresh's total.
        // Reaching it cuts on a character boundary and drops the remaining terms.
        if (result.size() >= limit) {
            result.resize(Utf8PrefixSize(result, limit));
            break;
        }
    }
    // Called again so the counter resets if the refresh changed while the terms were resolved,
    // before this join's size is added.
    JoinRoom();
    g_joined += result.size();
    return result;
}

void TOutputBase::TrackPeak(long double value) {
    if (!ShowPeak) return;
    // A permanent peak only grows. Otherwise a higher value, or the duration running out, replaces
    // the peak and restarts its timer.
    if (PermanentPeak) {
        if (value > PeakValue) PeakValue = value;
        return;
    }
    const uint32_t now = GetTickCount();
    if (value > PeakValue || TicksElapsed(now, PeakTick, uint32_t(PeakDuration))) {
        PeakValue = value;
        PeakTick = now;
    }
}

std::string TOutputBase::GetXmlDescription(int index) {
    // X and Y are given in config coordinates by adding the offsets back.
    std::string s = "<POSITION X=\"" + FloatToStr(OffsetX + Rect.Left) + "\" Y=\"" +
                    FloatToStr(OffsetY + Rect.Top) + "\" WIDTH=\"" + std::to_string(Width()) +
                    "\" HEIGHT=\"" + std::to_string(Height()) + "\" />\r\n";
    if (ShowPeak) {
        s += PermanentPeak ? "<PEAK DURATION=\"PERMANENT\">"
                           : "<PEAK DURATION=\"" + std::to_string(PeakDuration) + "\">";
        s += "\r\n<COLOR>" + ColorText(PeakColor) + "</COLOR>\r\n</PEAK>\r\n";
    }
    return s;
}

}  // namespace vantorel
