#pragma once
// Desktop notifications through notify-send, which talks to whatever notification service the
// desktop runs. Installed is not enough: without a service (a bare window manager) it fails,
// and then what was to be said goes the other way instead of being lost.
#include <QStringList>

#include <functional>

namespace vantorel {

// Starts `program` (notify-send when empty, looked up on the PATH) with `args`. `fallback` runs
// once, later on the event loop, when there is no such program, it cannot start, it ends with a
// failure, or it has not ended within `limitMs` (it is then killed); never when it succeeded.
void ShowDesktopNotification(const QStringList& args, std::function<void()> fallback,
                             const QString& program = {}, int limitMs = 10000);
// The same, waiting up to `limitMs` for the outcome: whether a service took the notification.
// For what must be seen before the program goes on (or ends).
bool ShowDesktopNotificationNow(const QStringList& args, const QString& program = {},
                                int limitMs = 5000);

} // namespace vantorel
