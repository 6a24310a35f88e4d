/*
 * Paints a picture chosen at each paint by putting the current value into Path, or into the alert
 * image path while an alert is active. The picture comes from a local file or a web address.
 * Decoded pictures stay in cache_ along with the path they came from and, for files, the
 * modification time and size. FileStep and WebStep decode again only when these change or a web
 * refresh is due; otherwise they just draw the cache again. LoadWithFallback turns to DefaultName
 * when a load fails and Default is on, and reads every frame of a local animated GIF, which
 * StepAnimation advances once per paint.
 */
#include "outputs/ImageMeterOutput.h"

#include <sys/stat.h>

#include <algorithm>

#include "graphics/Picture.h"
#include "outputs/ColorText.h"
#include "outputs/ImageOutput.h"
#include "support/InstallFolder.h"
#include "support/Text.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

// Where a path from the template or an alert lives on this system: backslashes as "/",
// relative paths under the install folder (there is no meaningful working folder here).
std::string LocalFile(const std::string& path) {
    std::string p = ReplaceAll(path, "\\", "/");
    if (p.empty() || p[0] == '/') return p;
    return InstallFolder() + p;
}

// DefaultName was made absolute at load; prefixing it again would break a relative install
// folder.
std::string DefaultFile(const std::string& path) {
    return ReplaceAll(path, "\\", "/");
}

} // namespace

TImageMeterOutput::TImageMeterOutput(TBitmap32& surface) : TOutputBase(surface) {
    cache_.StretchFilter = sfLinear;
    cache_.DrawMode = dmBlend;
    cache_.CombineMode = cmMerge;
}

TImageMeterOutput::~TImageMeterOutput() = default;

void TImageMeterOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    // Only DefaultName and the alert image are made absolute here; Path keeps its %v and goes
    // through LocalFile at each paint once the value is in.
    DefaultName = TImageOutput::PicturePath(ini.ReadString(section, "DefaultName", DefaultName));
    Default = ini.ReadBool(section, "Default", Default);
    MaintainAspectRatio = ini.ReadBool(section, "MaintainAspectRatio", MaintainAspectRatio);
    MasterAlpha = ini.ReadInteger(section, "MasterAlpha", MasterAlpha);
    CurAlertImage = TImageOutput::PicturePath(ini.ReadString(section, "AlertImageFile", ""));
    Path = ini.ReadString(section, "Path", Path);
    // The alert alpha falls back to 255, not to the value already held.
    CurAlertImageAlpha = ini.ReadInteger(section, "AlertImageAlpha", 255);
    Crop = ini.ReadBool(section, "Crop", Crop);
    LoopNTimes = ini.ReadBool(section, "LoopNTimes", LoopNTimes);
    NumLoops = ini.ReadInteger(section, "NumLoops", NumLoops);
    ShowFirstFrameAsLast = ini.ReadBool(section, "ShowFirstFrameAsLast", ShowFirstFrameAsLast);
    ForceWebUpdate = ini.ReadBool(section, "ForceWebUpdate", ForceWebUpdate);
    UpdateWebInterval = ini.ReadInteger(section, "UpdateWebInterval", UpdateWebInterval);
}

void TImageMeterOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TImageMeterOutput");
    ini.WriteString(section, "DefaultName", DefaultName);
    ini.WriteBool(section, "Default", Default);
    ini.WriteBool(section, "MaintainAspectRatio", MaintainAspectRatio);
    ini.WriteInteger(section, "MasterAlpha", MasterAlpha);
    ini.WriteString(section, "AlertImageFile", CurAlertImage);
    ini.WriteString(section, "Path", Path);
    ini.WriteInteger(section, "AlertImageAlpha", CurAlertImageAlpha);
    ini.WriteBool(section, "Crop", Crop);
    ini.WriteBool(section, "LoopNTimes", LoopNTimes);
    ini.WriteInteger(section, "NumLoops", NumLoops);
    ini.WriteBool(section, "ShowFirstFrameAsLast", ShowFirstFrameAsLast);
    ini.WriteBool(section, "ForceWebUpdate", ForceWebUpdate);
    ini.WriteInteger(section, "UpdateWebInterval", UpdateWebInterval);
    TOutputBase::SaveToIni(ini, section);
}

bool TImageMeterOutput::StatFile(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    // Directories and other non-regular files count as missing, which lets Default take over.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Any change of modification time or size forces a new decode; 12 s and 500 ns give a Stamp of
    // 12000000500.
    identity.Stamp = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    identity.Size = int64_t(st.st_size);
    return true;
}

void TImageMeterOutput::Paint() {
    TOutputBase::Paint();
    const std::string value = GetValue();
    // Every %v is replaced: Path "battery%v.png" with value 40 gives battery40.png.
    std::string path = ReplaceAll(Path, "%v", value);
    int alpha = MasterAlpha;
    if (AlertActive) {
        // The value of this paint: fetching it a second time would read the source again.
        path = ReplaceAll(CurAlertImage, "%v", value);
        alpha = CurAlertImageAlpha;
    }
    if (TImageOutput::IsWebAddress(path)) {
        WebStep(path, alpha);
        return;
    }
    std::string file = LocalFile(path);
    FileIdentity identity;
    bool exists = StatFile(file, identity);
    // The default is tried only when the chosen file is missing; if neither exists, nothing is
    // drawn and the cached state is kept.
    if (!exists && Default) {
        if (TImageOutput::IsWebAddress(DefaultName)) {
            WebStep(DefaultName, alpha);
            return;
        }
        file = DefaultFile(DefaultName);
        exists = StatFile(file, identity);
    }
    if (exists) FileStep(file, identity, alpha);
}

