/*
 * Run decides whether this process becomes the instance or hands its start messages to the one
 * already running. It checks the names first, then stores any config file name in the settings.
 * Then it tries to take the record's channel. When another process holds it, the start messages
 * are forwarded and each one not delivered becomes a warning. Otherwise the outcome carries the
 * channel and the messages the new instance sends itself.
 */
#include "client/InstanceStart.h"

#include "support/SettingsStore.h"

namespace vantorel {

namespace {

// Line breaks in a name or config file name would break the settings file apart.
bool HasControlBytes(const std::string& s) {
    // Tabs and line breaks count too: every byte below 0x20, and DEL.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

} // namespace

InstanceStart::Outcome InstanceStart::Run(const CommandLine& commandLine, SettingsStore& settings,
                                          int forwardLimitMs) {
    Outcome out;
    const std::string name = commandLine.InstanceName();
    const auto configFile = commandLine.Value("c=");
    if (HasControlBytes(name) || (configFile && HasControlBytes(*configFile))) {
        out.ExitCode = 2;
        out.Warnings.push_back("the instance name and the config file name may not hold control "
                               "characters");
        return out;
    }

    // This is written before the channel is tried, so a start that only forwards still stores its
    // config file.
    if (configFile && !settings.WriteString("Instance " + name, "ConfigFile", *configFile))
        out.Warnings.push_back("could not store the config file name in " + settings.Path());

    const std::string record = commandLine.RecordName();
    std::string error;
    out.Channel = InstanceChannel::TryBecomeInstance(record, &error);
    // A null channel with an empty error means another process is the instance.
    if (!out.Channel && error.empty()) {
        const auto messages = commandLine.StartMessages(true);
        out.Replies = InstanceChannel::Forward(record, messages, forwardLimitMs);
        for (size_t i = 0; i < messages.size(); ++i)
            if (!out.Replies[i].Delivered)
                out.Warnings.push_back("instance \"" + name + "\" " +
                                       (out.Replies[i].Taken ? "took" : "did not take") +
                                       " message " + std::to_string(messages[i].Msg) + ": " +
                                       out.Replies[i].Error);
        return out;
    }
    // A setup failure does not stop the start; the instance runs unreachable.
    if (!out.Channel) out.Warnings.push_back("running without instance control: " + error);

    // "close" with no running instance releases the lock and leaves RunInstance false.
    if (commandLine.Has("close")) {
        out.Channel.reset();
        return out;
    }
    out.RunInstance = true;
    out.InitialMessages = commandLine.StartMessages(false);
    out.WindowInstanceName = commandLine.WindowInstanceName();
    out.StartHidden = commandLine.Has("hide");
    return out;
}

} // namespace vantorel
