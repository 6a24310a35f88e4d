// Dials and pies in a full refresh, and the image meter's paint of a file that did not change.
#include <benchmark/benchmark.h>

#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/ClientWindow.h"
#include "client/ShippedClasses.h"
#include "collectors/TimeAndTextCollectors.h"
#include "model/ClassRegistry.h"
#include "model/VanObject.h"
#include "outputs/ImageMeterOutput.h"
#include "support/IniFile.h"
#include "support/Ticks.h"

using namespace vantorel;

namespace {

// Builds a square of side size at left, top. For example, Box(80, 20, 76) gives Left=80, Top=20,
// Right=156, Bottom=96.
std::string Box(int left, int top, int size) {
    return "Left=" + std::to_string(left) + "\nTop=" + std::to_string(top) +
           "\nRight=" + std::to_string(left + size) + "\nBottom=" + std::to_string(top + size) +
           "\n";
}

// 400 x 300: a row of five pies over a row of five dials, every one reading the seconds.
std::string FivePiesFiveDials() {
    std::string s = "[Project]\nWidth=400\nHeight=300\nInterval=1000\n";
    const char* pies[] = {
        "AllowBGColor=1\n",
        "InnerRadius=60\nAllowBGColor=1\nSweep=-360\n",
        "StartAngle=180\nSweep=-180\nInnerRadius=50\nShowPeak=1\n",
        "AllowAlertValue=1\nAlertWhen=0\nAlertValue=30\nAddBorder=1\nBorderColor=FFFFFFFF\n",
        "InnerRadius=30\nShowPeak=1\nAllowBGColor=1\n",
    };
    const char* dials[] = {
        "",
        "LineWidth=5\nOffset=30\n",
        "PointerType=1\nBaseWidth=10\nMultiColor=1\nShowPeak=1\n",
        "PointerType=2\nBaseWidth=14\nLineWidth=1\n",
        "StartAngle=225\nSweep=-270\nLineWidth=3\nAllowAlertValue=1\nAlertWhen=0\nAlertValue=30\n",
    };
    int n = 0;
    // Each call adds Source n and Output n with the same index. The source is a date-time
    // collector with Config s, and the output's range is 0 to 59. n runs 0 to 9.
    auto add = [&](const std::string& type, const std::string& keys) {
        s += "[Source " + std::to_string(n) + "]\nType=TDateTimeCollector\nConfig=s\n";
        s += "[Output " + std::to_string(n) + "]\nType=" + type + "\nMin=0\nMax=59\n" + keys;
        ++n;
    };
    // Pies sit at x 0, 80, …, 320 with top 20, and dials at the same x with top 160. Sides of 76
    // leave 4 px gaps. The last box ends at 396, inside the 400 width, and the dials end at 236,
    // inside the 300 height.
    for (int i = 0; i < 5; ++i) add("TPieOutput", Box(i * 80, 20, 76) + pies[i]);
    for (int i = 0; i < 5; ++i) add("TAnalogOutput", Box(i * 80, 160, 76) + dials[i]);
    return s;
}

void BM_RefreshFivePiesFiveDials(benchmark::State& state) {
    RegisterShippedClasses(ClassRegistry::Global());
    RegisterTimeAndTextCollectors(ClassRegistry::Global());
    auto path = std::filesystem::temp_directory_path() /
                ("vantorel-bench-dials-" + std::to_string(getpid()) + ".ini");
    std::ofstream(path) << FivePiesFiveDials();
    // Time comes from manual ticks starting at 1000000. Each iteration advances 1000, the same
    // figure as the config's Interval.
    ManualTicks ticks(1000000);
    SetTickSource(&ticks);
    {
        TClientWindow client;
        client.LoadConfigFile(path.string());
        // Reports how many meters the config produced. The config defines ten.
        state.counters["meters"] = double(client.Meters.size());
        // An untimed first refresh, so every timed refresh follows an earlier one.
        client.Refresh(true, false);
        for (auto _ : state) {
            ticks.Advance(1000);
            client.Refresh(true, false);
        }
    }
    SetTickSource(nullptr);
    std::filesystem::remove(path);
}
BENCHMARK(BM_RefreshFivePiesFiveDials)->Unit(benchmark::kMicrosecond);

class FixedSource : public TSourceBase {
public:
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void LoadFromIni(TCustomIniFile&, const std::string&) override {}
    std::unique_ptr<TSourceBase> Clone() const override { return nullptr; }
    std::string DefaultText() const override { return "%v"; }
    // Always returns "1", which matches the picture written as 1.png for the %v in the meter's
    // Path.
    std::string GetValue() override { return "1"; }
    const char* ClassName() const override { return "TFixedSource"; }
};

// The i × 2654435761 product wraps modulo 2^32, which scatters the low three bytes. OR-ing with
// 0xFF000000 sets the top byte to 0xFF on every pixel. Returns true when libpng reports a written
// file.
bool WritePng(const std::string& path, int size) {
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (int i = 0; i < size * size; ++i)
        pixels[size_t(i)] = 0xFF000000u | uint32_t(i * 2654435761u);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// A 64 x 64 picture in a 64 x 64 meter, and the same picture stretched into 128 x 128.
void BM_ImageMeterPaintUnchangedFile(benchmark::State& state) {
    // The side is 64 or 128, while the picture is always 64 × 64, so 128 stretches it.
    const int side = int(state.range(0));
    auto dir = std::filesystem::temp_directory_path() /
               ("vantorel-bench-image-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string picture = (dir / "1.png").string();
    if (!WritePng(picture, 64)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    TBitmap32 frame(400, 300);
    frame.CombineMode = cmMerge;
    TVanObject meter;
    meter.Source = std::make_unique<FixedSource>();
    auto output = std::make_unique<TImageMeterOutput>(frame);
    TMemIniFile ini = TMemIniFile::FromText(
        "[Output]\nLeft=10\nTop=10\nRight=" + std::to_string(10 + side) +
        "\nBottom=" + std::to_string(10 + side) + "\nPath=" + (dir / "%v.png").string() + "\n");
    output->LoadFromIni(ini, "Output");
    // The meter becomes the owner; the meter also holds the FixedSource.
    output->Owner = &meter;
    // The reference is taken before the unique_ptr moves into meter.Output. meter then owns the
    // object, so the reference stays valid while meter lives.
    TImageMeterOutput& image = *output;
    meter.Output = std::move(output);
    image.Paint(); // the one decode
    for (auto _ : state) image.Paint();
    // Reports the Decodes count after the untimed paint and all the timed ones.
    state.counters["decodes"] = image.Decodes;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImageMeterPaintUnchangedFile)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace
