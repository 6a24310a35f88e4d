/*
 * Carries out a meter's link action. PerformAction resolves a launcher, puts in the meter's value
 * and the first dropped file, and works out a starting folder. It then opens the target, or runs
 * it as a command line. TargetFolder derives that folder from the target's path and the current
 * folder. The four action fields are saved and loaded under their own keys before the base State.
 */
#include "inputs/MouseInput.h"

#include <climits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "inputs/InputHooks.h"
#include "inputs/ResolveShortcut.h"
#include "model/VanObject.h"
#include "platform/ProcessWait.h"
#include "platform/Shell.h"
#include "support/Language.h"
#include "support/Text.h"

namespace vantorel {

namespace {

std::string CurrentFolder() {
    char buf[PATH_MAX];
    // Gives "/" when the current folder cannot be read.
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// A folder counts only when it can also be entered (execute permission).
bool IsFolder(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

bool IsFile(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

void TMouseInput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteBool(section, "ActionAllowed", ActionAllowed);
    ini.WriteString(section, "MouseAction", MouseAction);
    ini.WriteBool(section, "WorkOutDir", WorkOutDir);
    ini.WriteString(section, "WorkingDir", WorkingDir);
    TInputBase::SaveToIni(ini, section);
}

void TMouseInput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    ActionAllowed = ini.ReadBool(section, "ActionAllowed", ActionAllowed);
    MouseAction = ini.ReadString(section, "MouseAction", MouseAction);
    WorkOutDir = ini.ReadBool(section, "WorkOutDir", WorkOutDir);
    WorkingDir = ini.ReadString(section, "WorkingDir", WorkingDir);
    TInputBase::LoadFromIni(ini, section);
}

std::unique_ptr<TInputBase> TMouseInput::Clone() const {
    auto copy = std::make_unique<TMouseInput>();
    copy->ActionAllowed = ActionAllowed;
    copy->MouseAction = MouseAction;
    copy->WorkOutDir = WorkOutDir;
    copy->WorkingDir = WorkingDir;
    CopyBaseTo(*copy);
    return copy;
}

std::string_view TMouseInput::ActionsProvided() {
    // Neither drags nor the wheel.
    return "5001|5002|5003|5020|5004|5006|5005|5010|5011|5012|5013|5030|5031|5032|5033|5034|"
           "5035|5050|";
}

std::string TMouseInput::GetDisplayName() const {
    return Translate("Meter Linkage", "MeterLinkage");
}

std::string TMouseInput::TargetFolder(const std::string& target) {
    // A network path gets no working folder.
    if (StartsText("\\\\", target) || StartsText("//", target)) return {};
    const std::string path = NativePath(target);
    const std::string cwd = CurrentFolder();
    std::string folder;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        folder = path.substr(0, slash + 1);
        // A relative folder is made absolute: "docs/a.txt" in "/work" gives "/work/docs/", trimmed
        // below to "/work/docs".
        if (folder[0] != '/') folder = cwd + "/" + folder;
    } else if (path.size() >= 2 && path[1] == ':') {
        folder = path.substr(0, 2); // a drive and nothing more
    } else {
        // A bare name: the current folder when it is a file there, else a folder in it.
        folder = cwd + "/" + path;
        // "a.txt" existing in "/work" gives "/work", while "tools" gives "/work/tools"; an empty
        // path gives the current folder.
        if (path.empty() || IsFile(folder)) folder = cwd;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!IsFolder(folder))
        throw std::runtime_error("Cannot enter the folder \"" + folder + "\" to run \"" + target +
                                 "\"");
    return folder;
}

int TMouseInput::PerformAction(int eventId, int x, int y, const std::string& text) {
    if (!ActionAllowed) return 0;
    std::string target = MouseAction;
    // The launcher is resolved from MouseAction itself, before any placeholder is replaced.
    if (IsShortcutPath(MouseAction)) target = ResolveShortcut(MouseAction);
    // The whole value pipeline runs on every action, whether or not the target uses it.
    const std::string value = Meter && Meter->Output ? Meter->Output->GetValue() : std::string();
    target = ReplaceAllText(target, "%v", value);
    // Only the first name of the drop text is used, and DropListText puts the last file dropped
    // first; an empty text gives "".
    target = ReplaceAllText(target, "%fn", text.substr(0, text.find('|')));

    std::string workDir;
    // WorkingDir wins when set; TargetFolder may throw here, before anything is started.
    if (WorkOutDir) workDir = WorkingDir.empty() ? TargetFolder(target) : WorkingDir;
    if (target.empty()) return 0;

    ChildProcess program;
    // A result above 32 counts as opened; otherwise the text is run as a command line through the
    // shell.
    if (OpenAsChild(target, "", workDir, program) > 32) {
        // The client's events run inside this wait and may free this input's meter, or this
        // input: nothing of `this` is touched from here on.
        if (program.Started()) WaitWhilePumping(program);
    } else {
        SystemShell().RunCommandLine(target, "");
    }
    // Every path returns 0, so a mouse action never makes DispatchEvent refresh the meter.
    return 0;
}

} // namespace vantorel
