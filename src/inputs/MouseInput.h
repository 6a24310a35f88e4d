#pragma once
// Makes a meter act like a link: opens a file, folder, URL or launcher, or runs a command
// line, with the meter's value ("%v") or a dropped file ("%fn") put into the text.
#include "inputs/InputBase.h"

namespace vantorel {

class TMouseInput : public TInputBase {
public:
    const char* ClassName() const override { return "TMouseInput"; }
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TInputBase> Clone() const override;
    std::string_view ActionsProvided() override;
    // Runs the action for every event it is registered under. Waits for a program the shell
    // started while the client keeps handling its events (see SetInputWaitPump). Throws
    // ShortcutError for a launcher that cannot be resolved and std::runtime_error for a
    // target folder that cannot be entered.
    int PerformAction(int eventId, int x, int y, const std::string& text) override;
    std::string GetDisplayName() const override;

    // The folder an action starts in when WorkOutDir is set and WorkingDir is empty: the
    // folder of `target` as an absolute path, "" for a network path. Throws
    // std::runtime_error when that folder cannot be entered.
    static std::string TargetFolder(const std::string& target);

    bool ActionAllowed = false;
    std::string MouseAction;
    bool WorkOutDir = false;
    std::string WorkingDir;
};

} // namespace vantorel
