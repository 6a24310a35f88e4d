/*
 * Shows a meter value as text. PaintText formats the value into the Text template and splits it
 * into lines, wrapping them to the width if WordWrap is set. That layout is cached against its
 * text, width, tab size, wrap flag and font. Each line is then placed vertically and drawn through
 * a cached glyph mask per slot: slot 2*i holds line i and slot 2*i+1 holds its shadow. A line that
 * is too wide is either cut with an ellipsis or scrolled sideways using its LineState. When
 * vertical scrolling is needed, all lines are instead composed into output-sized layers.
 * LoadFromIni resets every cache and sets the measuring font last.
 */
#include "outputs/TextOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>

#include "graphics/TextRenderer.h"
#include "model/NumericText.h"
#include "model/VanObject.h"
#include "outputs/ColorText.h"
#include "support/Logger.h"
#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/Text.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"
// This caps the total number of lines that word wrapping can produce.
constexpr int kMaxLines = 4096;                    // wrapping never runs away
// Zero padding beyond this many digits shows nothing a meter could use and only costs memory.
constexpr int kMaxMinDigits = 255;

// The longest prefix of `s` of at most `limit` bytes that ends on a character boundary.
std::string_view Utf8Prefix(std::string_view s, size_t limit) {
    if (s.size() <= limit) return s;
    // Because size exceeds limit, s[limit] exists. Stepping back over continuation bytes
    // (10xxxxxx) puts the cut before the lead byte of a partly kept character.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// Every "%v" of `text` replaced by `value`, the result cut at kMaxTextBytes.
std::string ReplaceValue(const std::string& text, const std::string& value) {
    std::string out;
    size_t at = 0;
    // Output stops growing once it reaches kMaxTextBytes, so a template with many "%v" markers and
    // a long value stays bounded. The overshoot of the last append is trimmed at the end.
    while (out.size() < kMaxTextBytes) {
        const size_t p = text.find("%v", at);
        out.append(text, at, p == std::string::npos ? std::string::npos : p - at);
        if (p == std::string::npos) break;
        out.append(value, 0, std::min(value.size(), kMaxTextBytes));
        // Searching continues in the template, not in the output, so a value that itself contains
        // "%v" is not expanded again.
        at = p + 2;
    }
    return std::string(Utf8Prefix(out, kMaxTextBytes));
}

int ClampOffset(int v) {
    // Keeps offsets and spacings inside the coordinate range, so the sums built from them later
    // cannot overflow.
    return std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
}

int ToInt(int64_t v) {
    // Saturates rather than wraps: a 64-bit position beyond int range becomes INT32_MIN or
    // INT32_MAX.
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// CR, LF and CRLF each end a line, and CRLF counts once. A trailing break yields an empty last
// line, and empty text yields one empty line. For example, "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    lines.push_back(cur);
    return lines;
}

// Returns one string per UTF-8 character, using Utf8Next to find where each character ends.
std::vector<std::string> Utf8Chars(const std::string& s) {
    std::vector<std::string> chars;
    for (size_t i = 0; i < s.size();) {
        size_t b = i;
        Utf8Next(s, i);
        chars.emplace_back(s.substr(b, i - b));
    }
    return chars;
}

}  // namespace

TTextOutput::TTextOutput(TBitmap32& surface) : TOutputBase(surface) {}

void TTextOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    // The markers %b, %sp and %tab are turned into CRLF, space and tab. None of these replacements
    // makes the text longer, so Text stays within kMaxTextBytes.
    Text = std::string(Utf8Prefix(ini.ReadString(section, "Text", Text), kMaxTextBytes));
    Text = ReplaceAll(ReplaceAll(ReplaceAll(Text, "%b", "\r\n"), "%sp", " "), "%tab", "\t");
    Color = ReadColor(ini, section, "Color", ColorText(Color));
    Align = ini.ReadInteger(section, "Align", Align);
    AlignVertical = ini.ReadInteger(section, "AlignVertical", AlignVertical);
    FontName = ini.ReadString(section, "FontName", FontName);
    FontSize = ini.ReadInteger(section, "FontSize", FontSize);
    // Style names are found by substring search in a set such as "[fsBold,fsItalic]". A missing
    // key reads as "[]", which means no style.
    const std::string style = ini.ReadString(section, "FontStyle", "[]");
    // The style is reset before parsing, so a flag that is absent from the ini is cleared rather
    // than kept from before.
    FontStyle = 0;
    if (style.find("fsBold") != std::string::npos) FontStyle |= fsBold;
    if (style.find("fsItalic") != std::string::npos) FontStyle |= fsItalic;
    if (style.find("fsUnderline") != std::string::npos) FontStyle |= fsUnderline;
    if (style.find("fsStrikeOut") != std::string::npos) FontStyle |= fsStrikeOut;
    FontCharset = ini.ReadInteger(section, "FontCharset", FontCharset);
    LineSpacing = ClampOffset(ini.ReadInteger(section, "LineSpacing", LineSpacing));
    NrOfDecimals = ini.ReadInteger(section, "NrOfDecimals", NrOfDecimals);
    TabSize = ini.ReadInteger(section, "TabSize", TabSize);
    WordWrap = ini.ReadBool(section, "WordWrap", WordWrap);
    Antialiased = ini.ReadBool(section, "Antialiased", Antialiased);
    ForceAntialiased = ini.ReadBool(section, "ForceAntialiased", ForceAntialiased);
    UseSeperators = ini.ReadBool(section, "UseSeperators", UseSeperators);
    ScrollDirection = ini.ReadInteger(section, "ScrollDirection", ScrollDirection);
    TruncateText = ini.ReadBool(section, "TruncateText", TruncateText);
    AlwaysTruncateRight = ini.ReadBool(section, "AlwaysTruncateRight", AlwaysTruncateRight);
    // Clamped to 0..kMaxMinDigits, so zero padding can never request more than 255 digits.
    MinDigitsBeforeDP = std::clamp(ini.ReadInteger(section, "MinDigitsBeforeDP", MinDigitsBeforeDP),
                                   0, kMaxMinDigits);
    TextShadow = ini.ReadBool(section, "TextShadow", TextShadow);
    TextShadowXOffset =
        ClampOffset(ini.ReadInteger(section, "TextShadowXOffset", TextShadowXOffset));
    TextShadowYOffset =
        ClampOffset(ini.ReadInteger(section, "TextShadowYOffset", TextShadowYOffset));
    TextShadowColor = ReadColor(ini, section, "TextShadowColor", ColorText(TextShadowColor));
    Scroll = ini.ReadBool(section, "Scroll", Scroll);
    ScrollInterval = ini.ReadInteger(section, "ScrollInterval", ScrollInterval);
    ScrollPause = ini.ReadBool(section, "ScrollPause", ScrollPause);
    ScrollPauseInterval = ini.ReadInteger(section, "ScrollPauseInterval", ScrollPauseInterval);
    ScrollSeperator = std::string(Utf8Prefix(
        ReplaceAll(ini.ReadString(section, "ScrollSeperator", ScrollSeperator), "%sp", " "),
        kMaxTextBytes));
    ScrollType = ini.ReadInteger(section, "ScrollType", ScrollType);
    ScrollVerticalOffset =
        ClampOffset(ini.ReadInteger(section, "ScrollVerticalOffset", ScrollVerticalOffset));
    // The line states, layout and line images are dropped because any setting read above may
    // change what they hold.
    Lines.clear();
    layout_ = {};
    lineImages_.clear();
    spareImage_ = {};
    TOutputBase::LoadFromIni(ini, section);
    // The font is set after everything else is read. LayoutLines and DrawLine compare their caches
    // against measure_.Font.
    measure_.SetFont(MakeFont());
}

void TTextOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TTextOutput");
    // CRLF becomes %b, and then spaces and tabs become %sp and %tab, so LoadFromIni turns the text
    // back into the same characters.
    std::string text = ReplaceAll(Text, "\r\n", "%b");
    ini.WriteString(section, "Text", ReplaceAll(ReplaceAll(text, " ", "%sp"), "\t", "%tab"));
    ini.WriteString(section, "Color", ColorText(Color));
    ini.WriteInteger(section, "Align", Align);
    ini.WriteInteger(section, "AlignVertical", AlignVertical);
    ini.WriteString(section, "FontName", FontName);
    ini.WriteInteger(section, "FontSize", FontSize);
    std::string style;
    // Style names are written comma-separated inside brackets, which is the form LoadFromIni
    // searches.
    for (auto [bit, name] : {std::pair{fsBold, "fsBold"}, std::pair{fsItalic, "fsItalic"},
                             std::pair{fsUnderline, "fsUnderline"},
                             std::pair{fsStrikeOut, "fsStrikeOut"}})
        if (FontStyle & bit) style += (style.empty() ? "" : ",") + std::string(name);
    ini.WriteString(section, "FontStyle", "[" + style + "]");
    ini.WriteInteger(section, "FontCharset", FontCharset);
    ini.WriteInteger(section, "LineSpacing", LineSpacing);
    ini.WriteInteger(section, "NrOfDecimals", NrOfDecimals);
    ini.WriteInteger(section, "TabSize", TabSize);
    ini.WriteBool(section, "WordWrap", WordWrap);
    ini.WriteBool(section, "Antialiased", Antialiased);
    ini.WriteBool(section, "ForceAntialiased", ForceAntialiased);
    ini.WriteBool(section, "UseSeperators", UseSeperators);
    ini.WriteInteger(section, "ScrollDirection", ScrollDirection);
    ini.WriteBool(section, "TruncateText", TruncateText);
    ini.WriteBool(section, "AlwaysTruncateRight", AlwaysTruncateRight);
    ini.WriteInteger(section, "MinDigitsBeforeDP", MinDigitsBeforeDP);
    ini.WriteBool(section, "TextShadow", TextShadow);
    ini.WriteInteger(section, "TextShadowXOffset", TextShadowXOffset);
    ini.WriteInteger(section, "TextShadowYOffset", TextShadowYOffset);
    ini.WriteString(section, "TextShadowColor", ColorText(TextShadowColor));
    ini.WriteBool(section, "Scroll", Scroll);
    ini.WriteInteger(section, "ScrollInterval", ScrollInterval);
    ini.WriteBool(section, "ScrollPause", ScrollPause);
    ini.WriteInteger(section, "ScrollPauseInterval", ScrollPauseInterval);
    ini.WriteString(section, "ScrollSeperator", ReplaceAll(ScrollSeperator, " ", "%sp"));
    ini.WriteInteger(section, "ScrollType", ScrollType);
    ini.WriteInteger(section, "ScrollVerticalOffset", ScrollVerticalOffset);
    TOutputBase::SaveToIni(ini, section);
}

std::string TTextOutput::FormatText(const std::string& textTemplate, const std::string& value) {
    // An alert text in force is shown alone, without the template.
    if (AlertTextInForce && !CurAlertText.empty()) return value;
    std::string shown = value;
    long double number;
    // Numeric values are reformatted, and leading zeros are added back. First come the zeros the
    // value itself had before its first significant digit. Then padding is added up to
    // MinDigitsBeforeDP, counted over the characters before the separator.
    if (IsNumericText(value, &number)) {
        const char dec = DecimalSeparator();
        shown = FormatFixed(number, NrOfDecimals, UseSeperators, dec, Regional().ThousandSeparator);
        std::string zeros;
        // The loop takes each leading '0' that is not directly followed by the separator. With a
        // '.' separator, "007.5" contributes "00", while "0.5" contributes nothing, so the zero
        // before the point is kept.
        for (size_t i = 0; i + 1 < value.size() && value[i] == '0' && value[i + 1] != dec; ++i)
            zeros += '0';
        size_t point = value.find(dec);
        const size_t k = Utf8Length(point == std::string::npos ? value : value.substr(0, point));
        const size_t minDigits = size_t(std::clamp(MinDigitsBeforeDP, 0, kMaxMinDigits));
        // For example, "007.5" has 3 characters before the separator. With MinDigitsBeforeDP 5 it
        // gains 2 more zeros, so a formatted "7.5" becomes "00007.5".
        if (minDigits > k) zeros += std::string(minDigits - k, '0');
        shown = zeros + shown;
    }
    return ReplaceValue(textTemplate, shown);
}

bool TTextOutput::FormattedText(const std::string& value, std::string& text) {
    text = FormatText(Text, value);
    return true;
}

TFontSpec TTextOutput::MakeFont() const {
    TFontSpec font;
    font.Name = FontName;
    font.Size = FontSize;
    font.Style = FontStyle;
    font.Charset = FontCharset;
    // Glyphs are rendered white and the real colour is applied when drawing, either by Mask.DrawTo
    // or by GlyphPass.
    font.Color = clWhite32;
    // With Antialiased off the font is non-antialiased. With Antialiased on, ForceAntialiased
    // selects ClearType; otherwise the default quality is used.
    font.Quality = !Antialiased ? fqNonAntialiased : (ForceAntialiased ? fqClearType : fqDefault);
    return font;
}

int TTextOutput::Extent(const std::string& s) const {
    // Widths include tab expansion at TabSize, which matches how lines are drawn.
    return measure_.TabbedTextExtent(s, TabSize).cx;
}

