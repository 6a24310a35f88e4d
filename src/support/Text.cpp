/*
 * Byte-level text helpers: trimming, case-insensitive comparison and search that fold only ASCII
 * letters, integer and decimal parsing, and UTF-8 checking, stepping and decoding. ParseInteger
 * takes a leading "$" or "0x" for hexadecimal and keeps results within 32 bits, and StrToIntDef
 * builds on it. The UTF-8 walkers (Utf8Length, Utf8Offset, Utf8Left, Utf8Mid) all step through
 * Utf8Next, so a malformed byte counts as one character. DecodeText falls back to Windows-1252
 * when the bytes are not valid UTF-8.
 */
#include "support/Text.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace vantorel {

namespace {

// Every control byte counts as blank along with space, so Trim also strips tabs, CR and LF; bytes
// from 0x80 up are never blank.
bool IsBlank(unsigned char c) { return c <= ' '; }

// Only ASCII letters fold, so bytes of multi-byte UTF-8 characters are compared exactly and "É"
// never matches "é".
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Created once and shared; strtold_l reads with it so that '.' is the decimal point whatever
// locale the process has set.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

}  // namespace

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Upper(c);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Lower(c);
    return r;
}

// Bytes are compared as unsigned after folding; when one string is a prefix of the other the
// shorter sorts first, e.g. "ab" before "ABC".
int CompareText(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = Lower(a[i]), y = Lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

// An empty needle matches at `from` itself, or nowhere when `from` lies past the end.
size_t FindText(std::string_view s, std::string_view needle, size_t from) {
    if (needle.empty()) return from <= s.size() ? from : std::string_view::npos;
    for (size_t i = from; i + needle.size() <= s.size(); ++i)
        if (SameText(s.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

// The search resumes after each replaced match, so a `to` that contains `from` is not replaced
// again; an empty `from` returns the input unchanged.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string r;
    r.reserve(s.size());
    size_t i = 0;
    for (size_t p; (p = s.find(from, i)) != std::string_view::npos; i = p + from.size()) {
        r.append(s.substr(i, p - i));
        r.append(to);
    }
    r.append(s.substr(i));
    return r;
}

std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string r;
    size_t i = 0;
    for (size_t p; (p = FindText(s, from, i)) != std::string_view::npos; i = p + from.size()) {
        r.append(s.substr(i, p - i));
        r.append(to);
    }
    r.append(s.substr(i));
    return r;
}

// There is always at least one part: "" gives {""} and "a,,b" gives {"a", "", "b"}.
std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    size_t i = 0;
    for (size_t p; (p = s.find(sep, i)) != std::string_view::npos; i = p + 1)
        parts.emplace_back(s.substr(i, p - i));
    parts.emplace_back(s.substr(i));
    return parts;
}

// No blanks are accepted anywhere. The "0x" prefix needs a digit after it, so "0x" alone is read
// as decimal and fails at the 'x'.
std::optional<int64_t> ParseInteger(std::string_view s) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return std::nullopt;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * base + d;
        // Checking after every digit keeps v * base far from overflowing 64 bits.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    if (base == 16) {
        // Hexadecimal fills the 32 bits: $FFFFFFFF is -1, as a 32-bit integer would hold it.
        int64_t w = int32_t(uint32_t(v));
        return neg ? -w : w;
    }
    int64_t w = neg ? -int64_t(v) : int64_t(v);
    // Decimal must fit an int32: "-2147483648" parses, "2147483648" does not.
    if (w < INT32_MIN || w > INT32_MAX) return std::nullopt;
    return w;
}

// No trimming happens first, so " 5" yields def.
int StrToIntDef(std::string_view s, int def) {
    auto v = ParseInteger(s);
    return v ? int(*v) : def;
}

