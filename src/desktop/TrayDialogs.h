#pragma once
// The small windows of the tray menu: the about box, the instance manager and the update
// check with its wait window.
#include <string>

class QWidget;

namespace vantorel {

class MessageHandler;

void ShowAboutBox(QWidget* parent);
// Starts "Instances" from the install folder when it is there, else opens the built-in list of
// running instances.
void StartInstanceManager(QWidget* parent, MessageHandler& own, const std::string& ownName);
void CheckForUpdatesDialog(QWidget* parent);

}  // namespace vantorel
