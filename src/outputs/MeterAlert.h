#pragma once
// One alert rule of an output: fires when the value meets its condition, and then may
// change colours, images and text, play a sound and run a command.
#include <string>

#include "graphics/Color32.h"
#include "support/IniFile.h"

namespace vantorel {

class TOutputBase;

class TMeterAlert {
public:
    TMeterAlert(std::string name, TOutputBase* output);

    void LoadFromIni(const TCustomIniFile& ini, const std::string& section);
    void SaveToIni(TCustomIniFile& ini, const std::string& section) const;
    void CopySettingsTo(TMeterAlert& other) const;
    // Evaluates the condition for `value`, runs the actions it calls for, and says whether the
    // alert fires.
    bool Evaluate(const std::string& value);

    std::string AlertName;
    std::string AlertValue;
    TColor32 AlertColor = 0xFF0000FF;
    TColor32 AlertColor2 = 0xFFFF0000;
    int AlertWhen = 0;
    bool PlaySound = false;
    std::string SoundFile;
    bool PerformCommand = false;
    std::string Command;
    std::string AlertText;
    std::string AlertImage;
    int AlertImageAlpha = 255;
    uint8_t SoundAlertOccurence = 0;
    uint8_t CommandAlertOccurence = 0;
    bool StripValue = false;
    TOutputBase* Output;

    // Latches and the previous values.
    bool SoundPlayed = false;
    std::string LastSoundValue;
    bool CommandRun = false;
    std::string LastCommandValue;
    long double PrevNumber = -1;
    std::string PrevText;

private:
    bool Condition(const std::string& value);
};

}  // namespace vantorel
