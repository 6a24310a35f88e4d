#include "client/ConfigEditor.h"

#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Shell.h"

namespace vantorel {

namespace {

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only programs the kernel starts itself: a Windows program would otherwise be handed to the
// shell as a script.
bool IsProgram(const std::string& path) {
    if (!IsFile(path) || access(path.c_str(), X_OK) != 0) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[4] = {};
    size_t n = fread(magic, 1, sizeof magic, f);
    fclose(f);
    const std::string_view head(magic, n);
    return head.substr(0, 2) == "#!" || head == "\x7f"
                                                "ELF";
}

} // namespace

EditOutcome EditConfig(const std::string& installFolder, const std::string& configFileName,
                       std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    error->clear();
    const std::string folder = NativePath(installFolder);
    const std::string relative = "Configs/" + NativePath(configFileName);
    const bool haveConfig = !configFileName.empty() && IsFile(folder + relative);

    std::string designer;
    for (const char* name : {"Designer", "Designer.exe"})
        if (IsProgram(folder + name)) {
            designer = folder + name;
            break;
        }

    if (!designer.empty()) {
        std::vector<std::string> argv{designer};
        if (haveConfig) argv.push_back(relative);
        return SpawnDetached(argv, folder, error) ? EditOutcome::StartedDesigner
                                                  : EditOutcome::Failed;
    }
    if (!haveConfig) return EditOutcome::NothingToEdit;
    // Straight to xdg-open: a config copied from a FAT volume carries execute bits, and the
    // shell's Open would run it.
    return SpawnDetached({"xdg-open", folder + relative}, folder, error) ? EditOutcome::OpenedConfig
                                                                         : EditOutcome::Failed;
}

} // namespace vantorel
