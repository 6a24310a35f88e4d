#pragma once
// The title of what a player plays, as the foobar2000 window showed it. The player is the one
// the `Player` key names (DeaDBeeF unless set), else the active one on the session bus.
#include <string>

#include "model/SourceBase.h"
#include "platform/linux/MprisWatcher.h"

namespace vantorel {

class TFoobarCollector : public TSourceBase {
public:
    static constexpr const char* kDefaultPlayer = "DeaDBeeF";

    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    std::unique_ptr<TSourceBase> Clone() const override;
    std::string DefaultText() const override { return "Playing: %v"; }
    std::string GetValue() override;
    std::string GetXmlDescription() override;
    const char* ClassName() const override { return "TFoobarCollector"; }

    std::string Player = kDefaultPlayer;
    MprisWatcher* Watcher = nullptr;

    // The value for `player`: its title, or "No song playing".
    static std::string Render(const std::optional<MediaPlayerState>& player);
};

} // namespace vantorel
