/*
 * Reads, writes and copies one alert rule's settings, and tests the rule against a meter's value
 * text. Evaluate is the entry point. It returns at once unless the owning output allows alerts,
 * and may trim the value. It then asks Condition whether the rule holds. On a hit it plays a sound
 * and runs a command, each guarded by a latch that clears again as soon as the condition stops
 * holding. Condition compares numbers when the value parses and either AlertValue parses or the
 * mode is a change mode (6 to 8); otherwise it compares trimmed text. The change modes keep the
 * last seen value in PrevNumber or PrevText between calls.
 */
#include "outputs/MeterAlert.h"

#include "model/NumericText.h"
#include "outputs/ColorText.h"
#include "outputs/OutputBase.h"
#include "platform/Shell.h"
#include "platform/SoundPlayer.h"
#include "support/Text.h"

namespace vantorel {

// Output may be null, and Evaluate then never fires.
TMeterAlert::TMeterAlert(std::string name, TOutputBase* output)
    : AlertName(std::move(name)), Output(output) {}

// Missing keys keep the current field values, with these exceptions: AlertName, AlertImageAlpha
// and StripValue fall back to fixed defaults, and each occurrence starts from 0.
void TMeterAlert::LoadFromIni(const TCustomIniFile& ini, const std::string& section) {
    AlertName = ini.ReadString(section, "AlertName", "Alert");
    AlertValue = ini.ReadString(section, "AlertValue", AlertValue);
    AlertColor = ReadColor(ini, section, "AlertColor", ColorText(AlertColor));
    AlertColor2 = ReadColor(ini, section, "AlertColor2", ColorText(AlertColor2));
    // The %sp and %tab placeholders in the stored text become a space and a tab, matching what
    // SaveToIni writes for those characters.
    AlertText = ReplaceAll(ReplaceAll(ini.ReadString(section, "AlertText", AlertText), "%sp", " "),
                           "%tab", "\t");
    AlertWhen = ini.ReadInteger(section, "AlertWhen", AlertWhen);
    AlertImage = ini.ReadString(section, "AlertImage", AlertImage);
    AlertImageAlpha = ini.ReadInteger(section, "AlertImageAlpha", 255);
    PlaySound = ini.ReadBool(section, "PlaySound", PlaySound);
    // File and occurrence are read only when sound is enabled, so a disabled sound keeps whatever
    // file and occurrence the object already had.
    if (PlaySound) {
        SoundFile = ini.ReadString(section, "SoundFile", SoundFile);
        SoundAlertOccurence = uint8_t(ini.ReadInteger(section, "SoundAlertOccurence", 0));
        // The shared key AlertOccurence overrides SoundAlertOccurence when present:
        // SoundAlertOccurence=0 with AlertOccurence=1 yields 1. The int is narrowed to uint8_t, so
        // 257 becomes 1.
        SoundAlertOccurence = uint8_t(ini.ReadInteger(section, "AlertOccurence", SoundAlertOccurence));
    }
    PerformCommand = ini.ReadBool(section, "PerformCommand", PerformCommand);
    if (PerformCommand) {
        Command = ini.ReadString(section, "Command", Command);
        CommandAlertOccurence = uint8_t(ini.ReadInteger(section, "CommandAlertOccurence", 0));
        // Same override as for sound: AlertOccurence, when present, wins over
        // CommandAlertOccurence.
        CommandAlertOccurence =
            uint8_t(ini.ReadInteger(section, "AlertOccurence", CommandAlertOccurence));
    }
    StripValue = ini.ReadBool(section, "StripValue", false);
}

// Occurrences, image and text are written whatever the flags are. PlaySound/SoundFile and
// PerformCommand/Command are written only when enabled, and nothing is written for them otherwise.
void TMeterAlert::SaveToIni(TCustomIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "AlertName", AlertName);
    ini.WriteString(section, "AlertValue", AlertValue);
    ini.WriteString(section, "AlertColor", ColorText(AlertColor));
    ini.WriteString(section, "AlertColor2", ColorText(AlertColor2));
    // CR-LF pairs become %b, and spaces and tabs become %sp and %tab, so the text stays on one ini
    // line with its whitespace.
    std::string text = ReplaceAll(AlertText, "\r\n", "%b");
    text = ReplaceAll(ReplaceAll(text, " ", "%sp"), "\t", "%tab");
    ini.WriteString(section, "AlertText", text);
    ini.WriteInteger(section, "AlertWhen", AlertWhen);
    ini.WriteInteger(section, "SoundAlertOccurence", SoundAlertOccurence);
    ini.WriteInteger(section, "CommandAlertOccurence", CommandAlertOccurence);
    ini.WriteString(section, "AlertImage", AlertImage);
    ini.WriteInteger(section, "AlertImageAlpha", AlertImageAlpha);
    if (PlaySound) {
        ini.WriteBool(section, "PlaySound", true);
        ini.WriteString(section, "SoundFile", SoundFile);
    }
    if (PerformCommand) {
        ini.WriteBool(section, "PerformCommand", true);
        ini.WriteString(section, "Command", Command);
    }
    ini.WriteBool(section, "StripValue", StripValue);
}

