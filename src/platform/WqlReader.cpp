/*
 * Reads WQL text into a WqlQuery in two layers. A Lexer turns the text into words, quoted strings,
 * numbers and symbols one token at a time, and ParseWql pulls tokens as it walks SELECT list FROM
 * class, then an optional WHERE with conditions. The WHERE part is kept as a list of AND groups,
 * with a new group opened at each OR. The WmiValue factories, WmiObject's property lookup and the
 * WMI date-time formatter sit alongside; the lookup uses the same case-insensitive word comparison
 * as the keywords.
 */
#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/WmiService.h"

namespace vantorel {

namespace {

// ASCII case-insensitive equality of whole words; words of different lengths never match.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct Token {
    enum Kind { Word, String, Number, Symbol, End } kind = End;
    std::string text;
};

// Hands out tokens from a string it refers to but does not copy, so that string must outlive the
// lexer. At the end of the text Next gives an End token and returns true; it returns false only
// with a message in error.
class Lexer {
public:
    explicit Lexer(const std::string& s) : s_(s) {}

    bool Next(Token& t, std::string& error) {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        t = Token{};
        if (pos_ >= s_.size()) return true;
        const char c = s_[pos_];
        // Words start with a letter or underscore, followed by letters, digits and underscores.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = pos_;
            while (pos_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
                ++pos_;
            t = {Token::Word, s_.substr(start, pos_ - start)};
            return true;
        }
        // A sign or a dot also starts a number, so "a=-1" lexes as a, =, -1. The token runs on
        // over letters and dots, and strtod must consume all of it: "1.5" and "1e3" pass, while
        // "12ab" and a lone "-" fail.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
            size_t start = pos_++;
            while (pos_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
                ++pos_;
            t = {Token::Number, s_.substr(start, pos_ - start)};
            char* end = nullptr;
            std::strtod(t.text.c_str(), &end);
            if (t.text == "-" || t.text == "+" || !end || *end != '\0')
                return error = "bad number " + t.text, false;
            return true;
        }
        if (c == '\'' || c == '"') {
            std::string text;
            // A backslash makes the next character literal, so 'it\'s' gives it's. A backslash as
            // the very last character is kept, and the string then has no closing quote.
            for (++pos_; pos_ < s_.size() && s_[pos_] != c; ++pos_) {
                if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
                text += s_[pos_];
            }
            if (pos_ >= s_.size()) return error = "string without its closing quote", false;
            ++pos_;
            t = {Token::String, text};
            return true;
        }
        // Two-character symbols are tried first so "<=" is not read as "<" followed by "=". "!="
        // is passed on as "<>" so the parser sees only one spelling.
        static const char* symbols[] = {"<>", "!=", "<=", ">=", "=", "<", ">", ",", "*"};
        for (const char* sym : symbols) {
            std::string_view v(sym);
            if (s_.compare(pos_, v.size(), v) == 0) {
                pos_ += v.size();
                t = {Token::Symbol, std::string(v == "!=" ? "<>" : v)};
                return true;
            }
        }
        return error = std::string("unexpected character '") + c + "'", false;
    }

private:
    const std::string& s_;
    size_t pos_ = 0;
};

bool IsKeyword(const Token& t, const char* word) {
    return t.kind == Token::Word && SameWord(t.text, word);
}

// Words that cannot be property or class names. TRUE and FALSE are not in the list, so they are
// accepted as names.
bool IsReserved(const Token& t) {
    for (const char* w : {"SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "IS", "NULL"})
        if (IsKeyword(t, w)) return true;
    return false;
}

} // namespace

bool ParseWql(const std::string& text, WqlQuery& query, std::string& error) {
    // Cleared first; on failure it holds whatever was read before the error.
    query = WqlQuery{};
    Lexer lex(text);
    Token t;
    auto next = [&] { return lex.Next(t, error); };
    if (!next()) return false;
    if (!IsKeyword(t, "SELECT")) return error = "the query does not start with SELECT", false;
    if (!next()) return false;
    // "*" leaves Properties empty; otherwise a comma-separated list of names follows, ended by the
    // first token that is not a comma.
    if (t.kind == Token::Symbol && t.text == "*") {
        if (!next()) return false;
    } else {
        for (;;) {
            if (t.kind != Token::Word || IsReserved(t))
                return error = "a property name is missing", false;
            query.Properties.push_back(t.text);
            if (!next()) return false;
            if (!(t.kind == Token::Symbol && t.text == ",")) break;
            if (!next()) return false;
        }
    }
    if (!IsKeyword(t, "FROM")) return error = "FROM is missing", false;
    if (!next()) return false;
    if (t.kind != Token::Word || IsReserved(t)) return error = "the class name is missing", false;
    query.Class = t.text;
    if (!next()) return false;
    // Nothing after the class means a query without WHERE.
    if (t.kind == Token::End) return true;
    if (!IsKeyword(t, "WHERE")) return error = "unexpected text after the class: " + t.text, false;
    if (!next()) return false;
    // The first AND group; each OR below opens another, so "a=1 AND b=2 OR c=3" gives [[a=1, b=2],
    // [c=3]].
    query.Where.emplace_back();
    for (;;) {
        WqlCondition c;
        if (t.kind != Token::Word || IsReserved(t)) return error = "a condition is missing", false;
        c.Property = t.text;
        if (!next()) return false;
        if (IsKeyword(t, "IS")) {
            if (!next()) return false;
            c.Op = "IS";
            if (IsKeyword(t, "NOT")) {
                c.Op = "IS NOT";
                if (!next()) return false;
            }
            if (!IsKeyword(t, "NULL")) return error = "IS wants NULL", false;
            c.LiteralKind = WqlCondition::Null;
        } else {
            // Only a comparison symbol may follow the property; comma and star are also symbols
            // but are refused here.
            if (t.kind != Token::Symbol || t.text == "," || t.text == "*")
                return error = "a comparison is missing after " + c.Property, false;
            c.Op = t.text;
            if (!next()) return false;
            // "= NULL" keeps its operator and is marked as a null literal, with Literal holding
            // the word as it was written.
            if (t.kind == Token::String)
                c.LiteralKind = WqlCondition::String;
            else if (t.kind == Token::Number)
                c.LiteralKind = WqlCondition::Number;
            else if (IsKeyword(t, "TRUE") || IsKeyword(t, "FALSE"))
                c.LiteralKind = WqlCondition::Boolean;
            else if (IsKeyword(t, "NULL"))
                c.LiteralKind = WqlCondition::Null;
            else
                return error = "a value is missing after " + c.Property + " " + c.Op, false;
            c.Literal = t.text;
            // Booleans are stored in lower case whatever case was typed, matching the text
            // WmiValue::Bool produces.
            if (c.LiteralKind == WqlCondition::Boolean)
                c.Literal = IsKeyword(t, "TRUE") ? "true" : "false";
        }
        query.Where.back().push_back(c);
        if (!next()) return false;
        if (t.kind == Token::End) return true;
        if (IsKeyword(t, "OR"))
            query.Where.emplace_back();
        else if (!IsKeyword(t, "AND"))
            return error = "AND or OR expected, not " + t.text, false;
        if (!next()) return false;
    }
}

// A single non-null string; the other scalar factories build on it and then set their own Type.
WmiValue WmiValue::Text(std::string s) {
    WmiValue v;
    v.Null = false;
    v.Items.push_back(std::move(s));
    return v;
}
WmiValue WmiValue::Int(int type, int64_t n) {
    WmiValue v = Text(std::to_string(n));
    v.Type = type;
    return v;
}
WmiValue WmiValue::UInt(int type, uint64_t n) {
    WmiValue v = Text(std::to_string(n));
    v.Type = type;
    return v;
}
WmiValue WmiValue::Bool(bool b) {
    WmiValue v = Text(b ? "true" : "false");
    v.Type = kCimBoolean;
    return v;
}
// Reals go into Reals and leave Items empty.
WmiValue WmiValue::Real(int type, double r) {
    WmiValue v;
    v.Type = type;
    v.Null = false;
    v.Reals.push_back(r);
    return v;
}
WmiValue WmiValue::DateTime(std::string wmiText) {
    WmiValue v = Text(std::move(wmiText));
    v.Type = kCimDateTime;
    return v;
}
// Type stays kCimString, which makes this a string array.
WmiValue WmiValue::Texts(std::vector<std::string> items) {
    WmiValue v;
    v.Null = false;
    v.Array = true;
    v.Items = std::move(items);
    return v;
}

// Returns the first property whose name matches ignoring ASCII case. The pointer is into
// Properties and stays valid while the object is unchanged.
const WmiValue* WmiObject::Find(const std::string& name) const {
    for (const auto& [n, v] : Properties)
        if (SameWord(n, name)) return &v;
    return nullptr;
}

std::string WmiDateTime(int64_t unixSeconds, int micro) {
    time_t t = time_t(unixSeconds);
    struct tm local;
    // tm_gmtoff gives the zone's offset east of UTC at that moment in seconds, with daylight
    // saving included.
    localtime_r(&t, &local);
    // Minutes, kept below 1000 to fit three digits: UTC+2 gives 7200 s, which is 120 minutes, so
    // the text ends in "+120".
    long offsetMin = (local.tm_gmtoff / 60) % 1000;
    char buf[64];
    snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d.%06d%c%03ld", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micro,
             offsetMin < 0 ? '-' : '+', offsetMin < 0 ? -offsetMin : offsetMin);
    return buf;
}

} // namespace vantorel
