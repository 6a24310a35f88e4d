/*
 * Turns the state an MPRIS watcher reports for the configured player into the text the foobar2000
 * window title used to give. GetValue uses the injected Watcher when one is set, else the shared
 * one, and passes its report to the static Render, which can also be called directly with a built
 * state.
 */
#include "collectors/FoobarCollector.h"

#include "collectors/MediaPlayerTitle.h"
#include "support/Text.h"

namespace vantorel {

void TFoobarCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    // Player is written only when it differs from the default, so a default collector's section
    // holds just its Type.
    if (Player != kDefaultPlayer) ini.WriteString(section, "Player", Player);
}

void TFoobarCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    Player = ini.ReadString(section, "Player", kDefaultPlayer);
}

std::unique_ptr<TSourceBase> TFoobarCollector::Clone() const {
    auto copy = std::make_unique<TFoobarCollector>();
    copy->Player = Player;
    copy->Watcher = Watcher;
    return copy;
}

std::string TFoobarCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<MEDIA><FOOBAR /></MEDIA>";
}

std::string TFoobarCollector::Render(const std::optional<MediaPlayerState>& player) {
    if (!player) return "No song playing";
    // A stopped player's window shows only the player's own name.
    std::string title = player->PlaybackStatus == MediaPlayerState::Status::Stopped
                            ? "foobar2000"
                            : PlayingTitle(*player);
    title = Utf8Left(title, 500);
    // The test runs after cutting to 500 characters. A stopped player was given the name
    // "foobar2000" above, so this one test covers it, an empty title and a title starting with
    // that name.
    if (title.empty() || StartsText("foobar2000", title)) return "No song playing";
    return title;
}

std::string TFoobarCollector::GetValue() {
    MprisWatcher& watcher = Watcher ? *Watcher : MprisWatcher::Shared();
    return Render(watcher.Current(Player));
}

} // namespace vantorel
