#pragma once
// Shows a tooltip while the cursor is over the meter. The text may hold the meter's value
// ("%v", formatted with fixed decimals), line breaks ("%b"), tabs ("%tab") and the place a
// "tt" action segment's text goes ("%vl").
#include "inputs/InputBase.h"

namespace vantorel {

class TToolTipInput : public TInputBase {
public:
    ~TToolTipInput() override;
    const char* ClassName() const override { return "TToolTipInput"; }
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TInputBase> Clone() const override;
    std::string_view ActionsProvided() override { return "5010|5011|"; }
    // 5010 shows the tip, 5011 hides it.
    int PerformAction(int eventId, int x, int y, const std::string& text) override;
    std::string GetDisplayName() const override;

    // A numeric text with NumberOfDecimals decimals, at least MinDigitsBefore digits before
    // the decimal separator and its leading zeros kept; other texts unchanged.
    std::string FormatTipNumber(const std::string& text) const;
    // The text the tip shows now: CurrentText with the tokens replaced, at most 1002
    // characters.
    std::string PrepareText() const;
    bool TipShown() const { return tipShown_; }

    bool allowToolTip = false;
    std::string CurrentText;
    std::string DefaultText; // key ToolTip
    int ToolTipType = 1;     // 0 balloon, else a plain rectangle
    int ToolTipLineLength = 200;
    int ToolTipDelay = 500;
    int ToolTipVisible = 2000;
    int NumberOfDecimals = 0;
    int MinDigitsBefore = 0;
    bool UseSeparators = false;

private:
    void Show(int x, int y);
    void Hide();
    bool tipShown_ = false;
};

} // namespace vantorel
