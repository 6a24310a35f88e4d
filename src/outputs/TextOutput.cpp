#include "outputs/TextOutput.h"

#include <algorithm>
#include <cmath>

#include "model/NumericText.h"
#include "outputs/ColorText.h"
#include "support/Logger.h"
#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/Text.h"
#include "support/Ticks.h"

namespace vantorel {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"
constexpr int kMaxLines = 4096;                    // wrapping never runs away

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

// Words of a line, each separator (space or tab) kept at the front of the word after it.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words(1);
    for (char c : line) {
        if (c == ' ' || c == '\t') words.emplace_back();
        words.back() += c;
    }
    return words;
}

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
    Text = ini.ReadString(section, "Text", Text);
    Text = ReplaceAll(ReplaceAll(ReplaceAll(Text, "%b", "\r\n"), "%sp", " "), "%tab", "\t");
    Color = ReadColor(ini, section, "Color", ColorText(Color));
    Align = ini.ReadInteger(section, "Align", Align);
    AlignVertical = ini.ReadInteger(section, "AlignVertical", AlignVertical);
    FontName = ini.ReadString(section, "FontName", FontName);
    FontSize = ini.ReadInteger(section, "FontSize", FontSize);
    const std::string style = ini.ReadString(section, "FontStyle", "[]");
    FontStyle = 0;
    if (style.find("fsBold") != std::string::npos) FontStyle |= fsBold;
    if (style.find("fsItalic") != std::string::npos) FontStyle |= fsItalic;
    if (style.find("fsUnderline") != std::string::npos) FontStyle |= fsUnderline;
    if (style.find("fsStrikeOut") != std::string::npos) FontStyle |= fsStrikeOut;
    FontCharset = ini.ReadInteger(section, "FontCharset", FontCharset);
    LineSpacing = ini.ReadInteger(section, "LineSpacing", LineSpacing);
    NrOfDecimals = ini.ReadInteger(section, "NrOfDecimals", NrOfDecimals);
    TabSize = ini.ReadInteger(section, "TabSize", TabSize);
    WordWrap = ini.ReadBool(section, "WordWrap", WordWrap);
    Antialiased = ini.ReadBool(section, "Antialiased", Antialiased);
    ForceAntialiased = ini.ReadBool(section, "ForceAntialiased", ForceAntialiased);
    UseSeperators = ini.ReadBool(section, "UseSeperators", UseSeperators);
    ScrollDirection = ini.ReadInteger(section, "ScrollDirection", ScrollDirection);
    TruncateText = ini.ReadBool(section, "TruncateText", TruncateText);
    AlwaysTruncateRight = ini.ReadBool(section, "AlwaysTruncateRight", AlwaysTruncateRight);
    MinDigitsBeforeDP = ini.ReadInteger(section, "MinDigitsBeforeDP", MinDigitsBeforeDP);
    TextShadow = ini.ReadBool(section, "TextShadow", TextShadow);
    TextShadowXOffset = ini.ReadInteger(section, "TextShadowXOffset", TextShadowXOffset);
    TextShadowYOffset = ini.ReadInteger(section, "TextShadowYOffset", TextShadowYOffset);
    TextShadowColor = ReadColor(ini, section, "TextShadowColor", ColorText(TextShadowColor));
    Scroll = ini.ReadBool(section, "Scroll", Scroll);
    ScrollInterval = ini.ReadInteger(section, "ScrollInterval", ScrollInterval);
    ScrollPause = ini.ReadBool(section, "ScrollPause", ScrollPause);
    ScrollPauseInterval = ini.ReadInteger(section, "ScrollPauseInterval", ScrollPauseInterval);
    ScrollSeperator = ReplaceAll(ini.ReadString(section, "ScrollSeperator", ScrollSeperator), "%sp", " ");
    ScrollType = ini.ReadInteger(section, "ScrollType", ScrollType);
    ScrollVerticalOffset = ini.ReadInteger(section, "ScrollVerticalOffset", ScrollVerticalOffset);
    Lines.clear();
    TOutputBase::LoadFromIni(ini, section);
    measure_.SetFont(MakeFont());
}

void TTextOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", "TTextOutput");
    std::string text = ReplaceAll(Text, "\r\n", "%b");
    ini.WriteString(section, "Text", ReplaceAll(ReplaceAll(text, " ", "%sp"), "\t", "%tab"));
    ini.WriteString(section, "Color", ColorText(Color));
    ini.WriteInteger(section, "Align", Align);
    ini.WriteInteger(section, "AlignVertical", AlignVertical);
    ini.WriteString(section, "FontName", FontName);
    ini.WriteInteger(section, "FontSize", FontSize);
    std::string style;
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
    if (IsNumericText(value, &number)) {
        const char dec = DecimalSeparator();
        shown = FormatFixed(number, NrOfDecimals, UseSeperators, dec, Regional().ThousandSeparator);
        std::string zeros;
        for (size_t i = 0; i + 1 < value.size() && value[i] == '0' && value[i + 1] != dec; ++i)
            zeros += '0';
        size_t point = value.find(dec);
        const size_t k = Utf8Length(point == std::string::npos ? value : value.substr(0, point));
        if (MinDigitsBeforeDP > 0 && size_t(MinDigitsBeforeDP) > k)
            zeros += std::string(size_t(MinDigitsBeforeDP) - k, '0');
        shown = zeros + shown;
    }
    return ReplaceAll(textTemplate, "%v", shown);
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
    font.Color = clWhite32;
    font.Quality = !Antialiased ? fqNonAntialiased : (ForceAntialiased ? fqClearType : fqDefault);
    return font;
}

int TTextOutput::Extent(const std::string& s) const {
    return measure_.TabbedTextExtent(s, TabSize).cx;
}

std::vector<std::string> TTextOutput::LayoutLines(const std::string& formatted,
                                                  int* countForScroll) {
    std::vector<std::string> lines = SplitLines(ReplaceAll(formatted, "%b", "\r\n"));
    for (auto& l : lines) l = ReplaceAll(l, "%tab", "\t");
    int r = std::min<int>(int(lines.size()), 31);
    if (WordWrap) {
        const int width = Width();
        for (size_t i = 0; i < lines.size() && lines.size() < size_t(kMaxLines); ++i) {
            if (Extent(lines[i]) <= width) continue;
            std::vector<std::string> words = SplitWords(lines[i]);
            std::string taken;
            size_t next = 0;
            while (next < words.size() && Extent(taken + words[next]) <= width) taken += words[next++];
            if (next == 0) {
                // Not even the first word fits: cut the first non-empty word.
                size_t w = 0;
                while (w < words.size() && words[w].empty()) ++w;
                std::string cut;
                std::vector<std::string> chars = Utf8Chars(w < words.size() ? words[w] : "");
                size_t c = 0;
                while (c < chars.size() && Extent(cut + chars[c]) <= width) cut += chars[c++];
                taken = cut;
                next = w + 1;
                if (c > 0 && c < chars.size()) {
                    std::string rest;
                    for (size_t k = c; k < chars.size(); ++k) rest += chars[k];
                    words.insert(words.begin() + long(next), rest);
                }
            }
            lines[i] = taken;
            if (next < words.size()) {
                std::string remaining;
                for (size_t k = next; k < words.size(); ++k) remaining += words[k];
                if (!remaining.empty() && remaining[0] == ' ') remaining.erase(0, 1);
                lines.insert(lines.begin() + long(i) + 1, remaining);
            }
        }
        r += int(lines.size());
    }
    if (countForScroll) *countForScroll = r;
    return lines;
}

