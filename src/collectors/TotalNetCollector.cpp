/*
 * Keeps running byte totals per network interface position and shows their sum in a chosen unit.
 * ReadInterface turns the sent or received counter of fs_'s interface table into a delta against
 * lastReadings_ and updates that reading. GetValue lets Recompute add those deltas into totals_ at
 * most once per kRecomputeMs. Unless ResetOnReboot is set, LoadFromIni restores totals from the
 * settings store and SaveTotals writes them back, keyed by position and resultType_. RestoreTotals
 * discards its first reading, so counter growth from before the restore is not added.
 */
#include "collectors/TotalNetCollector.h"

#include <charconv>
#include <cmath>

#include "model/MeterAssembly.h"
#include "support/Language.h"
#include "support/NumberFormat.h"
#include "support/SettingsStore.h"
#include "support/Text.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

// Integer text is taken as is. Other text is parsed with '.' as decimal point and rounded to a
// whole number, so "1234.6" gives 1235. Unreadable, infinite or NaN text gives nullopt, which
// RestoreTotals turns into 0.
std::optional<long double> ParseStoredTotal(const std::string& text) {
    std::string t = Trim(text);
    int64_t whole = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), whole);
    if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) return (long double)whole;
    // Very large totals are stored in exponent form.
    auto v = ParseFloat(t, '.');
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return std::nearbyintl(*v);
}

} // namespace

TTotalNetCollector::TTotalNetCollector() = default;

// TotalsKey(2) is "General\2". The value name is resultType_, so a position's sent and received
// totals are kept apart.
std::string TTotalNetCollector::TotalsKey(int position) {
    return "General\\" + std::to_string(position);
}

SettingsStore& TTotalNetCollector::Store() const {
    return store_ ? *store_ : SettingsStore::User();
}

// 0 for any position Usable rejects, so the array is indexed only with accepted positions.
long double TTotalNetCollector::Total(int position) const {
    return Usable(position) ? totals_[size_t(position)] : 0;
}

void TTotalNetCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "ResultType", resultType_);
    ini.WriteString(section, "BaseValue", baseValue_);
    std::string cards;
    // Each position is followed by '|', so {1, 3} is written as "1|3|".
    for (int p : interfaces_) cards += std::to_string(p) + "|";
    ini.WriteString(section, "NetworkCard", cards);
    ini.WriteBool(section, "ResetOnReboot", resetOnReboot_);
}

void TTotalNetCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    resultType_ = ini.ReadString(section, "ResultType", resultType_);
    baseValue_ = ini.ReadString(section, "BaseValue", baseValue_);
    std::vector<int> list;
    // Blank pieces become position 0, which ReadInterface rejects. A piece that is not an integer
    // aborts loading with LoadError. Totals and readings restart from zero before any restore.
    for (const auto& piece : Split(ini.ReadString(section, "NetworkCard", ""), '|')) {
        std::string p = Trim(piece);
        if (p.empty()) {
            list.push_back(0);
            continue;
        }
        auto n = ParseInteger(p);
        if (!n)
            throw LoadError("[" + section + "] NetworkCard: '" + p +
                            "' is not a valid integer value");
        list.push_back(int(*n));
    }
    interfaces_ = std::move(list);
    totals_.fill(0);
    lastReadings_.fill(0);
    resetOnReboot_ = ini.ReadBool(section, "ResetOnReboot", resetOnReboot_);
    if (!resetOnReboot_) RestoreTotals();
}

// Settings and the injected fs_ and store_ are copied; running totals, last readings and the shown
// value are not.
std::unique_ptr<TSourceBase> TTotalNetCollector::Clone() const {
    auto copy = std::make_unique<TTotalNetCollector>();
    copy->resultType_ = resultType_;
    copy->baseValue_ = baseValue_;
    copy->interfaces_ = interfaces_;
    copy->resetOnReboot_ = resetOnReboot_;
    copy->fs_ = fs_;
    copy->store_ = store_;
    return copy;
}

