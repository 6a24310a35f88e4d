#pragma once
#include <string>

namespace vantorel {

// Plays a wave file asynchronously; a file that cannot be played plays nothing.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void PlayAsync(const std::string& file) = 0;
};

SoundPlayer& SystemSoundPlayer();
void SetSystemSoundPlayer(SoundPlayer* player);

}  // namespace vantorel
