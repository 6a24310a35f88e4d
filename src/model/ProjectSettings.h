#pragma once
// The [Project] section of a config: window and client options, one set per config.
#include <array>
#include <string>

#include "support/IniFile.h"

namespace vantorel {

struct ProjectSettings {
    static constexpr int kHotKeyCount = 20;
    // In the order the client registers them.
    static const std::array<const char*, kHotKeyCount> HotKeyNames;

    std::string ProjectName = "Vantorel Config";
    int Width = 0;
    int Height = 0;
    int OffsetX = 0;
    int OffsetY = 0;
    int Interval = 1200;
    int FadeTime = 1000;
    int FadeType = 1;
    bool ChangeCursorOverLink = false;
    int DoubleClickWait = 50;
    bool ShowTrayIcon = true;
    std::string TrayIcon;
    std::string TrayHideIcon;
    bool LoadMBMStarter = false;
    int CPUAffinity = 2;
    std::array<std::string, kHotKeyCount> HotKeys;  // texts, "None" when absent
    // "ADDR:PORT" where the client answers remote meter requests; empty for none.
    std::string ServeMeters;

    static ProjectSettings Read(const TCustomIniFile& ini);
};

}  // namespace vantorel
