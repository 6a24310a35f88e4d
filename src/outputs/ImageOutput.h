#pragma once
// One fixed picture (a file or a web address), drawn once while it loads, with an optional
// colour key that makes pixels of one colour transparent.
#include <cstdint>
#include <string>

#include "outputs/OutputBase.h"

namespace vantorel {

class TImageOutput : public TOutputBase {
public:
    explicit TImageOutput(TBitmap32& surface);

    const char* ClassName() const override { return "TImageOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    // The picture stays where it was drawn at load; no background or grid either.
    void Paint() override {}

    // A picture path from a config made absolute: relative paths are taken from the install
    // folder. Web addresses, drive paths, "\\server" paths, absolute paths and paths shorter
    // than two characters are left as they are.
    static std::string PicturePath(const std::string& path);
    // "http://" or "https://", any case.
    static bool IsWebAddress(const std::string& path);
    // Pixels other than 0 whose red, green and blue each lie within `tolerance` of the key's
    // become 00FFFFFF; alpha is not compared.
    static void ApplyColorKey(TBitmap32& picture, TColor32 key, int tolerance);

    std::string FilePath = "Nil";
    uint16_t TransparentTolerence = 0;
    bool Transparent = false;
    TColor32 TransparentColor = 0xFF000000;
    bool MaintainAspect = false;
    int MasterAlpha = 255;

private:
    void DrawPicture();
};

} // namespace vantorel
