#include "support/NumberFormat.h"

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

}  // namespace

std::string FloatToStr(long double v, int precision) {
    return FloatToStr(v, precision, DecimalSeparator());
}

std::string FloatToStr(long double v, int precision, char dec) {
    if (!std::isfinite(v)) return NonFinite(v);
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    if (v == 0) return "0";
    char buf[64];
    snprintf(buf, sizeof buf, "%.*Le", precision - 1, v);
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
    int n = snprintf(buf, sizeof buf, "%.*Lf", decimals, v);
    if (n < 0 || n >= int(sizeof buf)) return FloatToStr(v, 15, dec);  // beyond 1e100
    std::string s(buf);
    bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    size_t point = s.find('.');
    std::string intPart = s.substr(0, point);
    std::string frac = point == std::string::npos ? "" : s.substr(point + 1);
    std::string out;
    if (thousands && thou) {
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