std::string TTextOutput::Truncate(const std::string& line) const {
    const std::vector<std::string> chars = Utf8Chars(line);
    const size_t n = chars.size();
    const int width = Width();
    const int dot = Extent(".");
    if (Align == 0 || AlwaysTruncateRight || (Align != 1 && Align != 2)) {
        std::string taken;
        for (size_t i = 0; i + 1 < n && Extent(taken + kEllipsis) + dot <= width; ++i) taken += chars[i];
        return taken + kEllipsis;
    }
    if (Align == 2) {
        std::string taken;
        for (size_t i = 0; i + 1 < n && Extent(std::string(kEllipsis) + taken) + dot <= width; ++i)
            taken = chars[n - 1 - i] + taken;
        return kEllipsis + taken;
    }
    // Centre: grow a middle part outwards, one character each side a step.
    size_t lo = n / 2, hi = n / 2;  // part = chars[lo, hi)
    if (n % 2 == 1) ++hi;
    std::string part;
    for (size_t k = lo; k < hi; ++k) part += chars[k];
    for (size_t step = 0; step + 1 < n; ++step) {
        if (Extent(kEllipsis + part + kEllipsis) + 2 * dot > width) break;
        if (lo == 0 && hi >= n) break;
        if (lo > 0) --lo;
        if (hi < n) ++hi;
        part.clear();
        for (size_t k = lo; k < hi; ++k) part += chars[k];
    }
    return kEllipsis + part + kEllipsis;
}

void TTextOutput::GlyphPass(TBitmap32& bitmap, TColor32 color, int x1, int x2) const {
    const TColor32 rgb = color & 0x00FFFFFF;
    for (int y = 0; y < bitmap.Height(); ++y) {
        TColor32* p = bitmap.ScanLine(y);
        for (int x = x1; x < x2; ++x)
            if (p[x] != 0) p[x] = (p[x] & 0xFF) << 24 | rgb;
    }
}

void TTextOutput::GlyphPass(TBitmap32& bitmap, TColor32 color) const {
    GlyphPass(bitmap, color, 0, bitmap.Width());
}

void TTextOutput::DrawLine(const std::string& line, int x, int y, int offset, bool scrolling,
                           TColor32 color) {
    if (Surface->Empty() || Height() <= 0 || Rect.Top - 5 > y) return;
    const TSize32 ext = measure_.TabbedTextExtent(line, TabSize);
    const int w = ext.cx + 1;
    const int h = std::clamp(int(std::trunc(Rect.Bottom - y)), 0, ext.cy);
    const int width = Width();
    if (width <= 0 || h <= 0) return;
    scratch_.SetSize(width, h);
    scratch_.Clear(0);
    scratch_.SetFont(measure_.Font);
    // A scrolling line is drawn left-aligned whatever Align says.
    int x0 = 1;
    if (!scrolling && Align == 1) x0 = int(std::trunc((width - w) / 2.0 + 1));
    else if (!scrolling && Align == 2) x0 = width - w;
    // Tab stops count from the surface's left edge, not from where the text starts.
    scratch_.TabbedTextOut(offset + x0, 0, line, TabSize, 0);
    // Only the columns the text can reach hold anything; the rest is transparent and would
    // merge to what is there already. The margin covers slanted overhangs.
    const int margin = ext.cy;
    const int x1 = std::clamp(offset + x0 - margin, 0, width);
    const int x2 = std::clamp(offset + x0 + w + margin, 0, width);
    if (x1 >= x2) return;
    GlyphPass(scratch_, color, x1, x2);
    scratch_.DrawMode = dmBlend;
    scratch_.CombineMode = cmMerge;
    scratch_.MasterAlpha = AlphaComponent(color);
    scratch_.DrawTo(*Surface, TRect{x + x1, y, x + x2, y + h}, TRect{x1, 0, x2, h});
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
    if (!TicksElapsed(now, s.LastStep, uint32_t(std::max(ScrollInterval, 0)))) return;
    if (ScrollPause && s.PausePending) {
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
        k = int(uint32_t(now - s.LastStep) / uint32_t(ScrollInterval));
        s.LastStep += uint32_t(k) * uint32_t(ScrollInterval);
    }
    auto beginPause = [&] {
        s.PausePending = true;
        s.PauseTick = now;
    };
    const int width = Width();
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
        const int W = Extent(line + ScrollSeperator);
        s.Offset += k;
        if (s.Offset >= 0) {
            s.Offset -= W;
            beginPause();
        }
    } else {
        const int W = Extent(line + ScrollSeperator);
        s.Offset -= k;
        if (s.Offset < 1 - W) {
            s.Offset = 0;
            beginPause();
        }
    }
}

