#pragma once
// Text helpers shared by every layer. Texts are UTF-8; "by character" means by code point.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

std::string Trim(std::string_view s);       // blanks and control characters at both ends
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);  // ASCII letters only
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // ignores ASCII case
int CompareText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
// Index of needle in s ignoring ASCII case, or npos.
size_t FindText(std::string_view s, std::string_view needle, size_t from = 0);

// Every occurrence replaced, left to right, never rescanning replaced text.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to);
std::vector<std::string> Split(std::string_view s, char sep);

// Integer text the way configs write them: optional sign, decimal, "$hex" or "0xhex".
std::optional<int64_t> ParseInteger(std::string_view s);
int StrToIntDef(std::string_view s, int def);
// Decimal number with the given decimal separator; leading/trailing blanks allowed,
// an optional exponent, no thousands separators.
std::optional<long double> ParseFloat(std::string_view s, char decimalSeparator);

// UTF-8 helpers.
bool IsValidUtf8(std::string_view s);
std::string Windows1252ToUtf8(std::string_view s);
// File or network text as UTF-8: kept when valid UTF-8 (a BOM is dropped), else read as
// Windows-1252.
std::string DecodeText(std::string_view bytes);
size_t Utf8Length(std::string_view s);
// Byte offset of the character with the given index (clamped to the end).
size_t Utf8Offset(std::string_view s, size_t charIndex);
std::string Utf8Left(std::string_view s, size_t chars);
std::string Utf8Mid(std::string_view s, size_t firstChar, size_t chars);
// Decodes one code point at s[i] and advances i; invalid bytes decode as U+FFFD.
char32_t Utf8Next(std::string_view s, size_t& i);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace vantorel
