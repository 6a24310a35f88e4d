#pragma once
// The source of clocks and calendars: the current date and time, optionally in another time
// zone and shifted by a number of minutes, written out through a format text.
#include <cstdint>
#include <memory>
#include <string>

#include "model/SourceBase.h"

namespace vantorel {

class ZoneRules;
struct FormatSettings;

class TDateTimeCollector : public TSourceBase {
public:
    TDateTimeCollector();

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Date/Time: %v"; }
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TDateTimeCollector"; }

    const std::string& Config() const { return config_; }
    int TimeOffset() const { return timeOffset_; }
    const std::string& TimeZone() const { return timeZone_; }
    void SetConfig(const std::string& format) { config_ = format; }
    void SetTimeOffset(int minutes) { timeOffset_ = minutes; }
    void SetTimeZone(const std::string& name);

    // The value for the wall-clock reading `wallMs` (milliseconds since 1970-01-01 00:00 of
    // the zone shown): the "%" codes, the pattern language and the "%o" day.
    static std::string FormatTime(const std::string& format, int64_t wallMs);
    // The date/time pattern language alone, with the given regional settings.
    static std::string FormatPattern(const std::string& pattern, int64_t wallMs,
                                     const FormatSettings& settings);
    // ISO 8601 week number of a date.
    static int IsoWeekNumber(int64_t year, int month, int day);

private:
    std::string config_ = "yyyy-mm-dd - hh:mm:ss";
    int timeOffset_ = 0;
    std::string timeZone_;
    // The zone TimeZone names, looked up once per setting.
    bool zoneResolved_ = false;
    std::shared_ptr<const ZoneRules> zone_;
    // A format that shows nothing finer than a second is written once a second, however
    // often it is read: whether it does is found once for each format.
    std::string judged_;        // the format the judgement is for
    bool wholeSeconds_ = false;
    int64_t shownSecond_ = 0;   // the wall-clock second `shown_` is for, when known
    bool haveShown_ = false;
    std::string shown_;
};

} // namespace vantorel
