/*
 * Draws one picture into the surface only when the config is loaded, because Paint does nothing.
 * The picture can be fitted to the rectangle, and pixels near a key colour can be made
 * transparent. PicturePath and IsWebAddress are static so the image meter can resolve its config
 * paths the same way.
 */
#include "outputs/ImageOutput.h"

#include <algorithm>

#include "graphics/Picture.h"
#include "outputs/ColorText.h"
#include "support/InstallFolder.h"
#include "support/Text.h"

namespace vantorel {

TImageOutput::TImageOutput(TBitmap32& surface) : TOutputBase(surface) {}

bool TImageOutput::IsWebAddress(const std::string& path) {
    return StartsText("http://", path) || StartsText("https://", path);
}

std::string TImageOutput::PicturePath(const std::string& path) {
    if (path.size() < 2 || path[1] == ':' || path[0] == '/' || path.rfind("\\\\", 0) == 0 ||
        IsWebAddress(path))
        return path;
    return InstallFolder() + path;
}

void TImageOutput::ApplyColorKey(TBitmap32& picture, TColor32 key, int tolerance) {
    struct Range {
        int Low, High;
    };
    auto range = [tolerance](int k) {
        int low = k - tolerance, high = k + tolerance;
        // Each channel's window is cut to 0..255: key red 250 with tolerance 10 gives 240 to 255.
        return Range{low <= 0 ? 0 : low, high > 254 ? 255 : high};
    };
    const Range r = range(RedComponent(key)), g = range(GreenComponent(key)),
                b = range(BlueComponent(key));
    auto inside = [](int v, Range x) { return v >= x.Low && v <= x.High; };
    TColor32* p = picture.Bits();
    const size_t n = size_t(picture.Width()) * size_t(picture.Height());
    for (size_t i = 0; i < n; ++i) {
        const TColor32 c = p[i];
        if (c != 0 && inside(RedComponent(c), r) && inside(GreenComponent(c), g) &&
            inside(BlueComponent(c), b))
            p[i] = clTransparentWhite32;
    }
}

void TImageOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    FilePath = PicturePath(ini.ReadString(section, "FilePath", FilePath));
    TransparentTolerence =
        uint16_t(ini.ReadInteger(section, "TransparentTolerence", TransparentTolerence));
    Transparent = ini.ReadBool(section, "Transparent", Transparent);
    TransparentColor = ReadColor(ini, section, "TransparentColor", ColorText(TransparentColor));
    MaintainAspect = ini.ReadBool(section, "MaintainAspect", MaintainAspect);
    MasterAlpha = ini.ReadInteger(section, "MasterAlpha", MasterAlpha);
    // Every setting above is read first because this is the only place the picture is drawn; a
    // file that fails to load leaves the surface untouched.
    DrawPicture();
}

void TImageOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TImageOutput");
    const std::string folder = InstallFolder();
    std::string path = FilePath;
    // The install folder prefix that PicturePath added at load is stripped again so the saved path
    // stays relative; a path elsewhere is written whole.
    if (path.rfind(folder, 0) == 0) path.erase(0, folder.size());
    ini.WriteString(section, "FilePath", path);
    ini.WriteInteger(section, "MasterAlpha", MasterAlpha);
    ini.WriteInteger(section, "TransparentTolerence", TransparentTolerence);
    ini.WriteBool(section, "Transparent", Transparent);
    ini.WriteString(section, "TransparentColor", ColorText(TransparentColor));
    ini.WriteBool(section, "MaintainAspect", MaintainAspect);
    TOutputBase::SaveToIni(ini, section);
}

void TImageOutput::DrawPicture() {
    TBitmap32 picture;
    bool loaded;
    if (MaintainAspect) {
        int pictureWidth, pictureHeight;
        loaded =
            LoadPictureFitted(FilePath, picture, Width(), Height(), pictureWidth, pictureHeight);
    } else {
        // Without MaintainAspect the picture loads at its own size and DrawTo stretches it over
        // the rectangle with the linear filter set below.
        loaded = LoadPicture(FilePath, picture);
    }
    if (!loaded) return;
    picture.DrawMode = dmBlend;
    picture.CombineMode = cmMerge;
    picture.MasterAlpha = std::clamp(MasterAlpha, 0, 255);
    picture.StretchFilter = sfLinear;
    // The key is applied after loading, so it sees the fitted pixels, and before MasterAlpha takes
    // effect at drawing.
    if (Transparent) ApplyColorKey(picture, TransparentColor, TransparentTolerence);
    const IntRect r = TruncatedRect();
    picture.DrawTo(*Surface, TRect{r.Left, r.Top, r.Right, r.Bottom});
}

} // namespace vantorel
