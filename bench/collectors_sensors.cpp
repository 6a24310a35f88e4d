// Hardware-monitor and media sources on the refresh path: a sensor read opens, reads and
// releases its block; a media code reads the watcher's cache with a real player on a private
// bus.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../tests/collectors/MprisTestPlayer.h"
#include "collectors/MbmCollector.h"
#include "collectors/SpeedfanCollector.h"
#include "collectors/WinampCollector.h"
#include "platform/linux/SensorBlocks.h"
#include "platform/linux/SharedMemoryBlock.h"

using namespace vantorel;

namespace {

void BM_MbmGetValue(benchmark::State& state) {
    const std::string name = "vantorel-bench-mbm-" + std::to_string(getpid());
    SharedMemoryWriter block;
    std::string error;
    // The block is sized for ten records past the first-record offset.
    block.Create(name, sensorblocks::kMbmFirstRecord + 10 * sensorblocks::kMbmRecordSize, error);
    const uint8_t type = 1;
    const double reading = 47.5;
    // The type byte goes at offset 88 + 80 × 3 = 328 and the double at 344. The meter reads Sensor
    // 3, the same index used in the offsets.
    block.Write(88 + 80 * 3, &type, 1);
    block.Write(88 + 80 * 3 + 16, &reading, 8);
    TMbmCollector mbm;
    mbm.BlockName = name;
    mbm.Sensor = 3;
    // The reads are timed with Fahrenheit set to 1.
    mbm.Fahrenheit = 1;
    for (auto _ : state) benchmark::DoNotOptimize(mbm.GetValue());
}
BENCHMARK(BM_MbmGetValue);

void BM_SpeedfanGetValue(benchmark::State& state) {
    const std::string name = "vantorel-bench-sf-" + std::to_string(getpid());
    SharedMemoryWriter block;
    std::string error;
    // The block is the size given by kSpeedfanSize. A 16-bit version of 1 goes at offset 0 and a
    // 32-bit 4550 at offset 18, read as Sensor 0.
    block.Create(name, sensorblocks::kSpeedfanSize, error);
    const uint16_t version = 1;
    const int32_t temp = 4550;
    block.Write(0, &version, 2);
    block.Write(18, &temp, 4);
    TSpeedfanCollector sf;
    sf.BlockName = name;
    sf.Sensor = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sf.GetValue());
}
BENCHMARK(BM_SpeedfanGetValue);

void BM_WinampGetValueWithPlayer(benchmark::State& state) {
    // The watcher and the player both use the private daemon's address, not a session bus.
    testbus::DbusDaemon bus;
    MprisWatcher watcher(bus.Address());
    testbus::TestPlayer player(bus.Address(), "bench", "Bench Player");
    player.SetTracks({"/t/0", "/t/1"});
    player.SetTrack({"/t/1",
                     "Title",
                     "Album",
                     "file://" VANTOREL_TEST_DATA "/id3/v23.mp3",
                     {"Artist"},
                     200'000'000});
    player.SetStatus("Playing");
    player.Start();
    // Waits up to 2000 × 5 ms = 10 s and stops early once the watcher reports a player with both
    // tracks.
    for (int i = 0; i < 2000 && !(watcher.Current() && watcher.Current()->TrackCount == 2); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Only the presence of a player is checked here. The run continues even if the track count
    // never reached 2.
    if (!watcher.Current()) {
        state.SkipWithError("no player on the private bus");
        return;
    }
    TWinampCollector w;
    w.Watcher = &watcher;
    w.Format = "%wt %pm:%ps/%min:%sec %prc%% [%pp/%pl] %ar - %t (%al, %y)";
    w.GetValue(); // the tags are read once, on the first look at a file
    // Because of the untimed read above, every timed read follows the first look at the file.
    for (auto _ : state) benchmark::DoNotOptimize(w.GetValue());
}
BENCHMARK(BM_WinampGetValueWithPlayer);

} // namespace