// Greedy word wrap of one line in time linear in the line: the line is shaped once and every
// wrapped line is a part of it measured from its own start. Words begin at a space or tab,
// which stays at the front of the word; a wrapped line loses one leading space.
std::vector<std::string> TTextOutput::WrapLine(const std::string& line, int width,
                                               size_t room) const {
    std::vector<std::string> out;
    // The line is shaped once, and each candidate part is measured from its start with Start and
    // ExtendWithin.
    TLineMeasure measure(measure_.Font, line, TabSize);
    const size_t n = line.size();
    auto isSeparator = [&](size_t p) { return line[p] == ' ' || line[p] == '\t'; };
    // End of the word that starts at `p`, its leading separator included.
    auto wordEnd = [&](size_t p) {
        size_t e = p < n && isSeparator(p) ? p + 1 : p;
        while (e < n && !isSeparator(e)) ++e;
        return e;
    };
    size_t a = 0;
    // Each pass emits one line. When room runs out, whatever remains goes out as a single
    // unwrapped line.
    for (; room > 0; --room) {
        // Words taken while the part from `a` stays within the width. The first word ends
        // at the first separator; it is empty when the line starts with one, and then fits.
        measure.Start(a);
        size_t taken = a;
        bool any = false;
        size_t e = a;
        while (e < n && !isSeparator(e)) ++e;
        for (;;) {
            if (!measure.ExtendWithin(e, width)) break;
            taken = e;
            any = true;
            if (taken >= n) break;
            e = wordEnd(taken);
        }
        // Everything from `a` to the end fits, so this becomes the last line.
        if (any && taken >= n) {
            out.push_back(line.substr(a));
            return out;
        }
        size_t rest = taken;
        if (!any) {
            // Not even the first word fits: it is cut character by character; when not one
            // character fits it is dropped, otherwise its rest starts the next line.
            const size_t we = wordEnd(a);
            measure.Start(a);
            size_t cut = a;
            for (size_t i = a; i < we;) {
                size_t j = i;
                Utf8Next(line, j);
                if (!measure.ExtendWithin(j, width)) break;
                cut = i = j;
            }
            taken = cut;
            // If not one character fits (cut == a), the word is dropped and the next line starts
            // after it. A cut inside the word continues that word on the next line.
            rest = cut == a || cut >= we ? we : cut;
        }
        out.push_back(line.substr(a, taken - a));
        if (rest >= n) return out;
        a = rest;
        // Only one space is dropped from the front of the next line. A tab stays.
        if (line[a] == ' ') ++a;
        // The line ended in that dropped space, so an empty line records where it was.
        if (a >= n) {
            out.emplace_back();
            return out;
        }
    }
    out.push_back(line.substr(a));
    return out;
}

const std::vector<std::string>& TTextOutput::LayoutLines(const std::string& formatted,
                                                         int* countForScroll) {
    const int width = Width();
    if (layout_.Valid && layout_.Width == width && layout_.TabSize == TabSize &&
        layout_.WordWrap == WordWrap && layout_.Font == measure_.Font &&
        layout_.Text == formatted) {
        if (countForScroll) *countForScroll = layout_.CountForScroll;
        return layout_.Lines;
    }
    // Counts real layouts, as opposed to cache hits.
    ++layoutsMade_;
    // The cache is marked invalid before any work, so a bad_alloc part way through leaves no
    // half-built layout that looks valid.
    layout_.Valid = false;
    const std::string_view text = Utf8Prefix(formatted, kMaxTextBytes);
    // Markers that arrive inside the formatted value are expanded here, because LoadFromIni only
    // expanded those in the template.
    std::vector<std::string> lines = SplitLines(ReplaceAll(std::string(text), "%b", "\r\n"));
    for (auto& l : lines) l = ReplaceAll(l, "%tab", "\t");
    // Without wrapping, r is the line count capped at 31. With wrapping, the wrapped count is
    // added: for example, 3 source lines that wrap into 5 give r = 8. PaintText compares h * r
    // with the output height.
    int r = std::min<int>(int(lines.size()), 31);
    if (WordWrap) {
        std::vector<std::string> wrapped;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Room is kMaxLines minus the lines already produced and minus one slot for each
            // source line still pending, this one included, so each later line keeps at least one
            // slot. With 4000 lines produced and 10 pending, room is 86.
            const size_t room = size_t(kMaxLines) > wrapped.size() + (lines.size() - i)
                                    ? size_t(kMaxLines) - wrapped.size() - (lines.size() - i)
                                    : 0;
            if (room == 0) {
                wrapped.push_back(std::move(lines[i]));
                continue;
            }
            for (auto& part : WrapLine(lines[i], width, room)) wrapped.push_back(std::move(part));
        }
        lines = std::move(wrapped);
        r += int(lines.size());
    }
    layout_.Text = formatted;
    layout_.Width = width;
    layout_.TabSize = TabSize;
    layout_.WordWrap = WordWrap;
    layout_.Font = measure_.Font;
    layout_.Lines = std::move(lines);
    layout_.CountForScroll = r;
    layout_.Valid = true;
    if (countForScroll) *countForScroll = r;
    return layout_.Lines;
}

