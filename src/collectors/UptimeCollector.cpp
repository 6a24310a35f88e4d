/*
 * Turns the system uptime, read through ProcFs, into text by substituting the format's codes.
 * GetValue caches that text for each whole second and each format, so FormatUptime runs at most
 * once for every second shown.
 */
#include "collectors/UptimeCollector.h"

#include "support/Text.h"

namespace vantorel {

void TUptimeCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "Config", format_);
}

void TUptimeCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    format_ = ini.ReadString(section, "Config", kDefaultFormat);
}

std::unique_ptr<TSourceBase> TUptimeCollector::Clone() const {
    auto copy = std::make_unique<TUptimeCollector>();
    copy->format_ = format_;
    copy->fs_ = fs_;
    return copy;
}

void TUptimeCollector::ApplyDefaultText(TTextOutputContract& textOutput) {
    TSourceBase::ApplyDefaultText(textOutput);
    format_ = kDefaultFormat;
}

uint32_t TUptimeCollector::UptimeMs() const {
    // The tick count the uptime was measured in is 32 bits wide.
    return uint32_t(fs_.ReadUptimeMs().value_or(0));
}

std::string TUptimeCollector::FormatUptime(const std::string& format, uint32_t ms) {
    // Unit lengths in milliseconds; with a 32-bit uptime the day count never exceeds 49.
    constexpr uint32_t D = 86400000, H = 3600000, M = 60000, S = 1000;
    const uint32_t u = ms;
    std::string s = format;
    auto put = [&s](const char* code, uint32_t n) {
        s = ReplaceAllText(s, code, std::to_string(n));
    };
    auto pad = [](uint32_t n) {
        std::string t = std::to_string(n);
        return t.size() < 2 ? "0" + t : t;
    };
    put("%td", u / D);
    put("%th", u / H);
    put("%tm", u / M);
    put("%ts", u / S);
    put("%cd", u / D);
    put("%ch", u % D / H);
    put("%cm", u % H / M);
    put("%cs", u % M / S);

    // The cascade gives each present code what the larger present codes left over. For 90061000 ms
    // (1d 1h 1m 1s) the format "%h:%m" has no %d, so %h takes 25 and %m takes 1. %s never reduces
    // the remainder.
    uint32_t r = u;
    for (auto [code, unit] : {std::pair{"%d", D}, {"%h", H}, {"%m", M}}) {
        uint32_t n = r / unit;
        if (FindText(s, code) != std::string::npos) {
            s = ReplaceAllText(s, code, std::to_string(n));
            r -= n * unit;
        }
    }
    if (FindText(s, "%s") != std::string::npos) s = ReplaceAllText(s, "%s", std::to_string(r / S));

    // The padded cascade continues from the remainder the plain cascade left, not from the full
    // uptime.
    for (auto [code, unit] : {std::pair{"%pd", D}, {"%ph", H}, {"%pm", M}}) {
        uint32_t n = r / unit;
        if (FindText(s, code) != std::string::npos) {
            s = ReplaceAllText(s, code, pad(n));
            r -= n * unit;
        }
    }
    if (FindText(s, "%ps") != std::string::npos) s = ReplaceAllText(s, "%ps", pad(r / S));
    return s;
}

std::string TUptimeCollector::GetValue() {
    // Only whole seconds are used, so FormatUptime always sees a multiple of 1000 and the cached
    // text matches every reading within the same second.
    const uint32_t second = UptimeMs() / 1000;
    if (!haveShown_ || second != shownSecond_ || shownFormat_ != format_) {
        shown_ = FormatUptime(format_, second * 1000);
        shownFormat_ = format_;
        shownSecond_ = second;
        haveShown_ = true;
    }
    return shown_;
}

std::string TUptimeCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<UPTIME>" + format_ + "</UPTIME>";
}

} // namespace vantorel
