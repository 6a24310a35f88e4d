/*
 * Reads [Project] into a fresh ProjectSettings. Each key except the hot keys falls back to the
 * struct's own member default when the config lacks it.
 */
#include "model/ProjectSettings.h"

#include "support/Text.h"

namespace vantorel {

// These names pair with HotKeys by index: the Nth name here is read into HotKeys[N]. There are
// twenty names, one for each of kHotKeyCount.
const std::array<const char*, ProjectSettings::kHotKeyCount> ProjectSettings::HotKeyNames = {
    "ReloadKey",   "PauseKey",    "ToggleTrayIconKey", "EditConfigKey",  "ToggleVisibilityKey",
    "OnTopKey",    "OnTopAbsKey", "NormalWindowKey",   "PinKey",         "PinCompatibleKey",
    "AppBarTop",   "AppBarRight", "AppBarBottom",      "AppBarLeft",     "LockedKey",
    "DesignedKey", "ClickThruKey", "SnapKey",          "ExitKey",        "SnapClientKey"};

ProjectSettings ProjectSettings::Read(const TCustomIniFile& ini) {
    const std::string s = "Project";
    ProjectSettings p;
    p.ProjectName = ini.ReadString(s, "ProjectName", p.ProjectName);
    p.LoadMBMStarter = ini.ReadBool(s, "LoadMBMStarter", p.LoadMBMStarter);
    p.CPUAffinity = ini.ReadInteger(s, "CPUAffinity", p.CPUAffinity);
    // A missing hot key reads as the text "None", not as the member's empty default.
    for (int i = 0; i < kHotKeyCount; ++i) p.HotKeys[i] = ini.ReadString(s, HotKeyNames[i], "None");
    p.DoubleClickWait = ini.ReadInteger(s, "DoubleClickWait", p.DoubleClickWait);
    p.ShowTrayIcon = ini.ReadBool(s, "ShowTrayIcon", p.ShowTrayIcon);
    p.TrayIcon = ini.ReadString(s, "TrayIcon", p.TrayIcon);
    p.TrayHideIcon = ini.ReadString(s, "TrayHideIcon", p.TrayHideIcon);
    p.ChangeCursorOverLink = ini.ReadBool(s, "ChangeCursorOverLink", p.ChangeCursorOverLink);
    // Width and Height default to 0, and meter assembly sizes the frame from them.
    p.Width = ini.ReadInteger(s, "Width", p.Width);
    p.Height = ini.ReadInteger(s, "Height", p.Height);
    p.OffsetX = ini.ReadInteger(s, "OffsetX", p.OffsetX);
    p.OffsetY = ini.ReadInteger(s, "OffsetY", p.OffsetY);
    p.Interval = ini.ReadInteger(s, "Interval", p.Interval);
    p.FadeTime = ini.ReadInteger(s, "FadeTime", p.FadeTime);
    p.FadeType = ini.ReadInteger(s, "FadeType", p.FadeType);
    // Trimmed, so a value made only of blanks reads as empty, which means no server. The other
    // strings are kept exactly as read.
    p.ServeMeters = Trim(ini.ReadString(s, "ServeMeters", p.ServeMeters));
    return p;
}

}  // namespace vantorel
