#pragma once
// The built-in instance manager: the running instances (from their sockets) with their
// configs, and Show, Hide, Reload and Close for the one selected.
#include <string>
#include <vector>

class QWidget;

namespace vantorel {

class MessageHandler;

struct RunningInstance {
    std::string Socket; // its socket file, what InstanceChannel::ForwardToSocket takes
    std::string Name;   // as the socket file spells it (lower case; a long name is cut and
                        // ends in "~" and a hash)
};

// The client instances with a socket in the instance folder, by name.
std::vector<RunningInstance> ListRunningInstances();
// `own` answers for this instance (forwarding to ourselves would wait for ourselves).
void ShowInstanceList(QWidget* parent, MessageHandler& own, const std::string& ownName);

} // namespace vantorel
