#pragma once
// The built-in instance manager: the running instances (from their sockets) with their
// configs, and Show, Hide, Reload and Close for the one selected.
#include <string>
#include <vector>

class QWidget;

namespace vantorel {

class MessageHandler;

struct RunningInstance {
    std::string Record;  // what InstanceChannel::Forward takes
    std::string Name;    // as the socket file spells it (lower case)
};

// The client instances with a socket in the instance folder, by name.
std::vector<RunningInstance> ListRunningInstances();
// `own` answers for this instance (forwarding to ourselves would wait for ourselves).
void ShowInstanceList(QWidget* parent, MessageHandler& own, const std::string& ownName);

}  // namespace vantorel
