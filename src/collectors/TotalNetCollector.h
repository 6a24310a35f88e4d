#pragma once
// Bytes sent or received over one or more network interfaces, accumulated across refreshes
// and (unless ResetOnReboot) across runs: the totals live in the settings store under
// "General\<position>", saved by the client every ten minutes and when the config closes.
// Interfaces are named by their 1-based position in the interface table (index order).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/SourceBase.h"
#include "platform/linux/ProcFs.h"

namespace vantorel {

class SettingsStore;

class TTotalNetCollector : public TSourceBase {
public:
    static constexpr int kMaxPosition = 24;
    static constexpr uint32_t kRecomputeMs = 30000;

    TTotalNetCollector();

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    // Throws LoadError when a NetworkCard piece is not an integer.
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Total Value: %v"; }
    // Recomputes at most every 30 s; returns the last value in between.
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TTotalNetCollector"; }

    // Adds what the interfaces counted since the last reading and stores the totals. For the
    // client's save timer and its config close; does nothing with ResetOnReboot.
    void SaveTotals();

    // The settings-store key of an interface position's totals.
    static std::string TotalsKey(int position);

    void SetRoot(const std::string& root) { fs_ = ProcFs(root); }
    // Not owned; nullptr means SettingsStore::User(). Set before LoadFromIni.
    void SetSettingsStore(SettingsStore* store) { store_ = store; }

    const std::vector<int>& Interfaces() const { return interfaces_; }
    long double Total(int position) const;

private:
    using Table = std::vector<ProcFs::NetInterface>;
    // Adds the bytes counted since the last reading of `position` to `delta`; false when the
    // position is not in the table.
    bool ReadInterface(const Table& table, int position, long double& delta);
    void Recompute();
    void RestoreTotals();
    SettingsStore& Store() const;
    static bool Usable(int position) { return position >= 0 && position <= kMaxPosition; }

    std::string resultType_ = "Total Sent";
    std::string baseValue_ = "MegaBytes";
    std::vector<int> interfaces_;
    bool resetOnReboot_ = false;

    std::array<long double, kMaxPosition + 1> totals_{};
    std::array<long double, kMaxPosition + 1> lastReadings_{};
    uint32_t lastUpdate_ = 0;
    std::string value_;
    ProcFs fs_;
    SettingsStore* store_ = nullptr;
};

} // namespace vantorel
