#pragma once
// Steps a fade level up while the cursor is over the meter and down when it leaves,
// repainting the meter at every step. The level is not drawn: no output reads it.
#include "inputs/InputBase.h"

namespace vantorel {

class TMouseOverInput : public TInputBase {
public:
    const char* ClassName() const override { return "TMouseOverInput"; }
    // FadeTime only: no Type and no State.
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    // FadeTime only: a mouse-over input is always enabled.
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TInputBase> Clone() const override;
    std::string_view ActionsProvided() override { return "5010|5011|"; }
    int PerformAction(int eventId, int x, int y, const std::string& text) override;
    std::string GetDisplayName() const override { return {}; }

    // The sleep between two of the 51 steps: FadeTime / 51, rounded.
    int StepDelay() const;

    int FadeTime = 1000;
    int FadeLevel = 0; // 0..255 in steps of 5
    int FadeState = 0; // the hover event the fade follows, 0 before the first
};

} // namespace vantorel