void TImageMeterOutput::FileStep(const std::string& path, const FileIdentity& identity, int alpha) {
    // The same path and identity mean no decode, only one animation step and a redraw. A file that
    // failed to load is not retried until it changes either, because its path and identity were
    // recorded and Compose finds the cache invalid.
    if (!loadedPath_.empty() && path == loadedPath_ && identity == identity_) {
        if (!frames_.empty()) {
            StepAnimation();
            RedrawFrame();
        }
        Compose(alpha);
        return;
    }
    loadedPath_ = path;
    identity_ = identity;
    const bool loaded = LoadWithFallback(path);
    if (loaded) Compose(alpha);
}

void TImageMeterOutput::WebStep(const std::string& url, int alpha) {
    const uint32_t now = GetTickCount();
    // Minutes become milliseconds, with a negative count taken as 0 and the result capped at 32
    // bits for tick arithmetic; the default 5 gives 300000.
    const uint64_t interval =
        std::clamp<uint64_t>(uint64_t(std::max(UpdateWebInterval, 0)) * 60000, 0, UINT32_MAX);
    // Without ForceWebUpdate, a web picture is fetched again only when its address changes. With
    // it, the picture is fetched on the first web paint and then once per interval. The timer is
    // shared by every address.
    const bool due =
        ForceWebUpdate && (!downloaded_ || TicksElapsed(now, lastDownload_, uint32_t(interval)));
    if (due) {
        downloaded_ = true;
        lastDownload_ = now;
    }
    if (loadedPath_.empty() || url != loadedPath_ || due) {
        loadedPath_ = url;
        identity_ = {};
        if (LoadWithFallback(url)) Compose(alpha);
        return;
    }
    Compose(alpha);
}

bool TImageMeterOutput::LoadWithFallback(const std::string& path) {
    std::string shown = path;
    cacheValid_ = LoadIntoCache(path);
    if (!cacheValid_ && Default) {
        shown = TImageOutput::IsWebAddress(DefaultName) ? DefaultName : DefaultFile(DefaultName);
        // Skipped when the default is the very picture that just failed, sparing a second decode
        // of it.
        if (shown != path) cacheValid_ = LoadIntoCache(shown);
    }
    frames_.clear();
    frame_ = loops_ = 0;
    // Frames are read only for a local animated GIF that loaded; if reading them fails, the still
    // picture in the cache stays, unanimated.
    if (cacheValid_ && !TImageOutput::IsWebAddress(shown) && IsAnimatedGif(shown)) {
        ++Decodes;
        if (!LoadGifFrames(shown, frames_)) frames_.clear();
    }
    return cacheValid_;
}

bool TImageMeterOutput::LoadIntoCache(const std::string& path) {
    ++Decodes;
    // Crop or a free aspect goes to LoadPictureSized with the full rectangle; only
    // MaintainAspectRatio without Crop fits the picture, and the size it reports is dropped.
    if (!MaintainAspectRatio || Crop)
        return LoadPictureSized(path, cache_, Width(), Height(), Crop);
    int pictureWidth, pictureHeight;
    return LoadPictureFitted(path, cache_, Width(), Height(), pictureWidth, pictureHeight);
}

void TImageMeterOutput::StepAnimation() {
    // Take LoopNTimes with 3 frames and NumLoops 1: paints show frames 1 and 2, and the third sets
    // loops_ to 1 and stays on frame 2 (or 0 with ShowFirstFrameAsLast). Later paints stop here.
    if (LoopNTimes && loops_ >= NumLoops) return;
    if (++frame_ < int(frames_.size())) return;
    if (!LoopNTimes) {
        frame_ = 0;
        return;
    }
    ++loops_;
    frame_ = loops_ < NumLoops || ShowFirstFrameAsLast ? 0 : int(frames_.size()) - 1;
}

void TImageMeterOutput::RedrawFrame() {
    // Cleared first so the transparent parts of a frame do not show the one before.
    cache_.Clear(clTransparentWhite32);
    TBitmap32& frame = frames_[size_t(frame_)];
    // The same choice as the load, so the first frame and the later ones line up.
    if (Crop || !MaintainAspectRatio)
        DrawPictureSized(frame, cache_, Crop);
    else
        DrawPictureFitted(frame, cache_);
}

void TImageMeterOutput::Compose(int alpha) {
    if (!cacheValid_) return;
    cache_.MasterAlpha = std::clamp(alpha, 0, 255);
    const IntRect r = TruncatedRect();
    cache_.DrawTo(*Surface, TRect{r.Left, r.Top, r.Right, r.Bottom});
}

} // namespace vantorel
