/*
 * Turns the program's arguments into the command messages a start sends to a running instance, and
 * picks the instance record and name a start is for. Every query goes through Value, a prefix
 * match over the stored arguments, so the first matching argument wins. StartMessages checks the
 * switches in a fixed order, and that order sets both the message sequence and the fallback for an
 * unknown "mode=" value.
 */
#include "client/CommandLine.h"

#include "support/Text.h"

namespace vantorel {

// Starts at 1 so the program path is never taken for a switch.
CommandLine CommandLine::FromMain(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return CommandLine(std::move(args));
}

std::optional<std::string> CommandLine::Value(std::string_view switchText) const {
    // Any argument that begins with the switch counts, so "hidden" also answers Has("hide").
    for (const auto& arg : args_)
        if (StartsText(switchText, arg)) return arg.substr(switchText.size());
    return std::nullopt;
}

std::string CommandLine::InstanceName() const {
    if (auto name = Value("i=")) return *name;
    // "c=" without "i=" picks the taskbar instance; WindowInstanceName ignores "c=" and stays
    // "Default".
    if (Has("c=")) return "Default Taskbar";
    return "Default";
}

std::string CommandLine::WindowInstanceName() const {
    return Value("i=").value_or("Default");
}

std::string CommandLine::RecordName() const {
    if (Has("taskbar")) return kTaskbarRecordName;
    return kClientRecordPrefix + LowerCase(InstanceName());
}

bool CommandLine::ReloadsForConfig() const {
    return !Has("i=") && Has("c=");
}

// The array index is the mode number; the empty slot at 4 is skipped, so no text, not even an
// empty one, yields 4.
std::optional<int> CommandLine::WindowModeNumber(std::string_view value) {
    static constexpr std::string_view kModes[] = {"ontop",    "pinned",     "normalwindow",
                                                  "absontop", "",           "docktop",
                                                  "dockleft", "dockbottom", "dockright"};
    for (int i = 0; i < int(std::size(kModes)); ++i)
        if (!kModes[i].empty() && value == kModes[i]) return i;
    return std::nullopt;
}

std::vector<InstanceMessage> CommandLine::StartMessages(bool forwarder) const {
    std::vector<InstanceMessage> out;
    // An unknown "mode=" value sends the wParam of the last message that carried one.
    long lastWParam = 0;
    auto send = [&](int msg, long wParam = 0, long lParam = 0) {
        out.push_back({msg, wParam, lParam, {}});
    };
    auto sendFlag = [&](int msg, const char* sw) {
        if (auto v = Value(sw)) {
            // Any value other than "0" counts as 1, e.g. "paused=yes" sends 1.
            lastWParam = *v == "0" ? 0 : 1;
            send(msg, lastWParam);
        }
    };
    auto option = [&](int id, const char* setSwitch, const char* toggleSwitch) {
        // These run after "mode=" and leave lastWParam alone, so they never affect the mode
        // fallback.
        if (auto v = Value(setSwitch)) send(kMsgSetOption, id, *v == "0" ? 0 : 1);
        if (toggleSwitch && Has(toggleSwitch)) send(kMsgToggleOption, id);
    };

    if (Has("close") || (Has("togglerunning") && forwarder)) send(kMsgClose);
    if (Has("edit")) send(kMsgEditConfig);
    if (Has("reload") || ReloadsForConfig()) send(kMsgReload);
    sendFlag(kMsgSetPaused, "paused=");
    if (Has("togglepause")) send(kMsgTogglePause);
    sendFlag(kMsgSetTrayIcon, "trayiconvisible=");
    if (Has("toggletrayicon")) send(kMsgToggleTrayIcon);
    // Show and hide also set lastWParam, so "hide mode=bogus" sends mode 0; with both switches,
    // hide's 0 is the one kept.
    if (Has("show")) send(kMsgSetVisible, lastWParam = 1);
    if (Has("hide")) send(kMsgSetVisible, lastWParam = 0);
    if (Has("togglevisible")) send(kMsgToggleVisible);
    if (auto mode = Value("mode="))
        send(kMsgWindowMode, WindowModeNumber(*mode).value_or(lastWParam));
    option(kOptionLocked, "locked=", "togglelock");
    option(kOptionUseDesignedPosition, "usedesignpos=", "toggleusedesignpos");
    option(kOptionSnapToEdge, "snaptoedge=", "togglesnaptoedge");
    option(kOptionSnapToClients, "snaptoclients=", "togglesnaptoclients");
    option(kOptionClickThrough, "clickthru=", "toggleclickthru");
    return out;
}

} // namespace vantorel