bool TTotalNetCollector::ReadInterface(const Table& table, int position, long double& delta) {
    // Positions are 1-based into the table and bounded by kMaxPosition, while lastReadings_ is
    // indexed by the position itself.
    if (position < 1 || position > kMaxPosition || size_t(position) > table.size()) return false;
    const auto& nic = table[size_t(position) - 1];
    long double counter = resultType_ == "Total Sent" ? nic.TxBytes : nic.RxBytes;
    long double& last = lastReadings_[size_t(position)];
    // The kernel's counters are 64 bits wide; one that went back was reset (driver reloaded,
    // interface recreated) and counts from zero.
    delta = counter >= last ? counter - last : counter;
    // Last 1000 and counter 1500 give 500; a counter of 200 after a reset gives 200.
    last = counter;
    return true;
}

void TTotalNetCollector::Recompute() {
    // A failed read becomes an empty table, so no position reads and the error text is shown.
    Table table = fs_.ReadNetInterfaces().value_or(Table{});
    long double sum = 0;
    bool any = false;
    for (int p : interfaces_) {
        long double delta = 0;
        if (!ReadInterface(table, p, delta)) continue;
        totals_[size_t(p)] += delta;
        sum += totals_[size_t(p)];
        any = true;
    }
    if (!any) {
        value_ = Translate("[Error - NICs changed?]", "NIC_ERROR");
        return;
    }
    // Each unit is a power of 1024: with MegaBytes, a sum of 3145728 bytes becomes ldexp(sum, -20)
    // = 3, shown as "3.00".
    int shift = baseValue_ == "Bytes"       ? 0
                : baseValue_ == "KiloBytes" ? 10
                : baseValue_ == "MegaBytes" ? 20
                : baseValue_ == "GigaBytes" ? 30
                                            : 40; // any other unit means terabytes
    value_ = FormatFixed(std::ldexp(sum, -shift), 2, false);
}

std::string TTotalNetCollector::GetValue() {
    uint32_t now = GetTickCount();
    // Between recomputes the last value_ is returned unchanged.
    if (TicksElapsed(now, lastUpdate_, kRecomputeMs)) {
        lastUpdate_ = now;
        Recompute();
    }
    return value_;
}

void TTotalNetCollector::RestoreTotals() {
    Table table = fs_.ReadNetInterfaces().value_or(Table{});
    SettingsStore& store = Store();
    for (int p : interfaces_) {
        // Positions outside the arrays have no total to restore.
        if (!Usable(p)) continue;
        // A missing entry reads as "0". The reading is zeroed and then taken fresh with its delta
        // dropped, so later deltas count only growth since the restore.
        auto total = ParseStoredTotal(store.ReadString(TotalsKey(p), resultType_, "0"));
        totals_[size_t(p)] = total.value_or(0);
        lastReadings_[size_t(p)] = 0;
        long double discarded = 0;
        ReadInterface(table, p, discarded);
    }
}

void TTotalNetCollector::SaveTotals() {
    // Before writing, the latest delta is folded in, so the stored total includes traffic since
    // the last recompute; ParseStoredTotal reads the '.'-separated text back.
    if (resetOnReboot_) return;
    Table table = fs_.ReadNetInterfaces().value_or(Table{});
    SettingsStore& store = Store();
    for (int p : interfaces_) {
        if (!Usable(p)) continue;
        long double delta = 0;
        if (ReadInterface(table, p, delta)) totals_[size_t(p)] += delta;
        store.WriteString(TotalsKey(p), resultType_, FloatToStr(totals_[size_t(p)], 15, '.'));
    }
}

// One UPDOWN element per listed position, each with the same unit, direction and reset flag.
std::string TTotalNetCollector::GetXmlDescription() {
    std::string s = TSourceBase::GetXmlDescription();
    for (int p : interfaces_)
        s += "<UPDOWN NIC=\"" + std::to_string(p) + "\" UNIT=\"" + UpperCase(baseValue_) +
             "\" RETURNVALUE=\"" + (resultType_ == "Total Sent" ? "SENT" : "RECEIVED") +
             "\" RESETONREBOOT=\"" + (resetOnReboot_ ? "True" : "False") + "\" />";
    return s;
}

} // namespace vantorel
