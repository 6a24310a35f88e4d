#pragma once
// Starting the desktop client: which host shows it (Wayland or X11), then Qt's event loop
// until the window closes.
#include <optional>
#include <string>

#include "client/InstanceStart.h"

namespace vantorel {

enum class DesktopPlatform { Auto, Wayland, X11 };

// "wayland" or "x11"; nothing for another word.
std::optional<DesktopPlatform> ParseDesktopPlatform(const std::string& word);
// The host to run: the one asked for, else Wayland when a compositor answers, else X11.
DesktopPlatform ChooseDesktopPlatform(DesktopPlatform requested, bool compositorAnswers);

// Runs the desktop client of the instance `start` decided on until its window closes; returns
// the exit status.
int RunDesktopClient(int argc, char** argv, InstanceStart::Outcome& start,
                     DesktopPlatform platform = DesktopPlatform::Auto);

} // namespace vantorel
