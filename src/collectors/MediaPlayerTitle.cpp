/*
 * Builds the text shown for a media player on the session bus: the non-empty artists joined by ",
 * ", then the player's title, or, when the title is empty, the last path part of the song's local
 * file. FileOfUrl decodes percent escapes and gives an empty path for any URL that is not a local
 * file, so such a song then has no title.
 */
#include "collectors/MediaPlayerTitle.h"

namespace vantorel {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string FileOfUrl(const std::string& url) {
    std::string rest;
    if (url.rfind("file:///", 0) == 0)
        rest = url.substr(7);
    else if (url.rfind("file://localhost/", 0) == 0)
        rest = url.substr(16);
    else
        return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it; "a%2" and "%zz" are copied as they
        // stand.
        if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 &&
            HexDigit(rest[i + 2]) >= 0) {
            const char c = char(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2]));
            if (c == '\0') return {}; // no file name holds a zero
            path += c;
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string PlayingTitle(const MediaPlayerState& player) {
    std::string artist;
    for (const auto& a : player.Artists) {
        if (a.empty()) continue;
        if (!artist.empty()) artist += ", ";
        artist += a;
    }
    std::string title = player.Title;
    if (title.empty()) {
        std::string file = FileOfUrl(player.Url);
        // With no '/' in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
        // path is kept; an empty path gives an empty title.
        title = file.substr(file.find_last_of('/') + 1);
    }
    if (title.empty()) return {};
    return artist.empty() ? title : artist + " - " + title;
}

} // namespace vantorel
