#pragma once
// The start of a client process: store "c=", then either become the instance of the name or
// forward the command line's messages to the running one.
#include <memory>
#include <string>
#include <vector>

#include "client/CommandLine.h"
#include "client/InstanceChannel.h"

namespace vantorel {

class SettingsStore;

class InstanceStart {
public:
    struct Outcome {
        // False: the process ends now with ExitCode.
        bool RunInstance = false;
        int ExitCode = 0;
        // Null when the socket could not be set up (see Warnings); the client then runs
        // without taking commands from other processes.
        std::unique_ptr<InstanceChannel> Channel;
        // For the new window to deliver to itself once it exists, in order.
        std::vector<InstanceMessage> InitialMessages;
        std::string WindowInstanceName;
        bool StartHidden = false;
        // What a forwarder was told, one reply per message sent.
        std::vector<InstanceReply> Replies;
        // For standard error; none of them stops a start except a bad argument (ExitCode 2).
        std::vector<std::string> Warnings;
    };

    static Outcome Run(const CommandLine& commandLine, SettingsStore& settings,
                       int forwardLimitMs = InstanceChannel::kForwardLimitMs);
};

} // namespace vantorel
