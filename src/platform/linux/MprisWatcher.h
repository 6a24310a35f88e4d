#pragma once
// Media players on the session bus (MPRIS), watched from a bus thread of our own: it follows
// the players' signals and keeps their state in a cache, so a look at the current player
// costs a lock and a copy, never a bus round trip.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace vantorel {

struct MediaPlayerState {
    enum class Status { Stopped, Playing, Paused };
    std::string BusName;  // e.g. "org.mpris.MediaPlayer2.vlc"
    std::string Identity; // the player's own name, e.g. "VLC media player"
    Status PlaybackStatus = Status::Stopped;
    std::string TrackId, Title, Album, Url;
    std::vector<std::string> Artists;
    int64_t LengthUs = -1;  // -1 when the player does not tell
    int64_t PositionUs = 0; // as of the moment of the look
    bool HasTrackList = false;
    int TrackCount = 0;  // entries of the track list
    int TrackIndex = -1; // of the current track in it, -1 when not in it
};

class MprisWatcher {
public:
    // `address` of the bus; empty means the user's session bus.
    explicit MprisWatcher(std::string address = "");
    ~MprisWatcher();
    MprisWatcher(const MprisWatcher&) = delete;
    MprisWatcher& operator=(const MprisWatcher&) = delete;

    // The player to show: the one named by `preferred` (its identity or bus name, without
    // regard to case) when present; else the one playing (the latest to start); else the one
    // that played last; else any. Nothing without a bus or a player.
    std::optional<MediaPlayerState> Current(const std::string& preferred = "") const;
    bool Connected() const { return connected_; }
    // Goes up with every change the cache takes in; tests wait on it.
    uint64_t Generation() const { return generation_; }

    // The watcher of the session bus every media source shares, started on first use.
    static MprisWatcher& Shared();

    struct Player; // cache entry, bus-thread view

private:
    void Run();
    void Connect();
    void Disconnect();
    void ScanPlayers();
    void RefreshPlayer(const std::string& name);
    void RefreshTracks(const std::string& name);
    void PollPositions();
    void Touch();

    friend struct MprisCallbacks;
    int OnNameOwnerChanged(::sd_bus_message* m);
    int OnPropertiesChanged(::sd_bus_message* m);
    int OnSeeked(::sd_bus_message* m);
    int OnTrackList(::sd_bus_message* m);

    std::string NameOfOwner(const char* unique) const;

    std::string address_;
    ::sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> generation_{0};

    mutable std::mutex mutex_;                               // guards players_
    std::map<std::string, std::shared_ptr<Player>> players_; // by well-known name
    std::map<std::string, std::string> owners_; // unique name -> well-known name (bus thread)
    std::vector<std::string> pending_;          // players to refresh (bus thread)
    std::vector<std::string> pendingTracks_;
};

} // namespace vantorel
