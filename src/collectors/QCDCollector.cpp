/*
 * Reports the track title of the configured media player, as an MPRIS watcher sees it. Render maps
 * a missing player, a stopped one or an empty title to "No song playing".
 */
#include "collectors/QCDCollector.h"

#include "collectors/MediaPlayerTitle.h"
#include "support/Text.h"

namespace vantorel {

void TQCDCollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    // The default is left unwritten; LoadFromIni falls back to it when the key is absent.
    if (Player != kDefaultPlayer) ini.WriteString(section, "Player", Player);
}

void TQCDCollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    Player = ini.ReadString(section, "Player", kDefaultPlayer);
}

std::unique_ptr<TSourceBase> TQCDCollector::Clone() const {
    auto copy = std::make_unique<TQCDCollector>();
    copy->Player = Player;
    copy->Watcher = Watcher;
    return copy;
}

std::string TQCDCollector::GetXmlDescription() {
    return TSourceBase::GetXmlDescription() + "<MEDIA><QCD /></MEDIA>";
}

std::string TQCDCollector::Render(const std::optional<MediaPlayerState>& player) {
    if (!player) return "No song playing";
    // A stopped player's window shows only the player's own name.
    std::string title = player->PlaybackStatus == MediaPlayerState::Status::Stopped
                            ? "QCD Player"
                            : PlayingTitle(*player);
    title = Utf8Left(title, 255);
    // The stopped case's "QCD Player" lands here too, so it reads as no song, like any title
    // starting with that name.
    if (title.empty() || StartsText("QCD Player", title)) return "No song playing";
    return title;
}

std::string TQCDCollector::GetValue() {
    // A source without a watcher of its own uses the shared one.
    MprisWatcher& watcher = Watcher ? *Watcher : MprisWatcher::Shared();
    return Render(watcher.Current(Player));
}

} // namespace vantorel
