#pragma once
// What the media sources take from a player on the session bus in place of its window: a
// title, and the song's file.
#include <string>

#include "platform/linux/MprisWatcher.h"

namespace vantorel {

// "Artist - Title", or the title alone, or the file's name; empty when the player tells
// nothing.
std::string PlayingTitle(const MediaPlayerState& player);
// The local file of a "file://" URL with its escapes decoded; empty for any other URL.
std::string FileOfUrl(const std::string& url);

} // namespace vantorel
