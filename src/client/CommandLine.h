#pragma once
// The switches of the client's command line: which instance a start is for, and the command
// messages it sends to that instance.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/InstanceMessage.h"

namespace vantorel {

class CommandLine {
public:
    CommandLine() = default;
    // The arguments after the program path.
    explicit CommandLine(std::vector<std::string> args) : args_(std::move(args)) {}
    static CommandLine FromMain(int argc, char** argv);

    // The rest of the first argument that begins with switchText (ASCII case ignored).
    std::optional<std::string> Value(std::string_view switchText) const;
    bool Has(std::string_view switchText) const { return Value(switchText).has_value(); }

    // The name that picks the instance record and receives "c=".
    std::string InstanceName() const;
    // The name the window goes by: its caption, settings section and tray texts.
    std::string WindowInstanceName() const;
    // The record a start looks for: "VantorelClient-" + the lower-cased instance name, or
    // the taskbar record.
    std::string RecordName() const;
    // "c=" without "i=": the start asks for a reload.
    bool ReloadsForConfig() const;

    // What a start sends, in order; a forwarder also closes for "togglerunning".
    std::vector<InstanceMessage> StartMessages(bool forwarder) const;

    // The 40006 number of a "mode=" value (case counts); nullopt for any other text.
    static std::optional<int> WindowModeNumber(std::string_view value);

private:
    std::vector<std::string> args_;
};

inline constexpr const char* kTaskbarRecordName = "VantorelTaskbar-Default Taskbar";
inline constexpr const char* kClientRecordPrefix = "VantorelClient-";

} // namespace vantorel
