#include "inputs/MouseOverInput.h"

#include <algorithm>
#include <cmath>

#include "inputs/InputHooks.h"
#include "model/VanObject.h"

namespace vantorel {

namespace {

// A fade holds the client (timers, input and commands wait for it), so a damaged FadeTime
// must not stop it for hours: 5 s, as for the window's fade.
constexpr int kMaxFadeTime = 5000;

} // namespace

void TMouseOverInput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteInteger(section, "FadeTime", FadeTime);
}

void TMouseOverInput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    FadeTime = ini.ReadInteger(section, "FadeTime", FadeTime);
}

std::unique_ptr<TInputBase> TMouseOverInput::Clone() const {
    auto copy = std::make_unique<TMouseOverInput>();
    copy->FadeTime = FadeTime;
    CopyBaseTo(*copy);
    return copy;
}

int TMouseOverInput::StepDelay() const {
    const int fadeTime = std::clamp(FadeTime, 0, kMaxFadeTime);
    return int(std::nearbyint(fadeTime / 51.0));
}

int TMouseOverInput::PerformAction(int eventId, int x, int y, const std::string& text) {
    const int delay = StepDelay();
    auto step = [&](int by) {
        FadeLevel += by;
        if (Meter && Meter->Output) Meter->Output->Paint();
        InputSleep(delay);
    };
    if (eventId == 5010) {
        FadeState = 5010;
        while (FadeState == 5010 && FadeLevel < 255) step(5);
    } else if (eventId == 5011) {
        FadeState = 5011;
        while (FadeState == 5011 && FadeLevel > 0) step(-5);
    }
    return 0;
}

} // namespace vantorel
