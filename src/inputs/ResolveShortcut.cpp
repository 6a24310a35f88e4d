/*
 * Turns a shortcut path into what it launches. IsShortcutPath judges the name alone;
 * ResolveShortcut reads a `.desktop` file as ini text and returns a Link entry's URL or an
 * Application entry's program. That program is the first word of Exec with the launcher escapes
 * undone: it is checked in place when it holds a slash and searched along PATH otherwise. Each
 * failure throws one ShortcutError through Fail, naming the path.
 */
#include "inputs/ResolveShortcut.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Shell.h"
#include "support/IniFile.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Launchers are a few hundred bytes; anything this big is not one.
constexpr off_t kMaxLauncherSize = 1 << 20;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw ShortcutError("Cannot resolve the shortcut \"" + path + "\": " + why);
}

// The escapes every launcher string value may use.
std::string UnescapeValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash as the last character has nothing to escape and is kept as it is.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        // An unknown escape keeps both characters, so a\xb stays as written while a\sb becomes "a
        // b".
        default:
            out += '\\';
            out += v[i];
        }
    }
    return out;
}

// The first word of an Exec line, with its quoting undone.
std::string ExecProgram(std::string_view exec) {
    size_t i = 0;
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
    std::string prog;
    // A quoted first word runs to the closing quote, or to the end when there is none, and a
    // backslash makes the next character literal, so "/opt/My App/run" --x gives /opt/My App/run.
    if (i < exec.size() && exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            prog += exec[i];
        }
    } else {
        while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') prog += exec[i++];
    }
    return prog;
}

bool IsExecutableFile(const std::string& p) {
    struct stat st;
    // Needs a regular file the process may execute; a folder with the execute bit does not count.
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& name) {
    const char* env = getenv("PATH");
    for (const auto& dir : Split(env ? env : "/usr/local/bin:/usr/bin:/bin", ':')) {
        // An empty PATH element, as in "/usr/bin::/bin", stands for the current folder.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

} // namespace

bool IsShortcutPath(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    // A separator or colon after the last dot means the dot belongs to a folder or drive name, so
    // "a.lnk/x" is no shortcut.
    if (path.find_first_of("\\/:", dot) != std::string_view::npos) return false;
    const std::string_view ext = path.substr(dot);
    return SameText(ext, ".lnk") || SameText(ext, ".desktop");
}

std::string ResolveShortcut(const std::string& path) {
    const std::string file = NativePath(path);
    if (EndsText(".lnk", file)) Fail(path, "Windows shortcuts cannot be read here");
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) Fail(path, "no such file");
    // The size is checked before reading, so a large file is never loaded whole.
    if (st.st_size > kMaxLauncherSize) Fail(path, "not a launcher");
    std::string bytes;
    if (!ReadFileBytes(file, bytes)) Fail(path, "the file cannot be read");
    const TMemIniFile entry = TMemIniFile::FromText(DecodeText(bytes));
    const std::string group = "Desktop Entry";
    if (!entry.SectionExists(group)) Fail(path, "not a launcher");
    const std::string type = entry.ReadString(group, "Type", "Application");
    if (type == "Link") {
        std::string url = Trim(UnescapeValue(entry.ReadString(group, "URL", "")));
        if (url.empty()) Fail(path, "the link has no address");
        return url;
    }
    if (type != "Application") Fail(path, "it starts no program");
    const std::string prog = ExecProgram(UnescapeValue(entry.ReadString(group, "Exec", "")));
    if (prog.empty()) Fail(path, "it names no program");
    // A program with a slash is taken as a path, relative to the current folder unless it starts
    // with one, and is not searched.
    if (prog.find('/') != std::string::npos) {
        if (!IsExecutableFile(prog)) Fail(path, "the program \"" + prog + "\" is missing");
        return prog;
    }
    std::string found = SearchPath(prog);
    if (found.empty()) Fail(path, "the program \"" + prog + "\" is not installed");
    return found;
}

} // namespace vantorel