// Copies settings only; the target's Output, latches and previous values stay as they were.
void TMeterAlert::CopySettingsTo(TMeterAlert& o) const {
    o.AlertName = AlertName;
    o.AlertValue = AlertValue;
    o.AlertColor = AlertColor;
    o.AlertColor2 = AlertColor2;
    o.AlertWhen = AlertWhen;
    o.PlaySound = PlaySound;
    o.SoundFile = SoundFile;
    o.PerformCommand = PerformCommand;
    o.Command = Command;
    o.AlertText = AlertText;
    o.AlertImage = AlertImage;
    o.AlertImageAlpha = AlertImageAlpha;
    o.SoundAlertOccurence = SoundAlertOccurence;
    o.CommandAlertOccurence = CommandAlertOccurence;
    o.StripValue = StripValue;
}

// The change modes update the stored previous value even when the result is false, so every extra
// call moves their baseline.
bool TMeterAlert::Condition(const std::string& value) {
    long double v = 0, a = 0;
    const bool valueNumeric = IsNumericText(value, &v);
    // Example: value "12" with AlertValue "abc" and AlertWhen 0 falls through to the text
    // comparison below, where "12" > "abc" is false.
    if (valueNumeric && (IsNumericText(AlertValue, &a) || (AlertWhen >= 6 && AlertWhen <= 8))) {
        switch (AlertWhen) {
        case 0: return v > a;
        case 1: return v < a;
        case 2: return v == a;
        // Modes 3 and 4 look for the trimmed AlertValue inside the untrimmed value text, not for a
        // number.
        case 3: return value.find(Trim(AlertValue)) != std::string::npos;
        case 4: return value.find(Trim(AlertValue)) == std::string::npos;
        case 5: return v != a;
        case 6: case 7: case 8: {
            // -1 stands for "no previous value", also when a real value was -1.
            const long double prev = PrevNumber;
            PrevNumber = v;
            if (prev == -1) return false;
            if (AlertWhen == 6) return v != prev;
            return AlertWhen == 7 ? v > prev : v < prev;
        }
        default: return false;
        }
    }
    // Reached when the value is not numeric, or when AlertValue is not numeric in modes 0 to 5.
    // Comparisons are byte-wise lexicographic, so "9" > "10" holds.
    const std::string t = Trim(value), alert = Trim(AlertValue);
    switch (AlertWhen) {
    case 0: return t > alert;
    case 1: return t < alert;
    case 2: return t == alert;
    // An empty AlertValue never fires the contains or not-contains modes on this path.
    case 3: return !alert.empty() && t.find(alert) != std::string::npos;
    case 4: return !alert.empty() && t.find(alert) == std::string::npos;
    case 5: return t != alert;
    case 6: case 7: case 8: {
        // PrevText starts empty, so the first text seen fires modes 6 and 7 unless that text is
        // empty, and never fires mode 8. PrevText and PrevNumber are kept apart, so each path
        // compares against its own last value.
        const std::string prev = PrevText;
        PrevText = t;
        if (AlertWhen == 6) return t != prev;
        return AlertWhen == 7 ? t > prev : t < prev;
    }
    default: return false;
    }
}

bool TMeterAlert::Evaluate(const std::string& rawValue) {
    // The placeholder text [Not Yet Executed] is never tested and leaves the latches as they are.
    if (!Output || !Output->AllowAlertValue || rawValue == "[Not Yet Executed]") return false;
    const std::string value = StripValue ? Trim(rawValue) : rawValue;
    const bool fires = Condition(value);
    // Occurrence 0 acts once per run of firing values, and occurrence 1 acts again each time the
    // firing value changes. With a threshold of 4, the values 5, 5, 6 play once with 0 and twice
    // with 1. Any other occurrence never plays.
    if (fires) {
        if (PlaySound && ((SoundAlertOccurence == 1 && value != LastSoundValue) ||
                          (SoundAlertOccurence == 0 && !SoundPlayed))) {
            SoundPlayed = true;
            LastSoundValue = value;
            // %v in the sound file name is replaced by the value.
            SystemSoundPlayer().PlayAsync(ReplaceAll(SoundFile, "%v", value));
        }
        if (PerformCommand && ((CommandAlertOccurence == 1 && value != LastCommandValue) ||
                               (CommandAlertOccurence == 0 && !CommandRun))) {
            CommandRun = true;
            LastCommandValue = value;
            const std::string command = ReplaceAll(Command, "%v", value);
            // %v in the command is replaced by the value. An Open result of 32 or less is taken as
            // failure, and the same text is then run as a command line.
            if (SystemShell().Open(command, "", "") <= 32) SystemShell().RunCommandLine(command, "");
        }
    } else {
        // A non-firing value re-arms both latches and records itself as the last value. So with
        // occurrence 1, the sequence 5, 3, 5 acts on both 5s.
        SoundPlayed = false;
        CommandRun = false;
        LastSoundValue = value;
        LastCommandValue = value;
    }
    return fires;
}

}  // namespace vantorel
