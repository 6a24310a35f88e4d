#include "client/ClientWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <utility>

#include "client/MeterLookup.h"
#include "collectors/MeterProtocol.h"
#include "collectors/PerfmonClassServer.h"
#include "collectors/TotalNetCollector.h"
#include "graphics/DisplayScale.h"
#include "inputs/InputEvents.h"
#include "inputs/InputHooks.h"
#include "model/ClassRegistry.h"
#include "model/ClientState.h"
#include "model/MeterAssembly.h"
#include "outputs/OutputBase.h"
#include "platform/LineServer.h"
#include "platform/ProcessPriority.h"
#include "platform/Shell.h"
#include "platform/linux/ProcFs.h"
#include "platform/linux/WorkingSet.h"
#include "support/IniFile.h"
#include "support/InstallFolder.h"
#include "support/Language.h"
#include "support/Logger.h"
#include "support/SettingsStore.h"
#include "support/Text.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

constexpr int kSlowPeriod = 30000;
constexpr auto kSettleTrimDelay = std::chrono::seconds(5);
constexpr int kSavePeriod = 600000;
constexpr int kInputPeriod = 20;

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int Index(MouseButton b) { return int(b); }

int ClampInterval(int ms) { return std::max(ms, kMinUpdateInterval); }

// The config files of a folder, sorted, for telling the user what there is.
std::vector<std::string> ConfigFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".ini")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

