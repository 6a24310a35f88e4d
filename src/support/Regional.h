#pragma once
// The user's regional settings, taken from the process locale (LC_NUMERIC, LC_TIME). Under
// the C/POSIX locale they are those of English (United States). Date and time formats are
// written in the pattern language of the date/time source ("m/d/yyyy", "h:nn ampm").
#include <array>
#include <atomic>
#include <string>

namespace vantorel {

struct FormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "m/d/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string ShortTimeFormat = "h:nn ampm";
    std::string LongTimeFormat = "h:nn:ss ampm";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
    // Sunday first, as the day-of-week numbering of the date/time source.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};

    static FormatSettings EnglishUS() { return {}; }
    // Settings of the named locale ("" = the environment's); English (US) when it cannot be
    // loaded or is C/POSIX.
    static FormatSettings FromLocale(const char* name = "");
};

// The process-wide settings. Read them freely; only start-up and tests replace them.
const FormatSettings& Regional();
void SetRegional(const FormatSettings& settings);

// The process-wide decimal separator, separate because meter assembly switches it to "."
// while configs are read.
char DecimalSeparator();
void SetDecimalSeparator(char c);

// Sets the decimal separator for the lifetime of the guard and restores it after, also when
// the scope is left by an exception.
class DecimalSeparatorGuard {
public:
    explicit DecimalSeparatorGuard(char c) : saved_(DecimalSeparator()) { SetDecimalSeparator(c); }
    ~DecimalSeparatorGuard() { SetDecimalSeparator(saved_); }
    DecimalSeparatorGuard(const DecimalSeparatorGuard&) = delete;
    DecimalSeparatorGuard& operator=(const DecimalSeparatorGuard&) = delete;

private:
    char saved_;
};

// Translates a strftime-style format ("%d.%m.%Y") into the pattern language ("dd.mm.yyyy").
std::string PatternFromStrftime(const std::string& fmt);

}  // namespace vantorel
