/*
 * Builds regional format settings from a locale and holds the process-wide copy. FromLocale
 * queries the locale with nl_langinfo_l and turns its strftime formats into the pattern language
 * through PatternFromStrftime. The settings sit behind a mutex-guarded shared pointer. The decimal
 * separator lives in its own atomic, so it can be read cheaply and switched by
 * DecimalSeparatorGuard; SetRegional updates both.
 */
#include "support/Regional.h"

#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <mutex>
#include <vector>

namespace vantorel {

namespace {

std::mutex g_mutex;
std::shared_ptr<const FormatSettings> g_settings = std::make_shared<FormatSettings>();
std::atomic<char> g_decimal{'.'};

std::string Info(locale_t loc, nl_item item) { return nl_langinfo_l(item, loc); }

}  // namespace

std::string PatternFromStrftime(const std::string& fmt) {
    std::string out;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 >= fmt.size()) {
            out += fmt[i];
            continue;
        }
        char c = fmt[++i];
        // Modifier and padding flags are skipped and the next letter is mapped as usual, so "%-d"
        // gives "dd". A flag at the very end is dropped, as are conversions with no pattern
        // equivalent. A lone trailing "%" is copied.
        if (c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0') {
            if (i + 1 >= fmt.size()) break;
            c = fmt[++i];
        }
        switch (c) {
        case 'd': out += "dd"; break;
        case 'e': out += "d"; break;
        case 'm': out += "mm"; break;
        case 'b': case 'h': out += "mmm"; break;
        case 'B': out += "mmmm"; break;
        case 'a': out += "ddd"; break;
        case 'A': out += "dddd"; break;
        case 'y': out += "yy"; break;
        case 'Y': out += "yyyy"; break;
        case 'H': out += "hh"; break;
        case 'k': out += "h"; break;
        case 'I': out += "hh"; break;
        case 'l': out += "h"; break;
        case 'M': out += "nn"; break;
        case 'S': out += "ss"; break;
        case 'p': case 'P': out += "ampm"; break;
        case 'T': out += "hh:nn:ss"; break;
        case 'R': out += "hh:nn"; break;
        case 'D': out += "mm/dd/yy"; break;
        case 'F': out += "yyyy-mm-dd"; break;
        case 'r': out += "hh:nn:ss ampm"; break;
        case 'n': case 't': out += ' '; break;
        case '%': out += '%'; break;
        default: break;
        }
    }
    return out;
}

FormatSettings FormatSettings::FromLocale(const char* name) {
    FormatSettings fs;
    // Only the numeric and time categories are loaded; a locale that cannot be created leaves the
    // English (US) defaults.
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, name, locale_t(0));
    if (!loc) return fs;
    // The C/POSIX locale keeps the English (US) settings, which are richer than its own.
    std::string dfmt = Info(loc, D_FMT);
    if (dfmt == "%m/%d/%y" && Info(loc, RADIXCHAR) == "." && Info(loc, AM_STR) == "AM" &&
        Info(loc, THOUSEP).empty()) {
        freelocale(loc);
        return fs;
    }
    std::string radix = Info(loc, RADIXCHAR);
    if (radix.size() == 1) fs.DecimalSeparator = radix[0];
    std::string thou = Info(loc, THOUSEP);
    // A separator longer than one byte, or none at all, falls back to whichever of "," and "." is
    // not the decimal separator.
    fs.ThousandSeparator = thou.size() == 1 ? thou[0] : (fs.DecimalSeparator == ',' ? '.' : ',');
    std::string sdate = PatternFromStrftime(dfmt);
    if (!sdate.empty()) {
        fs.ShortDateFormat = sdate;
        for (char c : dfmt)
            if (c == '/' || c == '.' || c == '-') {
                fs.DateSeparator = c;
                break;
            }
    }
    std::string tfmt = Info(loc, T_FMT);
    std::string ltime = PatternFromStrftime(tfmt);
    if (!ltime.empty()) {
        fs.LongTimeFormat = ltime;
        std::string st = ltime;
        size_t p = st.find("ss");
        // The short time drops "ss" and the character before it, so "hh:nn:ss" becomes "hh:nn";
        // seconds at the very start stay.
        if (p != std::string::npos && p > 0) st.erase(p - 1, 3);
        fs.ShortTimeFormat = st;
        for (char c : tfmt)
            if (c == ':' || c == '.') {
                fs.TimeSeparator = c;
                break;
            }
    }
    fs.TimeAMString = Info(loc, AM_STR);
    fs.TimePMString = Info(loc, PM_STR);
    for (int i = 0; i < 12; ++i) {
        fs.ShortMonthNames[i] = Info(loc, ABMON_1 + i);
        fs.LongMonthNames[i] = Info(loc, MON_1 + i);
    }
    for (int i = 0; i < 7; ++i) {
        fs.ShortDayNames[i] = Info(loc, ABDAY_1 + i);
        fs.LongDayNames[i] = Info(loc, DAY_1 + i);
    }
    // The long date is the weekday name followed by the short date, for example "dddd,
    // dd.mm.yyyy".
    fs.LongDateFormat = "dddd, " + fs.ShortDateFormat;
    freelocale(loc);
    return fs;
}

const FormatSettings& Regional() {
    std::lock_guard lock(g_mutex);
    // The pointed-to settings live until process exit when replaced (see SetRegional).
    return *g_settings;
}

void SetRegional(const FormatSettings& settings) {
    static std::vector<std::shared_ptr<const FormatSettings>> retired;
    std::lock_guard lock(g_mutex);
    // Readers may hold a reference; keep every replaced set alive (replacements are rare).
    retired.push_back(g_settings);
    g_settings = std::make_shared<FormatSettings>(settings);
    // The atomic separator follows the new set, so this also overrides any separator set earlier
    // by SetDecimalSeparator.
    g_decimal = settings.DecimalSeparator;
}

// Relaxed order is enough because the single char is the only data read; nothing else is published
// with it.
char DecimalSeparator() { return g_decimal.load(std::memory_order_relaxed); }
void SetDecimalSeparator(char c) { g_decimal.store(c, std::memory_order_relaxed); }

}  // namespace vantorel