void TTextOutput::Paint() {
    TOutputBase::Paint();
    const std::string value = GetValue();
    int r = 0;
    const std::vector<std::string> lines = LayoutLines(FormatText(Text, value), &r);

    TColor32 textColor = Color, shadowColor = TextShadowColor;
    // The alerts were checked once for this value by the pipeline; checking again would
    // move the change conditions on and undo their firing.
    if (AlertActive || AlertTextInForce) {
        textColor = CurAlertColor;
        shadowColor = CurAlertColor2;
    }
    const int h = measure_.TextHeight("|") + LineSpacing;
    const uint32_t now = GetTickCount();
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
    const bool vertical = Scroll && ScrollType == 1;
    const float top = Rect.Top, bottom = Rect.Bottom;
    if (vertical && TicksElapsed(now, VerticalTick, uint32_t(std::max(ScrollInterval, 0)))) {
        if (ScrollDirection == 3) {
            VerticalOffset -= ScrollVerticalOffset;
            if (n * h + VerticalOffset < 0) VerticalOffset = int(std::trunc(bottom)) - int(std::trunc(top));
        } else {
            VerticalOffset += ScrollVerticalOffset;
            if (VerticalOffset > (bottom - top) + 5) VerticalOffset = -(n + 2) * h;
        }
        VerticalTick = now;
    }
    const bool verticalInForce = vertical && Height() < h * r;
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
        int y;
        if (AlignVertical == 1) {
            int c, f;
            if (n % 2 == 1) {
                c = n / 2;
                f = int(std::trunc((top + bottom - h) / 2));
            } else {
                c = n / 2;
                f = int(std::trunc((top + bottom) / 2));
            }
            y = int(std::trunc((i - c) * h + f + LineSpacing / 2.0));
        } else if (AlignVertical == 2) {
            y = int(std::trunc(bottom)) + LineSpacing - (n - i) * h;
        } else {
            y = int(std::trunc(top)) + i * h;
        }

        if (verticalInForce) {
            const int w = Extent(line) + 1;
            int x0 = 1;
            if (Align == 1) x0 = int(std::trunc((Width() - w) / 2.0 + 1));
            else if (Align == 2) x0 = Width() - w;
            const int ly = i * h + VerticalOffset;
            if (TextShadow) shadowLayer.TabbedTextOut(x0, ly + TextShadowYOffset, line, TabSize, 0);
            Log("Text is: " + line, "Paint", "TextOutputUnit");
            textLayer.TabbedTextOut(x0, ly, line, TabSize, 0);
            Log("Text is: " + line, "VerticalRender", "TextOutputUnit");
            continue;
        }
        if (Scroll && ScrollType == 0 && Extent(line) > Width()) {
            std::string shown = line;
            if (ScrollDirection != 2) {
                const std::string unit = line + ScrollSeperator;
                shown = unit + unit;
                while (Extent(shown) <= Width() && shown.size() < 100000) shown += unit;
            }
            LineState& s = Lines[size_t(i)];
            if (TextShadow)
                DrawLine(shown, left + TextShadowXOffset, y + TextShadowYOffset, s.Offset, true,
                         shadowColor);
            DrawLine(shown, left, y, s.Offset, true, textColor);
            ScrollStep(s, line, now);
            continue;
        }
        const std::string shown =
            (TruncateText && Extent(line) > Width()) ? Truncate(line) : line;
        if (TextShadow)
            DrawLine(shown, left + TextShadowXOffset, y + TextShadowYOffset, 0, false, shadowColor);
        DrawLine(shown, left, y, 0, false, textColor);
    }

    if (verticalInForce) {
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
    return "<DISPLAY>\r\n" + TOutputBase::GetXmlDescription(index) + "<TEXT ALIGN=\"" +
           h[std::clamp(Align, 0, 2)] + "\" VALIGN=\"" + v[std::clamp(AlignVertical, 0, 2)] +
           "\">\r\n<FORMATTEXT>" + Text + "</FORMATTEXT>\r\n<COLOR>" + ColorText(Color) +
           "</COLOR>\r\n</TEXT>\r\n</DISPLAY>\r\n";
}

}  // namespace vantorel
