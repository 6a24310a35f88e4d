// Documents, folders and URLs open with xdg-open; command lines start directly.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Shell.h"
#include "platform/SoundPlayer.h"
#include "support/Text.h"

namespace vantorel {

namespace {

bool IsUrl(const std::string& t) {
    size_t colon = t.find("://");
    if (colon != std::string::npos && colon > 1) return true;
    return StartsText("mailto:", t) || StartsText("www.", t);
}

class LinuxShellImpl : public Shell {
public:
    int Open(const std::string& target, const std::string& params,
             const std::string& workDir) override {
        std::string t = Trim(target);
        // An empty target is reported as a missing file.
        if (t.empty()) return 2;
        std::string path = IsUrl(t) ? t : NativePath(t);
        struct stat st;
        const bool exists = !IsUrl(t) && stat(path.c_str(), &st) == 0;
        if (!IsUrl(t) && !exists) return 2;  // ERROR_FILE_NOT_FOUND
        std::vector<std::string> argv;
        // An executable regular file is run with the parameters split after it. The path is quoted
        // so any spaces in it keep it one argument. Parameters are used only in this case.
        if (exists && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0 &&
            !EndsText(".desktop", path)) {
            // A program: start it with its parameters.
            argv = SplitCommandLine("\"" + path + "\" " + params);
        } else if (exists && EndsText(".desktop", path)) {
            // Desktop entries are started through gio rather than opened as documents.
            argv = {"gio", "launch", path};
        } else {
            if (StartsText("www.", path)) path = "http://" + path;
            argv = {"xdg-open", path};
        }
        // SpawnDetached fails only when exec fails, so a handler that starts but cannot open the
        // target still counts as success.
        return SpawnDetached(argv, NativePath(workDir)) ? 42 : 31;  // 31: no association
    }

    bool RunCommandLine(const std::string& commandLine, const std::string& workDir) override {
        auto argv = SplitCommandLine(commandLine);
        if (argv.empty()) return false;
        // Only the program path has its separators converted; the arguments pass through
        // unchanged.
        argv[0] = NativePath(argv[0]);
        return SpawnDetached(argv, NativePath(workDir));
    }
};

class LinuxSoundPlayer : public SoundPlayer {
public:
    void PlayAsync(const std::string& file) override {
        std::string path = NativePath(Trim(file));
        struct stat st;
        // Missing files, and paths that are not regular files such as folders, play nothing.
        if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        // PulseAudio first, plain ALSA when it is not there.
        if (!SpawnDetached({"paplay", path}, "")) SpawnDetached({"aplay", "-q", path}, "");
    }
};

SoundPlayer* g_player = nullptr;

}  // namespace

Shell& LinuxShell() {
    static LinuxShellImpl shell;
    return shell;
}

SoundPlayer& SystemSoundPlayer() {
    static LinuxSoundPlayer player;
    // An installed player replaces the built-in one; passing nullptr to SetSystemSoundPlayer
    // returns to the built-in one.
    return g_player ? *g_player : player;
}

void SetSystemSoundPlayer(SoundPlayer* player) { g_player = player; }

}  // namespace vantorel