namespace {
// The first k in [0, limit) for which fails(k) holds, `limit` when none does; fails must turn
// true once and stay true. Doubling then halving keeps the cost to what is tried near the
// answer, not the whole line.
size_t FirstFailing(size_t limit, const std::function<bool(size_t)>& fails) {
    // The search doubles hi until fails(hi) holds, then bisects within [lo, hi). For limit 10 with
    // fails true from 5: hi goes 1, 2, 4, 8, and bisecting [5, 8) returns 5.
    size_t lo = 0, hi = 1; // fails(k) is false for every k < lo
    while (hi < limit && !fails(hi)) {
        lo = hi + 1;
        hi *= 2;
    }
    hi = std::min(hi, limit);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (fails(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}
} // namespace

std::string TTextOutput::Truncate(const std::string& line) const {
    const std::vector<std::string> chars = Utf8Chars(line);
    const size_t n = chars.size();
    // An empty line shows only the ellipsis.
    if (n == 0) return kEllipsis;
    const int width = Width();
    // The width of one dot is kept free beside each ellipsis as a margin.
    const int dot = Extent(".");
    // Byte offsets of the characters, to cut parts without joining characters again.
    std::vector<size_t> at(n + 1, 0);
    for (size_t i = 0; i < n; ++i) at[i + 1] = at[i] + chars[i].size();
    auto part = [&](size_t from, size_t to) { return line.substr(at[from], at[to] - at[from]); };
    // Unknown alignments fall back to keeping the start of the line, as left alignment and
    // AlwaysTruncateRight do.
    if (Align == 0 || AlwaysTruncateRight || (Align != 1 && Align != 2)) {
        // Characters are taken from the left while what is taken, with "…", still fits.
        const size_t k = FirstFailing(
            n - 1, [&](size_t i) { return Extent(part(0, i) + kEllipsis) + dot > width; });
        return part(0, k) + kEllipsis;
    }
    if (Align == 2) {
        // For right alignment, the kept part is the tail.
        const size_t k = FirstFailing(
            n - 1, [&](size_t i) { return Extent(kEllipsis + part(n - i, n)) + dot > width; });
        return kEllipsis + part(n - k, n);
    }
    // Centre: a middle part grows outwards, one character each side a step.
    auto bounds = [&](size_t steps) {
        // An odd length starts from the middle character, an even one from nothing.
        return std::pair{n / 2 - std::min(steps, n / 2), std::min(n, n / 2 + n % 2 + steps)};
    };
    // A step that would reach the whole line counts as failing. For n = 5, bounds give (2,3), then
    // (1,4). For n = 4 they give (2,2), then (1,3).
    const size_t steps = FirstFailing(n - 1, [&](size_t step) {
        const auto [lo, hi] = bounds(step);
        if (lo == 0 && hi >= n) return true;
        return Extent(kEllipsis + part(lo, hi) + kEllipsis) + 2 * dot > width;
    });
    const auto [lo, hi] = bounds(steps);
    return kEllipsis + part(lo, hi) + kEllipsis;
}

void TTextOutput::GlyphPass(TBitmap32& bitmap, TColor32 color) const {
    // The low byte of each drawn pixel is taken as its coverage and becomes the alpha of `color`.
    // Untouched zero pixels stay transparent.
    const TColor32 rgb = color & 0x00FFFFFF;
    for (int y = 0; y < bitmap.Height(); ++y) {
        TColor32* p = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x)
            if (p[x] != 0) p[x] = (p[x] & 0xFF) << 24 | rgb;
    }
}

void TTextOutput::DrawLine(size_t slot, const std::string& line, int x, int y, int offset,
                           bool scrolling, TColor32 color) {
    // Nothing is drawn when there is no surface or height, or when the line starts more than 5
    // pixels above the output, which is the same margin PaintText uses.
    if (Surface->Empty() || Height() <= 0 || Rect.Top - 5 > y) return;
    const int width = Width();
    if (width <= 0) return;
    // Slots beyond kMaxLineImages share spareImage_, so they are re-rendered whenever a different
    // line uses it.
    LineImage* image = &spareImage_;
    if (slot < kMaxLineImages) {
        if (lineImages_.size() <= slot) lineImages_.resize(slot + 1);
        image = &lineImages_[slot];
    }
    // Where the text starts decides everything drawn; it needs the line's extent only when
    // the line is aligned right or centred.
    const bool aligned = !scrolling && (Align == 1 || Align == 2);
    const bool same = image->Valid && image->Width == width && image->TabSize == TabSize &&
                      image->Color == color && image->Line == line && image->Font == measure_.Font;
    TSize32 ext{0, 0};
    // A scrolling line is drawn left-aligned whatever Align says.
    int pen = offset + 1;
    if (aligned) {
        ext = measure_.TabbedTextExtent(line, TabSize);
        const int w = ext.cx + 1;
        // For width 100 and extent 39, w is 40: centred text starts at trunc(30 + 1) = 31, and
        // right-aligned text at 60.
        pen = offset + (Align == 1 ? int(std::trunc((width - w) / 2.0 + 1)) : width - w);
    }
    if (!same || image->Pen != pen) {
        if (!aligned) ext = measure_.TabbedTextExtent(line, TabSize);
        const int w = ext.cx + 1;
        // Only the columns the text can reach hold anything; the rest is transparent and would
        // merge to what is there already. The margin covers slanted overhangs.
        const int margin = ext.cy;
        image->Valid = false;
        // The mask spans only [X1, X2), clipped to the output, so a long scrolling line costs no
        // more than the output width plus margins.
        image->X1 = std::clamp(pen - margin, 0, width);
        image->X2 = std::clamp(pen + w + margin, 0, width);
        TCoverageMask& mask = image->Mask;
        if (image->X1 >= image->X2 || ext.cy <= 0) {
            mask.SetSize(0, 0);
        } else {
            mask.SetSize(image->X2 - image->X1, ext.cy);
            // Tab stops count from the output's left edge, not from where the text starts.
            TTextRenderer::TabbedTextOut(mask, measure_.Font, pen - image->X1, 0, line, TabSize,
                                         -image->X1);
        }
        ++lineImagesMade_;
        image->Line = line;
        image->Pen = pen;
        image->Width = width;
        image->TabSize = TabSize;
        image->Color = color;
        image->Font = measure_.Font;
        image->Valid = true;
    }
    // Rows below Rect.Bottom are cut off: h counts the rows from y to the bottom, at most the mask
    // height.
    const int h = std::clamp(int(std::trunc(Rect.Bottom - y)), 0, image->Mask.Height);
    if (h <= 0 || image->X1 >= image->X2 || image->Mask.Empty()) return;
    image->Mask.DrawTo(*Surface, x + image->X1, y, h, color);
}

void TTextOutput::ResizeLineState(size_t count, uint32_t now) {
    Lines.resize(count);
    for (auto& l : Lines) {
        l.Offset = 0;
        l.LastStep = now;
        l.PauseTick = now;
    }
    VerticalTick = 0;
}

void TTextOutput::ScrollStep(LineState& s, const std::string& line, uint32_t now) {
    // Nothing moves until ScrollInterval ticks have passed since the last step. A negative
    // interval counts as 0.
    if (!TicksElapsed(now, s.LastStep, uint32_t(std::max(ScrollInterval, 0)))) return;
    if (ScrollPause && s.PausePending) {
        // After a pause, LastStep restarts from now, so the paused time is not turned into a burst
        // of steps.
        if (!TicksElapsed(now, s.PauseTick, uint32_t(std::max(ScrollPauseInterval, 0)))) return;
        s.LastStep = now;
        s.PausePending = false;
        return;
    }
    int k;
    if (ScrollInterval <= 0) {
        k = 1;
        s.LastStep = now;
    } else {
        // k counts whole intervals elapsed, and only those are added to LastStep, so remainders
        // carry over. With interval 30 and 100 ticks elapsed, k is 3 and 10 ticks carry. Unsigned
        // subtraction keeps this correct across tick wraparound.
        k = int(uint32_t(now - s.LastStep) / uint32_t(ScrollInterval));
        s.LastStep += uint32_t(k) * uint32_t(ScrollInterval);
    }
    auto beginPause = [&] {
        s.PausePending = true;
        s.PauseTick = now;
    };
    const int width = Width();
    // Bounce mode moves the offset between 1 and width - L - 3, reversing and pausing at each end.
    if (ScrollDirection == 2) {
        const int L = Extent(line);
        s.Offset += s.Bounce ? k : -k;
        if (s.Offset > 1) {
            s.Offset = 1;
            s.Bounce = false;
            beginPause();
        } else if (s.Offset < width - L - 3) {
            s.Offset = width - L - 3;
            s.Bounce = true;
            beginPause();
        }
    } else if (ScrollDirection == 0) {
        // W is the width of one repeat unit. Jumping back by W when the offset reaches 0 looks
        // seamless, because the drawn text repeats that unit.
        const int W = Extent(line + ScrollSeperator);
        s.Offset += k;
        if (s.Offset >= 0) {
            s.Offset -= W;
            beginPause();
        }
    } else {
        const int W = Extent(line + ScrollSeperator);
        s.Offset -= k;
        // Leftward scrolling resets to 0 once a full unit has passed.
        if (s.Offset < 1 - W) {
            s.Offset = 0;
            beginPause();
        }
    }
}

void TTextOutput::Paint() {
    TOutputBase::Paint();
    try {
        PaintText();
    } catch (const std::bad_alloc&) {
        // A refresh never fails for want of memory: this meter shows nothing this time, and
        // says so once.
        layout_ = {};
        // The message goes to stderr only once per output, while the log entry is written on every
        // failure.
        if (!reportedNoMemory_) {
            reportedNoMemory_ = true;
            const std::string name = Owner ? Owner->Name : std::string();
            std::fprintf(stderr, "vantorel: text meter %s: out of memory laying out its text\n",
                         name.c_str());
        }
        Log("Out of memory", "TTextOutput", "Paint");
    }
}

// With Scroll on, no key is produced. Otherwise the key comes from SettingsKey with the formatted
// text.
bool TTextOutput::DrawingKey(std::string& key) {
    // Scrolling text moves with the time, not with its value.
    return !Scroll && SettingsKey(key, FormatText(Text, GetValue()));
}

void TTextOutput::PaintText() {
    const std::string value = GetValue();
    int r = 0;
    const std::vector<std::string>& lines = LayoutLines(FormatText(Text, value), &r);

    TColor32 textColor = Color, shadowColor = TextShadowColor;
    // The alerts were checked once for this value by the pipeline; checking again would
    // move the change conditions on and undo their firing.
    if (AlertActive || AlertTextInForce) {
        textColor = CurAlertColor;
        shadowColor = CurAlertColor2;
    }
    // The line height is the height of "|" plus LineSpacing, clamped so that the multiplications
    // below stay in range.
    const int h = ClampOffset(measure_.TextHeight("|") + LineSpacing);
    const uint32_t now = GetTickCount();
    // A change in line count resets offsets and timers for all lines. Only the bounce direction
    // and pending pause of surviving lines carry over.
    if (Lines.size() != lines.size()) {
        // Flags of the lines that remain are kept.
        std::vector<LineState> old = Lines;
        ResizeLineState(lines.size(), now);
        for (size_t i = 0; i < old.size() && i < Lines.size(); ++i) {
            Lines[i].Bounce = old[i].Bounce;
            Lines[i].PausePending = old[i].PausePending;
        }
    }

    const int n = int(lines.size());
    // Images of lines that are gone are not kept.
    if (lineImages_.size() > 2 * size_t(n)) lineImages_.resize(2 * size_t(n));
    const bool vertical = Scroll && ScrollType == 1;
    const float top = Rect.Top, bottom = Rect.Bottom;
    // Each interval moves the block by ScrollVerticalOffset. Direction 3 moves it up and restarts
    // at the output height once all n * h pixels are above the top. Any other direction moves it
    // down and restarts at -(n + 2) * h once it passes the height plus 5.
    if (vertical && TicksElapsed(now, VerticalTick, uint32_t(std::max(ScrollInterval, 0)))) {
        if (ScrollDirection == 3) {
            VerticalOffset = ToInt(int64_t(VerticalOffset) - ScrollVerticalOffset);
            if (int64_t(n) * h + VerticalOffset < 0)
                VerticalOffset = int(std::trunc(bottom)) - int(std::trunc(top));
        } else {
            VerticalOffset = ToInt(int64_t(VerticalOffset) + ScrollVerticalOffset);
            if (VerticalOffset > (double(bottom) - top) + 5)
                VerticalOffset = ToInt(-(int64_t(n) + 2) * h);
        }
        VerticalTick = now;
    }
    // Vertical scrolling only takes effect when the lines do not fit, that is, when the height is
    // less than h * r.
    const bool verticalInForce = vertical && Height() < int64_t(h) * r;
    TBitmap32 textLayer, shadowLayer;
    if (verticalInForce) {
        textLayer.SetSize(Width(), Height());
        textLayer.SetFont(measure_.Font);
        if (TextShadow) {
            shadowLayer.SetSize(Width(), Height());
            shadowLayer.SetFont(measure_.Font);
        }
    }

    const int left = int(std::trunc(Rect.Left));
    for (int i = 0; i < n; ++i) {
        const std::string& line = lines[size_t(i)];
        int64_t y;
        // For centred text with n = 3, top 0, bottom 100 and h 20: c is 1 and f is 40, so the
        // lines start at 20, 40 and 60, and the block spans 20 to 80. With n = 2, f is 50, giving
        // 30 and 50.
        if (AlignVertical == 1) {
            const int64_t c = n / 2;
            const double f = n % 2 == 1 ? std::trunc((double(top) + bottom - h) / 2)
                                        : std::trunc((double(top) + bottom) / 2);
            y = int64_t(std::trunc(double((i - c) * h) + f + LineSpacing / 2.0));
        } else if (AlignVertical == 2) {
            // For bottom alignment, the last line ends at bottom + LineSpacing.
            y = int64_t(std::trunc(bottom)) + LineSpacing - int64_t(n - i) * h;
        } else {
            y = int64_t(std::trunc(top)) + int64_t(i) * h;
        }
        // Lines wholly below the output, or far above it, draw nothing: they are not measured.
        const int64_t shadowY = TextShadow ? TextShadowYOffset : 0;
        // The shadow offset widens the tested span, so a line whose shadow is still visible is not
        // skipped.
        if (!verticalInForce && (y + std::min<int64_t>(0, shadowY) >= bottom ||
                                 y + std::max<int64_t>(0, shadowY) < double(top) - 5))
            continue;
        const int lineTop = ToInt(y);

        if (verticalInForce) {
            const int w = Extent(line) + 1;
            int x0 = 1;
            if (Align == 1) x0 = int(std::trunc((Width() - w) / 2.0 + 1));
            else if (Align == 2) x0 = Width() - w;
            // In vertical mode, positions are relative to the layer's top rather than to Rect.Top.
            const int ly = ToInt(int64_t(i) * h + VerticalOffset);
            if (TextShadow) shadowLayer.TabbedTextOut(x0, ly + TextShadowYOffset, line, TabSize, 0);
            textLayer.TabbedTextOut(x0, ly, line, TabSize, 0);
            continue;
        }
        // Only lines wider than the output scroll sideways. Other lines fall through to truncation
        // or plain drawing.
        if (Scroll && ScrollType == 0 && Extent(line) > Width()) {
            std::string shown = line;
            if (ScrollDirection != 2) {
                const std::string unit = line + ScrollSeperator;
                // The unit is repeated until the text is wider than the output, so no gap shows at
                // any offset. The 100000-byte cap bounds a unit that measures zero width.
                shown = unit + unit;
                while (Extent(shown) <= Width() && shown.size() < 100000) shown += unit;
            }
            LineState& s = Lines[size_t(i)];
            if (TextShadow)
                DrawLine(2 * size_t(i) + 1, shown, left + TextShadowXOffset,
                         lineTop + TextShadowYOffset, s.Offset, true, shadowColor);
            DrawLine(2 * size_t(i), shown, left, lineTop, s.Offset, true, textColor);
            // The step happens after drawing, so the offset shown this time is the one from the
            // previous step.
            ScrollStep(s, line, now);
            continue;
        }
        const std::string shown =
            (TruncateText && Extent(line) > Width()) ? Truncate(line) : line;
        if (TextShadow)
            DrawLine(2 * size_t(i) + 1, shown, left + TextShadowXOffset,
                     lineTop + TextShadowYOffset, 0, false, shadowColor);
        DrawLine(2 * size_t(i), shown, left, lineTop, 0, false, textColor);
    }

    if (verticalInForce) {
        // The shadow layer goes first so that the text lands on top. An unsized shadow layer is
        // skipped.
        for (TBitmap32* layer : {&shadowLayer, &textLayer}) {
            if (layer->Empty()) continue;
            GlyphPass(*layer, layer == &textLayer ? textColor : shadowColor);
            layer->DrawMode = dmBlend;
            layer->CombineMode = cmMerge;
            layer->MasterAlpha = 255;
            layer->DrawTo(*Surface, left, int(std::trunc(top)));
        }
    }
}

std::string TTextOutput::GetXmlDescription(int index) {
    static const char* h[] = {"LEFT", "CENTER", "RIGHT"};
    static const char* v[] = {"TOP", "MIDDLE", "BOTTOM"};
    // Align and AlignVertical are clamped to 0..2, so out-of-range values map to the end names.
    return "<DISPLAY>\r\n" + TOutputBase::GetXmlDescription(index) + "<TEXT ALIGN=\"" +
           h[std::clamp(Align, 0, 2)] + "\" VALIGN=\"" + v[std::clamp(AlignVertical, 0, 2)] +
           "\">\r\n<FORMATTEXT>" + Text + "</FORMATTEXT>\r\n<COLOR>" + ColorText(Color) +
           "</COLOR>\r\n</TEXT>\r\n</DISPLAY>\r\n";
}

}  // namespace vantorel
