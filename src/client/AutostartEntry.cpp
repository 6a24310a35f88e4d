/*
 * Builds and writes the login autostart entry for one instance. AutostartPath picks the file's
 * place and AutostartEntryText assembles its text, escaping each value with EscapeValue and each
 * Exec argument with QuoteExecArgument. SetRunOnStartup ties them together: switched off, it
 * deletes the file; switched on, it finds the running executable through /proc/self/exe and writes
 * the text to a temporary file that is then renamed over the entry.
 */
#include "client/AutostartEntry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "support/InstallFolder.h"

namespace vantorel {

namespace fs = std::filesystem;

std::string AutostartPath(const std::string& instanceName) {
    std::string base;
    // Only an absolute XDG_CONFIG_HOME is used; a relative or empty one falls back to HOME, and
    // without HOME to /tmp.
    if (const char* config = getenv("XDG_CONFIG_HOME"); config && *config == '/') base = config;
    else if (const char* home = getenv("HOME"); home && *home) base = std::string(home) + "/.config";
    else base = "/tmp";
    std::string name = instanceName;
    // Slashes and control characters become '_' so the name stays one file name: "a/b" gives
    // "Client a_b.desktop".
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return base + "/autostart/Client " + name + ".desktop";
}

namespace {

// Line breaks and tabs inside a value are written as the string escapes.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument) {
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    // An empty argument is quoted as "" so it still counts as an argument.
    if (argument.empty() || argument.find_first_of(kReserved) != std::string::npos) {
        quoted = "\"";
        for (char c : argument) {
            // Inside double quotes these four characters need a backslash: a"b becomes "a\"b", and
            // EscapeValue then doubles that backslash in the file.
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = argument;
    }
    std::string out;
    for (char c : quoted) {
        // A single % would start a field code in an Exec line.
        if (c == '%') out += "%%";
        else out += c;
    }
    // The string escapes come on top of the quoting: a backslash in the file is doubled.
    return EscapeValue(out);
}

std::string AutostartEntryText(const std::string& program, const std::string& instanceName,
                               const std::string& workingFolder, const std::string& icon,
                               const std::string& dirSwitch) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + EscapeValue("Vantorel " + instanceName) + "\n";
    text += "Comment=Starts the Vantorel instance " + EscapeValue(instanceName) + " at login\n";
    text += "Exec=" + QuoteExecArgument(program) + " ";
    if (!dirSwitch.empty()) text += "--dir " + QuoteExecArgument(dirSwitch) + " ";
    // The instance switch is always the last argument.
    text += QuoteExecArgument("i=" + instanceName) + "\n";
    if (!workingFolder.empty()) text += "Path=" + EscapeValue(workingFolder) + "\n";
    if (!icon.empty()) text += "Icon=" + EscapeValue(icon) + "\n";
    text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

bool SetRunOnStartup(bool on, const std::string& instanceName) {
    const std::string path = AutostartPath(instanceName);
    std::error_code ec;
    if (!on) {
        fs::remove(path, ec);
        // Removing an entry that does not exist sets no error, so switching off without an entry
        // succeeds.
        return !ec;
    }
    // The link resolves to the absolute path of the running binary.
    std::string program = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec || program.empty()) return false;
    // A failure here is not checked; the write below then fails instead.
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The process id keeps two processes from writing the same temporary file.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        // Started with --dir, it starts from the same folder at login.
        out << AutostartEntryText(program, instanceName, InstallFolder(), "vantorel",
                                  InstallFolderOverride());
        if (!out.flush()) {
            fs::remove(temp, ec);
            return false;
        }
    }
    // The rename replaces the entry in one step, so a reader sees the old file or the new one,
    // never a partial write.
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

}  // namespace vantorel
