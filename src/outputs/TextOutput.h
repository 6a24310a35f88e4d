#pragma once
// The meter's value inside a text template: lines, alignment, shadow, word wrap, truncation
// and horizontal or vertical scrolling.
#include <string>
#include <vector>

#include "model/SourceBase.h"
#include "graphics/TextRenderer.h"
#include "outputs/OutputBase.h"

namespace vantorel {

// The most text one text output lays out and draws; the template, the value and the shown
// text are each cut there (at a character boundary).
constexpr size_t kMaxTextBytes = size_t(1) << 20;

class TTextOutput : public TOutputBase, public TTextOutputContract {
public:
    explicit TTextOutput(TBitmap32& surface);

    const char* ClassName() const override { return "TTextOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void Paint() override;
    bool DrawingKey(std::string& key) override;
    std::string GetXmlDescription(int index) override;
    void SetFormatText(const std::string& text) override { Text = text; }

    // The template with "%v" replaced by the formatted value.
    std::string FormatText(const std::string& textTemplate, const std::string& value);
    // The lines Paint would draw for `text` (line breaks, tabs and word wrap applied). Kept
    // while the text, width, font and tab size stay the same.
    const std::vector<std::string>& LayoutLines(const std::string& text,
                                                int* countForScroll = nullptr);
    // How many times a layout was worked out rather than reused (for tests).
    int LayoutsMade() const { return layoutsMade_; }
    // How many times a line was drawn into its image rather than the image reused (for tests).
    int LineImagesMade() const { return lineImagesMade_; }

    std::string Text = "Text Load Error";
    TColor32 Color = 0xFFFFFFFF;
    int Align = 0;
    int AlignVertical = 0;
    std::string FontName = "Tahoma";
    int FontSize = 12;
    unsigned FontStyle = 0;
    int FontCharset = 1;
    int LineSpacing = 0;
    int NrOfDecimals = 0;
    int TabSize = 8;
    bool WordWrap = false;
    bool Antialiased = true;
    bool ForceAntialiased = false;
    bool UseSeperators = true;
    int ScrollDirection = 0;
    bool TruncateText = false;
    bool AlwaysTruncateRight = false;
    int MinDigitsBeforeDP = 0;
    bool TextShadow = false;
    int TextShadowXOffset = 1;
    int TextShadowYOffset = 1;
    TColor32 TextShadowColor = 0xFFFFFFFF;
    bool Scroll = false;
    int ScrollInterval = 1000;
    bool ScrollPause = false;
    int ScrollPauseInterval = 1000;
    std::string ScrollSeperator = " | ";
    int ScrollType = 0;
    int ScrollVerticalOffset = 1;

    // Scroll state, one entry a line.
    struct LineState {
        int Offset = 0;
        uint32_t LastStep = 0;
        uint32_t PauseTick = 0;
        bool Bounce = false;
        bool PausePending = false;
    };
    std::vector<LineState> Lines;
    int VerticalOffset = 0;
    uint32_t VerticalTick = 0;

    // For tests: the font a paint uses and the truncation of one line.
    TFontSpec MakeFontForTest() const { return MakeFont(); }
    std::string TruncateForTest(const std::string& line) const { return Truncate(line); }

protected:
    bool FormattedText(const std::string& value, std::string& text) override;

private:
    TFontSpec MakeFont() const;
    int Extent(const std::string& s) const;  // tabbed width in the output's font
    std::string Truncate(const std::string& line) const;
    // `slot` names the line and whether it is the shadow, for the line image kept for it.
    void DrawLine(size_t slot, const std::string& line, int x, int y, int offset, bool scrolling,
                  TColor32 color);
    void GlyphPass(TBitmap32& bitmap, TColor32 color) const;
    void ScrollStep(LineState& state, const std::string& line, uint32_t now);
    void ResizeLineState(size_t count, uint32_t now);

    void PaintText();
    std::vector<std::string> WrapLine(const std::string& line, int width, size_t room) const;

    struct Layout {
        std::string Text;
        int Width = 0;
        int TabSize = 0;
        bool WordWrap = false;
        TFontSpec Font;
        bool Valid = false;
        std::vector<std::string> Lines;
        int CountForScroll = 0;
    };
    Layout layout_;
    int layoutsMade_ = 0;
    bool reportedNoMemory_ = false;

    // A line's coverage, kept while what it was drawn from stays the same: the
    // columns it can reach, all rows of the font's cell.
    struct LineImage {
        bool Valid = false;
        std::string Line;
        int Pen = 0;  // where the text starts, in the output's columns
        int Width = 0;
        int TabSize = 0;
        TColor32 Color = 0;
        TFontSpec Font;
        int X1 = 0, X2 = 0;  // the image's columns in the output
        TCoverageMask Mask;
    };
    static constexpr size_t kMaxLineImages = 64;
    std::vector<LineImage> lineImages_;  // one per slot, up to kMaxLineImages
    LineImage spareImage_;               // slots past those
    int lineImagesMade_ = 0;
    TBitmap32 measure_;  // carries the font for measuring
};

}  // namespace vantorel
