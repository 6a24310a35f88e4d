/*
 * Builds the text carried by a files-dropped event and checks whether an input's action list names
 * an event id.
 */
#include "inputs/InputEvents.h"

#include <charconv>

#include "support/Text.h"

namespace vantorel {

std::string DropListText(const std::vector<std::string>& paths) {
    std::string text;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        text += Utf8Left(*it, 254);
        text += '|';
    }
    return text;
}

bool ListsAction(std::string_view actions, int eventId) {
    // Called for every meter on every mouse move, so no allocation.
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, eventId);
    const std::string_view id(buf, size_t(end - buf));
    while (!actions.empty()) {
        const size_t bar = actions.find('|');
        // substr up to npos takes the rest, so a last id without its "|" still matches;
        // "5010|5011|" matches 5011 on the second pass.
        if (actions.substr(0, bar) == id) return true;
        if (bar == std::string_view::npos) break;
        actions.remove_prefix(bar + 1);
    }
    return false;
}

} // namespace vantorel
