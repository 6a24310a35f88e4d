// Arbitrary bytes as a whole config: loaded the way the renderer loads a config file, then two
// refreshes drawn. Loading may stop with an error; nothing may crash, overflow, hang or let an
// exception out of a refresh.
//
// Seed corpus and dictionary: fuzz/whole_config.dict and data/Configs/*.ini (whole, or one
// meter a file, which runs faster). Undefined behaviour stops the run like a memory error:
//   mkdir -p /tmp/wc && cp data/Configs/*.ini /tmp/wc/
//   LSAN_OPTIONS=suppressions=fuzz/whole_config.lsan \
//     build-fuzz/fuzz_whole_config -dict=fuzz/whole_config.dict -max_len=4096 -timeout=10 \
//     -max_total_time=600 /tmp/wc
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "client/ClientWindow.h"
#include "collectors/DateTimeCollector.h"
#include "collectors/MemoryCollector.h"
#include "collectors/NullCollector.h"
#include "collectors/TextOnlyCollector.h"
#include "collectors/UptimeCollector.h"
#include "inputs/Inputs.h"
#include "model/ClassRegistry.h"
#include "outputs/Outputs.h"
#include "platform/Shell.h"
#include "platform/SoundPlayer.h"
#include "support/IniFile.h"
#include "support/InstallFolder.h"
#include "support/Text.h"
#include "support/Ticks.h"

using namespace vantorel;

namespace {

// A config must never start programs or play sounds from the fuzzer.
class InertShell : public Shell {
public:
    int Open(const std::string&, const std::string&, const std::string&) override { return 2; }
    bool RunCommandLine(const std::string&, const std::string&) override { return false; }
};
class InertSound : public SoundPlayer {
public:
    void PlayAsync(const std::string&) override {}
};

// Keeps a frame small so that a run stays fast; outputs may still reach far outside it.
constexpr int kMaxFrameSide = 192;

std::string g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static InertShell shell;
    static InertSound sound;
    SetSystemShell(&shell);
    SetSystemSoundPlayer(&sound);
    char dir[] = "/tmp/vantorel-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    setenv("VANTOREL_SETTINGS", (std::string(dir) + "/settings.ini").c_str(), 1);
    SetInstallFolderOverride(std::string(dir) + "/");
    g_path = std::string(dir) + "/fuzz.ini";

    // The shipped outputs and inputs, and only the sources that read nothing a config names
    // (no files, disks, plug-ins or network).
    ClassRegistry& registry = ClassRegistry::Global();
    RegisterOutputs(registry);
    RegisterInputs(registry);
    registry.Source<TDateTimeCollector>("TDateTimeCollector");
    registry.Source<TTextOnlyCollector>("TTextOnlyCollector");
    registry.Source<TNullCollector>("TNullCollector");
    registry.Source<TMemoryCollector>("TMemoryCollector");
    registry.Source<TUptimeCollector>("TUptimeCollector");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return -1;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    TMemIniFile ini = TMemIniFile::FromText(DecodeText(bytes));
    for (const char* key : {"Width", "Height"}) {
        const int v = ini.ReadInteger("Project", key, 0);
        if (v > kMaxFrameSide) ini.WriteInteger("Project", key, kMaxFrameSide);
    }
    // No downloads: a value that names a URL is dropped.
    for (const auto& section : ini.ReadSections())
        for (const auto& key : ini.ReadSection(section))
            if (ini.ReadString(section, key, "").find("://") != std::string::npos)
                ini.WriteString(section, key, "");
    {
        std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
        out << ini.GetText();
    }

    ManualTicks ticks(1000000);
    SetTickSource(&ticks);
    {
        TClientWindow client;
        bool loaded = true;
        try {
            client.LoadConfigFile(g_path);
        } catch (const std::exception&) {
            loaded = false; // a config error: reported, not a fault
        }
        if (loaded) {
            client.Refresh(true, false);
            ticks.Advance(1000);
            client.Refresh(true, false);
        }
    }
    SetTickSource(nullptr);
    return 0;
}
