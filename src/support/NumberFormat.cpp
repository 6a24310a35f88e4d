/*
 * Formats numbers as meters show them. FloatToStr gives the shortest text up to a number of
 * significant digits, and FormatFixed gives a fixed count of decimals with optional digit
 * grouping. Both take their digits from PrintDigits and rebuild the text around them with the
 * separators passed in.
 */
#include "support/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/Regional.h"

namespace vantorel {

namespace {

std::string NonFinite(long double v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// printf's digits of v. Figures mostly arrive as doubles: those take the far shorter path of
// to_chars, whose digits are printf's for the same value.
int PrintDigits(char* buf, size_t size, long double v, std::chars_format form, int precision) {
    const double d = double(v);
    // Only a value that survives the round trip to double exactly takes to_chars, and one byte is
    // held back for the terminating NUL. A failed conversion falls through to snprintf, whose
    // return value may exceed the buffer size.
    if (static_cast<long double>(d) == v) {
        const auto r = std::to_chars(buf, buf + size - 1, d, form, precision);
        if (r.ec == std::errc()) {
            *r.ptr = '\0';
            return int(r.ptr - buf);
        }
    }
    return snprintf(buf, size, form == std::chars_format::fixed ? "%.*Lf" : "%.*Le", precision, v);
}

}  // namespace

std::string FloatToStr(long double v, int precision) {
    return FloatToStr(v, precision, DecimalSeparator());
}

std::string FloatToStr(long double v, int precision, char dec) {
    if (!std::isfinite(v)) return NonFinite(v);
    // Precision is clamped to 1-18. Scientific output with precision-1 decimals gives exactly
    // precision significant digits. Zero, negative zero included, returns "0".
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    if (v == 0) return "0";
    char buf[64];
    PrintDigits(buf, sizeof buf, v, std::chars_format::scientific, precision - 1);
    // buf: [-]d.ddd...e[+-]xx
    std::string s(buf);
    bool neg = s[0] == '-';
    size_t epos = s.find('e');
    int exp = atoi(s.c_str() + epos + 1);
    std::string digits;
    for (size_t i = neg ? 1 : 0; i < epos; ++i)
        if (s[i] != '.') digits += s[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = neg ? "-" : "";
    // Worked cases at precision 15: 1.5e20 has exponent 20 and gives "1.5E20"; 0.00012 has
    // exponent -4 and gives "0.00012"; 1200 has digits "12" and exponent 3 and gives "1200";
    // 1234.5 splits its digits "12345" after exp+1 = 4 of them and gives "1234.5".
    if (exp < -5 || exp >= precision) {
        out += digits[0];
        if (digits.size() > 1) {
            out += dec;
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exp);
        return out;
    }
    if (exp < 0) {
        out += '0';
        out += dec;
        out.append(size_t(-exp - 1), '0');
        out += digits;
        return out;
    }
    if (digits.size() <= size_t(exp) + 1) {
        out += digits;
        out.append(size_t(exp) + 1 - digits.size(), '0');
        return out;
    }
    out.append(digits, 0, size_t(exp) + 1);
    out += dec;
    out.append(digits, size_t(exp) + 1);
    return out;
}

std::string FormatFixed(long double v, int decimals, bool thousands) {
    return FormatFixed(v, decimals, thousands, DecimalSeparator(), Regional().ThousandSeparator);
}

std::string FormatFixed(long double v, int decimals, bool thousands, char dec, char thou) {
    if (!std::isfinite(v)) return NonFinite(v);
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    char buf[128];
    int n = PrintDigits(buf, sizeof buf, v, std::chars_format::fixed, decimals);
    // snprintf returns the length it would have needed, so a value too long for the buffer is
    // caught here.
    if (n < 0 || n >= int(sizeof buf)) return FloatToStr(v, 15, dec);  // beyond 1e100
    std::string s(buf);
    bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    size_t point = s.find('.');
    std::string intPart = s.substr(0, point);
    std::string frac = point == std::string::npos ? "" : s.substr(point + 1);
    std::string out;
    if (thousands && thou) {
        // A separator goes before each digit whose count of following digits is a multiple of
        // three: "1234567" gets one before index 1 and one before index 4, giving "1,234,567".
        for (size_t i = 0; i < intPart.size(); ++i) {
            if (i > 0 && (intPart.size() - i) % 3 == 0) out += thou;
            out += intPart[i];
        }
    } else {
        out = intPart;
    }
    if (!frac.empty()) {
        out += dec;
        out += frac;
    }
    // A value that rounds to zero shows without a sign.
    bool allZero = out.find_first_not_of(std::string("0") + dec + thou) == std::string::npos;
    return (neg && !allZero) ? "-" + out : out;
}

}  // namespace vantorel
