#pragma once
// What the media player is playing, written through a format of "%" codes. The player is one
// on the session bus; the codes, the title rules and the tag reading are those of the classic
// player window.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "collectors/ID3v2.h"
#include "model/SourceBase.h"
#include "platform/linux/MprisWatcher.h"

namespace vantorel {

class TWinampCollector : public TSourceBase {
public:
    TWinampCollector();

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Playing: %v"; }
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TWinampCollector"; }
    void SetFormatText(const std::string& text) override { Format = text; }

    std::string Format = "%wp";
    // Identity or bus name of the player to prefer (key `Player`); empty takes the active one.
    std::string Player;
    // The watcher to ask; the shared session-bus one unless a test gives its own.
    MprisWatcher* Watcher = nullptr;

    // The value for `player` (nothing: no player); the step a refresh runs.
    std::string Render(const std::optional<MediaPlayerState>& player);
    // The window title the classic player would show for `player`.
    static std::string WindowTitle(const MediaPlayerState& player);
    // `s` with the ID3v1 codes replaced from a 128-byte block.
    static std::string ApplyId3v1(std::string s, const std::array<uint8_t, 128>& block);
    static const char* GenreName(int index);

private:
    std::string lastFile_;
    std::array<uint8_t, 128> v1_{};
    std::unique_ptr<TID3v2> tags_;
};

} // namespace vantorel