// Only spaces are trimmed. The digits are copied into buf with `sep` rewritten as '.', e.g. "1,5"
// with sep ',' becomes "1.5". At least one mantissa digit is needed (".5" and "5." pass, "."
// fails), an exponent needs digits, and any other trailing character rejects the whole text.
std::optional<long double> ParseFloat(std::string_view s, char sep) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    std::string buf;
    buf.reserve(e - b);
    size_t i = b;
    if (i < e && (s[i] == '+' || s[i] == '-')) buf += s[i++];
    int digits = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') buf += s[i++], ++digits;
    if (i < e && s[i] == sep) {
        buf += '.';
        ++i;
        while (i < e && s[i] >= '0' && s[i] <= '9') buf += s[i++], ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        buf += 'e';
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-')) buf += s[i++];
        int ed = 0;
        while (i < e && s[i] >= '0' && s[i] <= '9') buf += s[i++], ++ed;
        if (ed == 0) return std::nullopt;
    }
    if (i != e) return std::nullopt;
    long double v = strtold_l(buf.c_str(), nullptr, CLocale());
    // An out-of-range result comes back from strtold_l as HUGE_VALL, which is treated as a
    // failure.
    if (v == HUGE_VALL || v == -HUGE_VALL) return std::nullopt;
    return v;
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        int n;
        char32_t cp;
        // n is the number of continuation bytes the lead byte announces; cp collects the bits they
        // carry.
        if (c < 0x80) { ++i; continue; }
        else if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
        else return false;
        for (int k = 1; k <= n; ++k) {
            // A sequence cut short by the end of the string is invalid.
            if (i + k >= s.size()) return false;
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += n + 1;
    }
    return true;
}

// Picks the encoded length from the size of cp; values are not checked for surrogates or range.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Bytes from 0xA0 up equal their code points, as in Latin-1, so only 0x80-0x9F need the table.
std::string Windows1252ToUtf8(std::string_view s) {
    // 0x80-0x9F differ from Latin-1; undefined bytes map to their C1 code points.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string r;
    r.reserve(s.size() + s.size() / 4);
    for (unsigned char c : s) {
        if (c < 0x80) r += char(c);
        else if (c < 0xA0) AppendUtf8(r, high[c - 0x80]);
        else AppendUtf8(r, c);
    }
    return r;
}

// Any single invalid sequence makes the whole input be read as Windows-1252, never a mix of the
// two.
std::string DecodeText(std::string_view bytes) {
    if (bytes.size() >= 3 && (unsigned char)bytes[0] == 0xEF && (unsigned char)bytes[1] == 0xBB &&
        (unsigned char)bytes[2] == 0xBF)
        bytes.remove_prefix(3);
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

// Requires i < s.size(). On a bad lead byte or a missing continuation byte it moves i by one byte
// and returns U+FFFD, so loops over it always advance; unlike IsValidUtf8 it accepts overlong
// forms and surrogates.
char32_t Utf8Next(std::string_view s, size_t& i) {
    unsigned char c = s[i];
    int n;
    char32_t cp;
    if (c < 0x80) { ++i; return c; }
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
    else { ++i; return 0xFFFD; }
    for (int k = 1; k <= n; ++k) {
        if (i + k >= s.size() || (s[i + k] & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    i += n + 1;
    return cp;
}

size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) Utf8Next(s, i), ++n;
    return n;
}

// A charIndex past the last character stops at s.size().
size_t Utf8Offset(std::string_view s, size_t charIndex) {
    size_t i = 0;
    while (charIndex > 0 && i < s.size()) Utf8Next(s, i), --charIndex;
    return i;
}

std::string Utf8Left(std::string_view s, size_t chars) {
    return std::string(s.substr(0, Utf8Offset(s, chars)));
}

// The end is counted from b within the remainder, so an oversized `chars` stops at the end of s.
std::string Utf8Mid(std::string_view s, size_t firstChar, size_t chars) {
    size_t b = Utf8Offset(s, firstChar);
    size_t e = b + Utf8Offset(s.substr(b), chars);
    return std::string(s.substr(b, e - b));
}

}  // namespace vantorel
