/*
 * Fills a battery format with a power status read through ProcFs. GetValue reads the status and
 * hands it to the static FormatStatus, or returns the translated error text when the read fails.
 * FormatStatus replaces %p, %st and %ac, then the remaining-time and full-charge codes through
 * PutDuration.
 */
#include "collectors/LaptopBatteryCollector.h"

#include "support/Language.h"
#include "support/Text.h"

namespace vantorel {

namespace {

std::string BatteryError() {
    return Translate("[Error reading BatteryStatus]", "BATTERY_ERROR");
}

// Replaces the total, component and cascade codes of one duration ("r" remaining, "t" full).
void PutDuration(std::string& s, char which, uint32_t seconds) {
    // 0xFFFFFFFF marks an unknown time, and every code of that duration then shows "0".
    const bool none = seconds == 0xFFFFFFFF;
    const std::string p = std::string("%") + which;
    auto put = [&s, none](const std::string& code, uint32_t n) {
        s = ReplaceAllText(s, code, none ? "0" : std::to_string(n));
    };
    const uint32_t l = seconds;
    // Totals and components are filled at once. For example, 3725 seconds gives th 1, tm 62, ts
    // 3725 and ch 1, cm 2, cs 5.
    put(p + "th", l / 3600);
    put(p + "tm", l / 60);
    put(p + "ts", l);
    put(p + "ch", l / 3600);
    put(p + "cm", l % 3600 / 60);
    put(p + "cs", l % 60);
    uint32_t r = l;
    // Each cascade unit takes what the larger codes present in the text left over, and units
    // absent from the text take nothing. With 3725 seconds, "%rh %rm %rs" gives 1 2 5, while "%rm
    // %rs" gives 62 5.
    for (auto [unit, code] : {std::pair{3600u, "h"}, {60u, "m"}, {1u, "s"}}) {
        if (FindText(s, p + code) == std::string::npos) continue;
        uint32_t n = r / unit;
        put(p + code, n);
        r -= n * unit;
    }
}

} // namespace

void TLaptopBatteryCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "Config", format_);
}

void TLaptopBatteryCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    format_ = ini.ReadString(section, "Config", format_);
}

std::unique_ptr<TSourceBase> TLaptopBatteryCollector::Clone() const {
    auto copy = std::make_unique<TLaptopBatteryCollector>();
    copy->format_ = format_;
    copy->fs_ = fs_;
    return copy;
}

std::string TLaptopBatteryCollector::FormatStatus(const std::string& format,
                                                  const ProcFs::PowerStatus& st) {
    std::string s = format;
    // A percent above 100 is shown as the battery error text instead of a number.
    s = ReplaceAllText(s, "%p",
                       st.BatteryLifePercent > 100 ? BatteryError()
                                                   : std::to_string(st.BatteryLifePercent));
    // The status is looked up and translated only when the format asks for it.
    if (FindText(s, "%st") != std::string::npos) {
        std::string status;
        // Only these exact flag values have names. Any other value, such as 3, shows "[Error]".
        switch (st.BatteryFlag) {
        case 1:
            status = Translate("High", "BATTERY_HIGH");
            break;
        case 2:
            status = Translate("Low", "BATTERY_LOW");
            break;
        case 4:
            status = Translate("Critical", "BATTERY_CRITICAL");
            break;
        case 128:
            status = Translate("No System Battery", "BATTERY_NONE");
            break;
        case 255:
            status = Translate("Unknown", "BATTERY_UNKNOWN");
            break;
        default:
            status = Translate("[Error]", "ERROR");
            break;
        }
        s = ReplaceAllText(s, "%st", status);
    }
    if (FindText(s, "%ac") != std::string::npos)
        s = ReplaceAllText(s, "%ac",
                           st.ACLineStatus == 0   ? Translate("Battery", "BATTERY_ON")
                           : st.ACLineStatus == 1 ? Translate("AC Power", "BATTERY_AC")
                                                  : Translate("Unknown", "BATTERY_UNKNOWN"));
    // The durations are replaced last, after %p, %st and %ac.
    PutDuration(s, 'r', st.BatteryLifeTime);
    PutDuration(s, 't', st.BatteryFullLifeTime);
    return s;
}

std::string TLaptopBatteryCollector::GetValue() {
    auto status = fs_.ReadPowerStatus();
    if (!status) return BatteryError();
    return FormatStatus(format_, *status);
}

std::string TLaptopBatteryCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<LAPTOP_STATUS>" + format_ + "</LAPTOP_STATUS>";
}

} // namespace vantorel
