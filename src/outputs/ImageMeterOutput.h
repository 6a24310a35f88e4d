#pragma once
// A picture chosen by the value ("battery%v.png"): files are decoded only when the path or
// the file on disk changes, animated GIFs step one frame a paint, web pictures are fetched
// again on a schedule, and an alert shows its own image.
#include <cstdint>
#include <string>

#include "graphics/Bitmap32Collection.h"
#include "outputs/OutputBase.h"

namespace vantorel {

class TImageMeterOutput : public TOutputBase {
public:
    explicit TImageMeterOutput(TBitmap32& surface);
    ~TImageMeterOutput() override;

    const char* ClassName() const override { return "TImageMeterOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void Paint() override;

    std::string DefaultName;
    bool Default = false;
    bool MaintainAspectRatio = false;
    int MasterAlpha = 255;
    std::string Path = "%v";
    bool Crop = false;
    bool LoopNTimes = false;
    int NumLoops = 0;
    bool ShowFirstFrameAsLast = false;
    bool ForceWebUpdate = false;
    int UpdateWebInterval = 5; // minutes

    // Pictures read since creation (files, downloads and GIF frame sets): a paint of an
    // unchanged file adds nothing.
    int Decodes = 0;
    int FrameIndex() const { return frame_; }
    int FrameCount() const { return int(frames_.size()); }

private:
    struct FileIdentity {
        int64_t Stamp = -1; // modification time, ns
        int64_t Size = -1;
        bool operator==(const FileIdentity&) const = default;
    };
    static bool StatFile(const std::string& path, FileIdentity& identity);

    void FileStep(const std::string& path, const FileIdentity& identity, int alpha);
    void WebStep(const std::string& url, int alpha);
    // The picture (or, failing that and with Default, the default picture) into the cache.
    bool LoadWithFallback(const std::string& path);
    bool LoadIntoCache(const std::string& path);
    void StepAnimation();
    void RedrawFrame();
    void Compose(int alpha);

    TBitmap32 cache_;
    std::string loadedPath_; // what the picture was asked for; empty before the first load
    FileIdentity identity_;
    bool cacheValid_ = false;
    TBitmap32Collection frames_;
    int frame_ = 0;
    int loops_ = 0;
    bool downloaded_ = false;
    uint32_t lastDownload_ = 0;
};

} // namespace vantorel
