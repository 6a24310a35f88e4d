#pragma once
// Reading D-Bus messages with sd-bus: what every bus peer of ours needs alike.
#include <systemd/sd-bus.h>

#include <cerrno>
#include <string>

namespace vantorel {

// Calls `f(key)` for every entry of an a{sv}; `f` must consume the variant. A negative errno
// when the message is not of that shape or `f` fails.
template <class F> int ForEachEntry(sd_bus_message* m, F&& f) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        if ((r = f(std::string(key ? key : ""))) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

} // namespace vantorel