class TClientWindow::Entry {
public:
    explicit Entry(TClientWindow& client) : client_(client) { ++client_.depth_; }
    ~Entry() { client_.Leave(); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    TClientWindow& client_;
};

TClientWindow::TClientWindow(WindowHost* host, std::string instanceName)
    : Modes(host, Settings,
            {[this] { SaveWindowSettings(); },
             [this](bool hold) {
                 if (!host_ || !configOpen_ || Paused()) return;
                 if (hold) host_->StopTimer(ClientTimer::Update);
                 else host_->StartTimer(ClientTimer::Update, updateInterval_);
             },
             [this](int ms) { HoldSleep(ms); }}),
      host_(host), instanceName_(std::move(instanceName)) {
    Frame.DrawMode = dmBlend;
    Frame.CombineMode = cmMerge;
    Frame.TrackDamage(true);
    if (host_) {
        // A mouse-over fade sleeps through the client, so it holds the client as a window
        // fade does.
        previousInputSleep_ = CurrentInputSleep();
        SetInputSleep([this](int ms) { HoldSleep(ms); });
        ownsInputSleep_ = true;
    }
}

TClientWindow::~TClientWindow() {
    // The host may be partly gone by now: the server closes without telling it.
    meterServer_.reset();
    if (ownsInputSleep_) SetInputSleep(previousInputSleep_);
    CloseMeters();
    TPerfmonClassServer::FreeCurrent();
}

// ---- entries, holds and the queue of what waits ----

bool TClientWindow::Enter(const std::function<void()>& retry) {
    if (closed_) return false;
    if (Held()) {
        Defer(retry);
        return false;
    }
    return true;
}

void TClientWindow::Leave() {
    if (--depth_ == 0 && !deferred_.empty() && !Held()) PostDrain();
}

void TClientWindow::Defer(std::function<void()> task) {
    if (closed_) return;
    deferred_.push_back(std::move(task));
    if (depth_ == 0 && !Held()) PostDrain();
}

void TClientWindow::PostDrain() {
    if (drainPosted_ || draining_ || !host_) return;
    drainPosted_ = true;
    host_->Post([this] { RunDeferred(); });
}

void TClientWindow::RunDeferred() {
    drainPosted_ = false;
    // Called from inside a nested wait: the entry that is running posts again when it ends.
    if (depth_ > 0 || Held() || draining_) return;
    draining_ = true;
    while (!deferred_.empty() && !closed_ && !Held() && depth_ == 0) {
        auto task = std::move(deferred_.front());
        deferred_.pop_front();
        task();
    }
    draining_ = false;
    if (closed_) deferred_.clear();
    else if (!deferred_.empty() && depth_ == 0 && !Held()) PostDrain();
}

void TClientWindow::HoldSleep(int ms) {
    ++holdDepth_;
    if (host_) host_->Sleep(ms);
    --holdDepth_;
    if (holdDepth_ == 0 && depth_ == 0 && !deferred_.empty()) PostDrain();
}

void TClientWindow::RequestClose() {
    if (closed_) return;
    // Never inside something else of the client: a fade, a dispatch, the error box.
    if (Held() || depth_ > 0) {
        Defer([this] { RequestClose(); });
        return;
    }
    Entry entry(*this);
    Close();
    closed_ = true;
    deferred_.clear();
    if (host_) host_->Quit();
}

void TClientWindow::ReloadWith(const std::string& configFileName) {
    if (closed_) return;
    WriteConfigFileName(configFileName);
    if (Held() || depth_ > 0) {
        reloadPending_ = true;
        Defer([this] {
            if (!reloadPending_ || closed_) return;
            Entry entry(*this);
            Reload();
        });
        return;
    }
    Entry entry(*this);
    Reload();
}

void TClientWindow::Reload() {
    CloseConfig();
    OpenConfig();
}

void TClientWindow::Create() {
    Entry entry(*this);
    InitLogger();
    SetClientPaused(false);
    const std::string language = SettingsStore::User().ReadString("General", "Language", "");
    if (!language.empty()) LoadLanguageFile(InstallFolder() + "lang/" + language);
    if (host_) {
        host_->SetCaption("VantorelClient-" + instanceName_);
        host_->StartTimer(ClientTimer::Save, kSavePeriod);
    }
    fadedOnce_ = false;
    closing_ = false;
    OpenConfig();
    // Without a tray icon a client with nothing to show could be reached by nobody: it says
    // what it looked for and ends.
    if (host_ && !CheckSomethingToShow()) {
        closed_ = true;
        exitStatus_ = 1;
        deferred_.clear();
        host_->StopTimer(ClientTimer::Save);
        host_->Quit();
    }
}

bool TClientWindow::CheckSomethingToShow() {
    if (!configFileName_.empty() && FileExists(configPath_)) return true;
    const std::string folder = InstallFolder() + "Configs/";
    const auto configs = ConfigFilesIn(folder);
    std::string title, text;
    if (configs.empty()) {
        title = Translate("No config files found", "NoConfigFilesFound");
        text = Translate("Vantorel could not find any config files in your Configs folder. You "
                         "must first create a config using the Config program before you can "
                         "display anything with the Server.",
                         "NoConfigFilesFoundExtended") +
               "\n" + "There is no .ini file in " + folder + " (the install folder is " +
               InstallFolder() + "; another can be given with --dir FOLDER).";
    } else {
        std::string list;
        for (const auto& name : configs) list += (list.empty() ? "" : ", ") + name;
        if (configFileName_.empty()) {
            title = "No config chosen";
            text = "Instance \"" + instanceName_ + "\" has no config file set.";
        } else {
            title = "Config not found";
            text = "Instance \"" + instanceName_ + "\": there is no config file " + configPath_ + ".";
        }
        // c= alone stores the config for another instance name, so the advice names this one.
        std::string instanceSwitch = "i=" + instanceName_;
        if (instanceName_.find(' ') != std::string::npos)
            instanceSwitch = '"' + instanceSwitch + '"';
        text += " Configs in " + folder + ": " + list + ". Start with " + instanceSwitch +
                " c=NAME.ini to choose one.";
    }
    if (host_) {
        ++holdDepth_;
        host_->Notice(title, text);
        --holdDepth_;
    }
    return false;
}

std::string TClientWindow::ReadConfigFileName() {
    configFileName_ = SettingsStore::User().ReadString(SettingsKey(), "ConfigFile", "");
    configPath_ = InstallFolder() + "Configs/" + NativePath(configFileName_);
    return configFileName_;
}

void TClientWindow::WriteConfigFileName(const std::string& name) {
    SettingsStore::User().WriteString(SettingsKey(), "ConfigFile", name);
    configFileName_ = name;
    configPath_ = InstallFolder() + "Configs/" + NativePath(name);
}

void TClientWindow::LoadWindowSettings() {
    SettingsStore& s = SettingsStore::User();
    const std::string key = SettingsKey();
    Settings.WindowStatus = s.ReadInteger(key, "WindowStatus", 2);
    Settings.Locked = s.ReadBool(key, "Locked", false);
    Settings.UseDesignedPosition = s.ReadBool(key, "UseDesignedPosition", true);
    Settings.ClickThrough = s.ReadBool(key, "ClickThrough", false);
    Settings.SnapToEdge = s.ReadBool(key, "SnapToEdge", false);
    Settings.SnapToClients = s.ReadBool(key, "SnapToClients", false);
    Settings.ClientRunOnStartup = s.ReadBool(key, "ClientRunOnStartup", false);
    Settings.HideApp = s.ReadBool(key, "HideApp", false);
    Settings.AutoHide = s.ReadBool(key, "AutoHide", false);
    Settings.SortedConfigs = s.ReadBool(key, "SortedConfigs", false);
}

void TClientWindow::SaveWindowSettings() {
    if (!host_) return;
    const ScreenPoint pos = host_->WindowPosition();
    // One rewrite of the settings file for all of them.
    SettingsStore::User().WriteValues(
        SettingsKey(), {{"WindowStatus", Settings.WindowStatus},
                        {"Locked", int(Settings.Locked)},
                        {"ClickThrough", int(Settings.ClickThrough)},
                        {"UseDesignedPosition", int(Settings.UseDesignedPosition)},
                        {"OffsetX", pos.X},
                        {"OffsetY", pos.Y},
                        {"SnapToEdge", int(Settings.SnapToEdge)},
                        {"SnapToClients", int(Settings.SnapToClients)},
                        {"ClientRunOnStartup", int(Settings.ClientRunOnStartup)},
                        {"SortedConfigs", int(Settings.SortedConfigs)},
                        {"AutoHide", int(Settings.AutoHide)},
                        {"HideApp", int(Settings.HideApp)}});
}

void TClientWindow::PlaceWindow() {
    if (!host_) return;
    // Designed on a 96 dpi screen: the same place on this one.
    const ScreenPoint designed{ScaleLength(Project.OffsetX), ScaleLength(Project.OffsetY)};
    SettingsStore& s = SettingsStore::User();
    const bool haveStored = s.ValueExists(SettingsKey(), "OffsetX") && s.ValueExists(SettingsKey(), "OffsetY");
    const ScreenPoint stored{s.ReadInteger(SettingsKey(), "OffsetX", designed.X),
                             s.ReadInteger(SettingsKey(), "OffsetY", designed.Y)};
    const int width = ScaleLength(Project.Width), height = ScaleLength(Project.Height);
    // The size first, so that a place off every monitor is brought back by the whole window.
    const ScreenPoint at = host_->WindowPosition();
    host_->SetGeometry(at.X, at.Y, width, height);
    const ScreenPoint p = Modes.LoadPlace(designed, haveStored, stored);
    host_->SetGeometry(p.X, p.Y, width, height);
}

namespace {

// A client started with `nice` keeps that priority until a config asks for another class; once
// one did, a later config without the key goes back to normal.
void ApplyConfigPriority(int priorityClass) {
    static bool applied = false;
    if (NiceValueOfPriorityClass(priorityClass) == 0 && !applied) return;
    applied = true;
    ApplyPriorityClass(priorityClass);
}

}  // namespace

void TClientWindow::LoadConfigFile(const std::string& path) {
    TMemIniFile ini(path);
    Project = ProjectSettings::Read(ini);
    ApplyConfigPriority(Project.CPUAffinity);
    SetActiveMeters(&Meters);
    // Null-source meters paint once into a full-size layer, which is then packed into runs:
    // the meters built before an error keep their layer too.
    std::unique_ptr<TBitmap32> staticLayer;
    try {
        AssembleMeters(ini, Meters, Frame, this, staticLayer, ClassRegistry::Global());
    } catch (...) {
        if (staticLayer) staticRuns_.Pack(*staticLayer);
        throw;
    }
    if (staticLayer) staticRuns_.Pack(*staticLayer);
    staticLayer.reset();
    // The second read of the load sequence: size, timing and position.
    updateInterval_ = ClampInterval(Project.Interval);
    PlaceWindow();
    Modes.ApplyStored();
}

void TClientWindow::HandleError(const std::exception& e) {
    const std::string text = Translate("Error", "ErrorDlg") + ": " + e.what();
    if (!host_) return;
    // The box holds the client as a fade does: nothing runs inside it but the box.
    ++holdDepth_;
    const bool abort = host_->ErrorDialog(text);
    --holdDepth_;
    if (abort) {
        closed_ = true;
        exitStatus_ = 1;
        deferred_.clear();
        host_->Quit();
    }
}

void TClientWindow::OpenConfig() {
    LoadWindowSettings();
    reloadPending_ = false;
    ReadConfigFileName();
    const bool haveConfig = !configFileName_.empty() && FileExists(configPath_);
    const bool firstOpen = !std::exchange(openedBefore_, true);
    if (!haveConfig) {
        if (host_) host_->SetVisible(false);
        // A reload that finds nothing leaves the window hidden; say why. (Create tells about
        // the first open.)
        if (host_ && !firstOpen) CheckSomethingToShow();
    } else {
        if (host_) host_->SetVisible(!StartHidden);
        StartHidden = false;
        try {
            LoadConfigFile(configPath_);
        } catch (const std::exception& e) {
            // The meters built so far stay; the rest of opening does not run.
            configOpen_ = true;
            HandleError(e);
            if (!closed_) StartMeterServer();
            if (ConfigOpened) ConfigOpened();
            return;
        }
        TrimHeap();
    }
    configOpen_ = true;
    Refresh(true, false);
    Fade(0);
    Refresh(true, true);
    // Start-up and the load touched much code that the refreshes never run again (font
    // configuration, the toolkit's set-up, the config reader): its pages go back to the
    // kernel's cache, and what the refreshes use comes back at the next one.
    if (haveConfig && host_) {
        TrimCodePages();
        settleTrimAt_ = std::chrono::steady_clock::now() + kSettleTrimDelay;
    }
    if (host_) {
        if (!Paused()) host_->StartTimer(ClientTimer::Update, updateInterval_);
        host_->StartTimer(ClientTimer::Slow, kSlowPeriod);
    }
    if (haveConfig) StartMeterServer();
    if (ConfigOpened) ConfigOpened();
}

void TClientWindow::StartMeterServer() {
    StopMeterServer();
    const std::string address = Project.ServeMeters;
    if (address.empty()) return;
    auto server = std::make_unique<LineServer>(
        [this](const std::string& line, bool& close) {
            return AnswerMeterRequest(
                line,
                [this](const std::string& name) {
                    return LookupMeterReply(Meters, name, [this](size_t i) {
                        return Meters[i] ? LastPaintedValue(*Meters[i]) : nullptr;
                    });
                },
                close);
        },
        MeterRequestTooLong());
    std::string error;
    if (!server->Listen(address, error)) {
        // The meters still show; only the serving is missing.
        const std::string text = "cannot serve meters on " + address + ": " + error;
        std::fprintf(stderr, "vantorel: %s\n", text.c_str());
        if (host_) host_->Balloon("Vantorel", text, true);
        return;
    }
    meterServer_ = std::move(server);
    if (host_) host_->WatchFd(meterServer_->EventFd(), [this] { ServeMeterRequests(); });
}

void TClientWindow::StopMeterServer() {
    if (!meterServer_) return;
    if (host_) host_->UnwatchFd(meterServer_->EventFd());
    meterServer_.reset();
}

int TClientWindow::ServingPort() const {
    return meterServer_ ? meterServer_->Port() : 0;
}

void TClientWindow::ServeMeterRequests() {
    if (!meterServer_) return;
    meterServer_->ServeReady(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

void TClientWindow::CloseConfig() {
    if (ConfigClosing) ConfigClosing();
    StopMeterServer();
    if (host_) {
        host_->StopTimer(ClientTimer::Update);
        host_->StopTimer(ClientTimer::Slow);
    }
    Fade(255);
    PauseMark = false;
    SetClientPaused(false);
    SaveNetworkTotals();
    CloseMeters();
    TPerfmonClassServer::FreeCurrent();
    configOpen_ = false;
    if (host_) host_->SetHandCursor(false);
    SaveWindowSettings();
}

void TClientWindow::Close() {
    closing_ = true;
    CloseConfig();
}

void TClientWindow::CloseMeters() {
    Frame.SetSize(0, 0);
    staticRuns_.Clear();
    plan_ = {};
    for (auto& meter : Meters) meter.reset();
    Meters.clear();
    if (ActiveMeters() == &Meters) SetActiveMeters(nullptr);
}

void TClientWindow::SaveNetworkTotals() {
    for (auto& meter : Meters)
        if (auto* net = dynamic_cast<TTotalNetCollector*>(meter->Source.get())) net->SaveTotals();
}

namespace {

void Union(TBitmap32::TDamageBits& into, const TBitmap32::TDamageBits& from) {
    // Another size comes with the whole frame damaged.
    if (into.size() != from.size()) {
        into = from;
        return;
    }
    for (size_t i = 0; i < from.size(); ++i) into[i] |= from[i];
}

// Calls f(y, left, right) for every run of damaged pieces, clipped to `width`.
template <class F>
void ForEachRun(const TBitmap32::TDamageBits& bits, int words, int width, int height, F&& f) {
    constexpr int kPiece = TBitmap32::kDamagePiece;
    for (int y = 0; y < height; ++y) {
        const uint64_t* row = bits.data() + size_t(y) * size_t(words);
        int runStart = -1;
        for (int w = 0; w <= words; ++w) {
            uint64_t word = w < words ? row[w] : 0;
            // Whole words at once: all set continues a run, none ends it.
            if (word == ~uint64_t(0) && runStart >= 0) continue;
            if (word == 0 && runStart < 0) continue;
            for (int b = 0; b < 64; ++b) {
                const bool set = (word >> b) & 1;
                const int piece = w * 64 + b;
                if (set && runStart < 0)
                    runStart = piece;
                else if (!set && runStart >= 0) {
                    f(y, runStart * kPiece, std::min(piece * kPiece, width));
                    runStart = -1;
                }
                if (w == words) break;
            }
        }
    }
}

} // namespace

void TClientWindow::AbsorbDamage() {
    Frame.TakeDamage(scratch_);
    Union(touched_, scratch_);
    Union(unshown_, scratch_);
}

void TClientWindow::BuildFrame(const std::function<void(size_t index)>& painted) {
    // What was drawn over the frame from outside the meters (an input's paint, the auto-hide
    // edge) since the last build.
    AbsorbDamage();
    BeginRefresh();  // values other meters' maths work out are reused within this pass only
    // Meters showing the same figures (memory as text, pie and bar) read the kernel once.
    const ProcFs::Snapshot snapshot;
    TPerfmonClassServer::CollectCurrent();

    const bool haveStatic = !staticRuns_.Empty() && staticRuns_.Width() == Frame.Width() &&
                            staticRuns_.Height() == Frame.Height();
    const int words = Frame.DamageWords();
    const size_t n = Meters.size();
    const bool tracked =
        Frame.TracksDamage() && touched_.size() == size_t(words) * size_t(Frame.Height());
    // Whole: without damage, at a new size, after a frame that went wrong, and for callers
    // that read each meter's value right after its own paint.
    const bool whole = !tracked || painted || buildWhole_ ||
                       !plan_.Knows(Frame.Width(), Frame.Height(), n);
    buildWhole_ = false;
    if (whole) plan_.Start(Frame.Width(), Frame.Height(), words, n);
    if (tracked && !painted) {
        // What each meter will draw, for those that can tell: a meter that would draw what
        // it drew last keeps its pixels.
        keys_.resize(n);
        keyed_.assign(n, 0);
        rects_.resize(n);
        const auto edge = [](float v, bool up) {
            const double c = std::clamp(double(v), -double(kMaxCoordinate), double(kMaxCoordinate));
            return int(up ? std::ceil(c) : std::floor(c));
        };
        for (size_t i = 0; i < n; ++i) {
            const auto& r = Meters[i]->Output->Rect;
            rects_[i] = {edge(r.Left, false), edge(r.Top, false), edge(r.Right, true),
                         edge(r.Bottom, true)};
            try {
                keyed_[i] = Meters[i]->Output->DrawingKey(keys_[i]);
            } catch (const std::bad_alloc&) {
                keyed_[i] = 0;
            }
        }
        plan_.Decide(keys_, keyed_, rects_, touched_);
    }

    if (whole) {
        // Every meter paints: the layer goes under the whole frame.
        if (haveStatic)
            staticRuns_.CopyTo(Frame);
        else
            Frame.Clear(0x00000000);
        if (Frame.TracksDamage()) Frame.DamageAll();
    } else {
        ForEachRun(touched_, words, Frame.Width(), Frame.Height(), [&](int y, int left, int right) {
            TColor32* out = Frame.PixelPtr(left, y, right - left);
            if (haveStatic)
                staticRuns_.CopySpan(y, left, right, out);
            else
                std::fill_n(out, right - left, TColor32(0));
        });
    }
    Frame.TakeDamage(scratch_);
    Union(unshown_, scratch_);
    std::fill(touched_.begin(), touched_.end(), 0);

    for (size_t i = 0; i < n; ++i) {
        if (!plan_.Paints(i)) continue;
        auto& meter = Meters[i];
        bool complete = true;
        try {
            meter->Output->Paint();
            if (painted) painted(i);
            meter->Output->DrawBorder();
        } catch (const std::bad_alloc&) {
            // One meter that cannot get its memory draws nothing; the others and the client go on.
            std::fprintf(stderr, "vantorel: meter %d (%s): out of memory while drawing\n",
                         meter->Index, meter->Name.c_str());
            complete = false;
        }
        // Where this meter drew, so that the next frame knows what lies over what.
        if (!Frame.TracksDamage()) continue;
        Frame.TakeDamage(scratch_);
        Union(unshown_, scratch_);
        if (tracked && !plan_.Painted(i, scratch_, complete)) buildWhole_ = true;
    }
}

void TClientWindow::PresentFrame(int constantAlpha) {
    if (!host_) return;
    AbsorbDamage();
    // The host looks only where the frame may differ from the one it showed last.
    Frame.AddDamage(unshown_);
    host_->Present(Frame, constantAlpha);
    Frame.TakeDamage(scratch_);
    std::fill(unshown_.begin(), unshown_.end(), 0);
}

void TClientWindow::Refresh(bool redraw, bool present) {
    if (reloadPending_ && !closed_) {
        if (depth_ <= 1 && !Held()) {
            Reload();
        } else if (!reloadDeferred_) {
            // Inside a message (resuming), an input's wait or a fade: the load runs once that
            // has ended, so a sender is answered first and no meter in use is freed.
            reloadDeferred_ = true;
            Defer([this] {
                reloadDeferred_ = false;
                if (!reloadPending_ || closed_) return;
                Entry entry(*this);
                Reload();
            });
        }
    }
    if (redraw) {
        BuildFrame();
        DrawAutoHideEdge();
    }
    // Frame keeps its straight alpha, so a single meter repainting later leaves the others
    // exactly as they were; the host premultiplies only what it sends.
    if (present && host_) PresentFrame(255);
}

void TClientWindow::DrawAutoHideEdge() {
    if (!Modes.AutoHideInForce() || Modes.HidePending()) return;
    const int w = Frame.Width(), h = Frame.Height();
    if (w <= 0 || h <= 0) return;
    // Nearly transparent, yet it still catches the mouse on the row left on screen.
    constexpr uint32_t kEdge = 0x05000000;
    switch (Modes.Edge()) {
    case DockEdge::Top: std::fill_n(Frame.ScanLine(h - 1), w, kEdge); break;
    case DockEdge::Bottom: std::fill_n(Frame.ScanLine(0), w, kEdge); break;
    case DockEdge::Left:
        for (int y = 0; y < h; ++y) Frame.ScanLine(y)[w - 1] = kEdge;
        break;
    case DockEdge::Right:
        for (int y = 0; y < h; ++y) Frame.ScanLine(y)[0] = kEdge;
        break;
    case DockEdge::None: break;
    }
}

bool TClientWindow::Paused() const { return ClientPaused(); }

void TClientWindow::SetPaused(bool paused) {
    Entry entry(*this);
    SetClientPaused(paused);
    if (!paused) OnTimer(ClientTimer::Update);
    if (!host_) return;
    if (paused || !configOpen_) host_->StopTimer(ClientTimer::Update);
    else host_->StartTimer(ClientTimer::Update, updateInterval_);
}

void TClientWindow::SetUpdateInterval(int ms) {
    updateInterval_ = ClampInterval(ms);
    ms = updateInterval_;
    if (host_ && configOpen_ && !Paused()) host_->StartTimer(ClientTimer::Update, ms);
}

void TClientWindow::Fade(int startAlpha) {
    if (!host_ || Project.FadeType == 1) return;
    if (Project.FadeType == 2) {
        if (fadedOnce_ && !closing_) return;
        fadedOnce_ = true;
    }
    // Nothing to see on a hidden window; the fade would only hold the client.
    if (!host_->IsVisible()) return;
    const int step = int(std::nearbyint(std::clamp(Project.FadeTime, 0, kMaxFadeTime) / 51.0));
    int alpha = startAlpha;
    do {
        alpha += startAlpha == 255 ? -5 : 5;
        PresentFrame(alpha);
        HoldSleep(step);
    } while (alpha != 0 && alpha != 255);
}

void TClientWindow::OnTimer(ClientTimer timer) {
    if (closed_) return;
    if (Held()) {
        // Ticks that come during a fade run once after it.
        bool& waiting = timerWaiting_[int(timer)];
        if (!waiting) {
            waiting = true;
            Defer([this, timer] {
                timerWaiting_[int(timer)] = false;
                OnTimer(timer);
            });
        }
        return;
    }
    Entry entry(*this);
    switch (timer) {
    case ClientTimer::Update:
        Refresh(true, true);
        ServeMeterRequests();
        // What the desktop asked of the window after the load (the tray docking and drawing
        // its icon, the manager mapping the window) ran once more code the refreshes never run.
        if (settleTrimAt_ && std::chrono::steady_clock::now() >= *settleTrimAt_) {
            settleTrimAt_.reset();
            TrimCodePages();
        }
        break;
    case ClientTimer::Slow:
        TrimHeap();
        ServeMeterRequests();
        break;
    case ClientTimer::Save: SaveNetworkTotals(); break;
    case ClientTimer::AbsOnTop: Modes.OnAbsOnTopTick(); break;
    case ClientTimer::AppBarAutoHide: Modes.OnAutoHideTick(); break;
    case ClientTimer::Input: {
        if (!host_) break;
        // The timer runs only while a click waits to be resolved: an idle client should not
        // wake up 50 times a second all day.
        if (!ClickPending()) {
            host_->StopTimer(ClientTimer::Input);
            break;
        }
        const ScreenPoint c = host_->CursorPosition(), w = host_->WindowPosition();
        if (!(w.X < c.X && c.X < w.X + Frame.Width() && w.Y < c.Y && c.Y < w.Y + Frame.Height()))
            break;
        const uint32_t elapsed = GetTickCount() - mouse_.lastUpTick;
        const uint32_t wait = uint32_t(std::max(Project.DoubleClickWait, 0));
        struct {
            MouseButton b;
            int dbl, single;
        } order[] = {{MouseButton::Left, 5004, 5001},
                     {MouseButton::Middle, 5006, 5003},
                     {MouseButton::Right, 5005, 5002}};
        for (const auto& o : order) {
            const int i = Index(o.b);
            if (mouse_.doubleClick[i]) {
                ResetMouseState();
                DispatchMouseEvent(o.dbl);
            } else if (mouse_.clickPending[i] && elapsed > wait &&
                       !(o.b == MouseButton::Left && mouse_.dragged)) {
                ResetMouseState();
                DispatchMouseEvent(o.single);
            }
        }
        break;
    }
    }
}

// ---- input ----

void TClientWindow::ResetMouseState() {
    // Flags only: the drag-delivered mark, the press position and the time of the last
    // release survive.
    const uint32_t lastUp = mouse_.lastUpTick;
    const ScreenPoint press = mouse_.pressPos;
    mouse_ = MouseState{};
    mouse_.lastUpTick = lastUp;
    mouse_.pressPos = press;
    if (host_) host_->SetCapture(false);
}

ScreenPoint TClientWindow::CursorInWindow() const {
    if (!host_) return {};
    const ScreenPoint c = host_->CursorPosition(), w = host_->WindowPosition();
    return {c.X - w.X, c.Y - w.Y};
}

bool TClientWindow::CursorInRect(const TVanObject& meter) const {
    const ScreenPoint p = CursorInWindow();
    const auto& r = meter.Output->Rect;
    return r.Left < p.X && p.X < r.Right && r.Top < p.Y && p.Y < r.Bottom;
}

void TClientWindow::FindMeterUnderCursor() {
    HitMeterName.clear();
    for (const auto& meter : Meters)
        if (CursorInRect(*meter)) HitMeterName = meter->Name;
}

int TClientWindow::Dispatch(TVanObject& meter, int event, int x, int y, const std::string& text) {
    try {
        return meter.Controller->DispatchEvent(event, x, y, text);
    } catch (const std::exception& e) {
        // An action that failed (a shortcut that cannot be read...) goes to the error dialog.
        HandleError(e);
        return 0;
    }
}

int TClientWindow::Deliver(int event, int x, int y, const std::string& text, Delivery to) {
    int result = 0;
    // A dispatch may reload the config (a command's wait pumps events): walk by index.
    for (size_t i = 0; i < Meters.size(); ++i) {
        TVanObject& meter = *Meters[i];
        if (!meter.Controller) continue;
        bool take = false;
        switch (to) {
        case kToHitMeter: take = meter.Name == HitMeterName; break;
        case kToHitMeterUnderCursor: take = meter.Name == HitMeterName && CursorInRect(meter); break;
        case kToMeterUnderCursor: take = CursorInRect(meter); break;
        case kToAll: take = true; break;
        }
        if (take) result = std::max(result, Dispatch(meter, event, x, y, text));
    }
    return result;
}

int TClientWindow::DispatchMouseEvent(int event) {
    const ScreenPoint p = CursorInWindow();
    int result = Deliver(event, p.X, p.Y, "", kToHitMeterUnderCursor);
    if (dragDelivered_) {
        const int release = mouse_.down[0] ? 5030 : mouse_.down[1] ? 5031 : mouse_.down[2] ? 5032 : 0;
        if (release) result = std::max(result, Deliver(release, p.X, p.Y, "", kToHitMeter));
    }
    RefreshBy(result);
    return result;
}

void TClientWindow::RefreshBy(int result) {
    if (result == 2) Refresh(true, true);
    else if (result == 1) Refresh(false, true);
}

void TClientWindow::OnMousePress(MouseButton button, int x, int y) {
    if (!Enter([=, this] { OnMousePress(button, x, y); })) return;
    Entry entry(*this);
    const int i = Index(button);
    if (button == MouseButton::Middle) {
        mouse_.down[i] = true;
        DispatchMouseEvent(5035);
        return;
    }
    ResetMouseState();
    mouse_.down[i] = true;
    // Where the press happened, not where the cursor is by the time it is handled: a busy
    // client would otherwise start a window drag from the wrong place.
    if (button == MouseButton::Left && host_) {
        const ScreenPoint w = host_->WindowPosition();
        mouse_.pressPos = {w.X + x, w.Y + y};
    }
    FindMeterUnderCursor();
    DispatchMouseEvent(button == MouseButton::Left ? 5033 : 5034);
}

void TClientWindow::OnMouseRelease(MouseButton button, int, int) {
    if (!Enter([=, this] { OnMouseRelease(button, 0, 0); })) return;
    Entry entry(*this);
    const int i = Index(button);
    if (mouse_.upSeen[i]) return;
    mouse_.upSeen[i] = true;
    mouse_.clickPending[i] = true;
    mouse_.lastUpTick = GetTickCount();
    if (host_) host_->StartTimer(ClientTimer::Input, kInputPeriod);
    DispatchMouseEvent(5030 + i);
    dragDelivered_ = false;
}

void TClientWindow::OnDoubleClick(MouseButton button) {
    if (!Enter([=, this] { OnDoubleClick(button); })) return;
    Entry entry(*this);
    mouse_.doubleClick[Index(button)] = true;
    if (host_) host_->StartTimer(ClientTimer::Input, kInputPeriod);
}

bool TClientWindow::ClickPending() const {
    for (int i = 0; i < 3; ++i)
        if (mouse_.doubleClick[i] || mouse_.clickPending[i]) return true;
    return false;
}

void TClientWindow::OnMouseMove(int x, int y) {
    if (!Enter([=, this] { OnMouseMove(x, y); })) return;
    Entry entry(*this);
    int result = 0;
    const bool anyDown = mouse_.down[0] || mouse_.down[1] || mouse_.down[2];
    const ScreenPoint cursor = host_ ? host_->CursorPosition() : ScreenPoint{};
    if (!anyDown || cursor == mouse_.pressPos) {
        dragDelivered_ = false;
    } else {
        const int event = mouse_.down[0] ? 5007 : mouse_.down[2] ? 5009 : 5008;
        bool delivered = false;
        for (size_t i = 0; i < Meters.size(); ++i) {
            TVanObject& meter = *Meters[i];
            if (meter.Name != HitMeterName || !meter.Controller || !meter.Controller->FindInput(event))
                continue;
            delivered = true;
            result = std::max(result, Dispatch(meter, event, x, y, ""));
        }
        if (delivered) {
            dragDelivered_ = true;
            if (host_) host_->SetCapture(true);
        }
    }
    if (!dragDelivered_ && !Settings.Locked && mouse_.down[0] && !(cursor == mouse_.pressPos) &&
        host_) {
        host_->SetCapture(false);
        host_->BeginWindowDrag(mouse_.pressPos);
        return;
    }
    for (size_t i = 0; i < Meters.size(); ++i) {
        TVanObject& meter = *Meters[i];
        if (!meter.Controller) continue;
        const int event = CursorInRect(meter) ? 5010 : 5011;
        if (meter.Controller->GetInputClassName(event) == "TMouseInput" &&
            !meter.Controller->SetHoverState(event))
            continue;
        result = std::max(result, Dispatch(meter, event, x, y, ""));
    }
    RefreshBy(result);
    if (Project.ChangeCursorOverLink && host_) {
        bool hand = false;
        for (const auto& meter : Meters)
            hand = hand || (meter->Controller && meter->Controller->AllowInput() && CursorInRect(*meter));
        host_->SetHandCursor(hand);
    }
}

void TClientWindow::OnWindowDragEnd() {
    if (!Enter([=, this] { OnWindowDragEnd(); })) return;
    Entry entry(*this);
    OnMouseRelease(MouseButton::Left, 0, 0);
    mouse_.dragged = true;
    SaveWindowSettings();
    ResetMouseState();
}

void TClientWindow::OnMouseEnter() {
    if (!Enter([=, this] { OnMouseEnter(); })) return;
    Entry entry(*this);
    int result = 0;
    for (size_t i = 0; i < Meters.size(); ++i)
        if (Meters[i]->Controller && Meters[i]->Controller->SetHoverState(5012))
            result = std::max(result, Dispatch(*Meters[i], 5012, 0, 0, ""));
    RefreshBy(result);
    Modes.OnMouseEnter();
}

void TClientWindow::OnMouseLeave() {
    if (!Enter([=, this] { OnMouseLeave(); })) return;
    Entry entry(*this);
    int result = Deliver(5011, 0, 0, "", kToAll);
    for (size_t i = 0; i < Meters.size(); ++i)
        if (Meters[i]->Controller && Meters[i]->Controller->SetHoverState(5013))
            result = std::max(result, Dispatch(*Meters[i], 5013, 0, 0, ""));
    RefreshBy(result);
    Modes.OnMouseLeave();
}

void TClientWindow::OnWheel(bool up) {
    if (!Enter([=, this] { OnWheel(up); })) return;
    Entry entry(*this);
    RefreshBy(Deliver(up ? 5040 : 5041, 0, 0, "", kToHitMeter));
}

void TClientWindow::OnKey(const std::string& keyText) {
    if (!Enter([=, this] { OnKey(keyText); })) return;
    Entry entry(*this);
    RefreshBy(Deliver(5050, 0, 0, keyText, kToHitMeter));
}

void TClientWindow::OnFilesDropped(const std::vector<std::string>& paths, int x, int y) {
    if (!Enter([=, this] { OnFilesDropped(paths, x, y); })) return;
    Entry entry(*this);
    RefreshBy(Deliver(5020, x, y, DropListText(paths), kToMeterUnderCursor));
}

}  // namespace vantorel
