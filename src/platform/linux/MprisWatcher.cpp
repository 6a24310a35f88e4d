/*
 * Follows the MPRIS media players on the user's bus from a thread of its own and keeps a snapshot
 * of each player for Current to read. Run connects, lists the players already present, and then
 * dispatches bus signals. The signal handlers update state in place when the signal carries the
 * new values, and otherwise queue the player's name in pending_ or pendingTracks_. Run makes the
 * GetAll and Get calls for queued names once the bus has nothing left to dispatch. players_ is
 * read and written under mutex_, while owners_ and the queues are used on the bus thread without
 * it. Positions are stored with a time stamp and rate and projected forward on each read, a poll
 * once a second corrects drift, and each change calls Touch to bump generation_.
 */
#include "platform/linux/MprisWatcher.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/BusMessage.h"

namespace vantorel {

namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootIface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerIface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kTrackListIface = "org.mpris.MediaPlayer2.TrackList";
// Every call the bus thread makes gives up after this; the refresh never waits on it.
constexpr uint64_t kCallTimeoutUs = 250000;
// The longest single wait for bus traffic; it bounds how soon a stop request or a due poll is
// noticed.
constexpr uint64_t kWaitUs = 100000;
constexpr int64_t kPollEveryUs = 1000000;

int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Matches only well-known names under the MPRIS prefix; unique names such as ":1.42" never match.
bool IsPlayerName(const char* name) {
    return name && std::strncmp(name, kPrefix, std::strlen(kPrefix)) == 0;
}

// ASCII-only lower-casing, used to match player names.
std::string Lower(std::string s) {
    for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// A variant's value when it is a string, object path, number or list of strings; any other
// content is skipped.
struct Value {
    std::string text;
    bool isNumber = false, isText = false;
    int64_t number = 0;
    double real = 0;
    std::vector<std::string> list;
};

int ReadVariant(sd_bus_message* m, Value& v) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    // A value that is not a variant is skipped whole, leaving the message positioned at the next
    // item.
    if (type != 'v' || !contents) return sd_bus_message_skip(m, nullptr);
    const std::string c = contents;
    if (c == "s" || c == "o") {
        const char* s = nullptr;
        r = sd_bus_message_read(m, "v", c.c_str(), &s);
        if (r >= 0 && s) v.text = s, v.isText = true;
        return r;
    }
    if (c == "b") {
        int b = 0;
        r = sd_bus_message_read(m, "v", "b", &b);
        // Booleans count as the numbers 0 or 1, which is how HasTrackList is read.
        v.isNumber = true, v.number = b, v.real = b;
        return r;
    }
    if (c.size() == 1 && std::strchr("xtiuynq", c[0])) {
        // One buffer large enough for any of the integer types. sd-bus writes just that type's
        // width at its start, and the zero fill keeps the other bytes defined; each case then
        // reads the member of that width.
        union {
            int64_t x;
            uint64_t t;
            int32_t i;
            uint32_t u;
            uint8_t y;
            int16_t n;
            uint16_t q;
        } n{};
        r = sd_bus_message_read(m, "v", c.c_str(), &n);
        v.isNumber = true;
        switch (c[0]) {
        case 'x':
            v.number = n.x;
            break;
        case 't':
            // Unsigned 64-bit values above INT64_MAX are held at INT64_MAX rather than wrapping to
            // a negative number.
            v.number = n.t > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(n.t);
            break;
        case 'i':
            v.number = n.i;
            break;
        case 'u':
            v.number = n.u;
            break;
        case 'y':
            v.number = n.y;
            break;
        case 'n':
            v.number = n.n;
            break;
        case 'q':
            v.number = n.q;
            break;
        }
        v.real = double(v.number);
        return r;
    }
    if (c == "d") {
        double d = 0;
        r = sd_bus_message_read(m, "v", "d", &d);
        // The double is clamped before the conversion, because a value outside int64's range
        // cannot be converted.
        v.isNumber = true, v.real = d, v.number = int64_t(std::clamp(d, -9.2e18, 9.2e18));
        return r;
    }
    if (c == "as" || c == "ao") {
        // A list takes two levels: into the variant, then into its array of s or o, and out of
        // both afterwards.
        if ((r = sd_bus_message_enter_container(m, 'v', c.c_str())) < 0) return r;
        if ((r = sd_bus_message_enter_container(m, 'a', c.c_str() + 1)) < 0) return r;
        const char* s = nullptr;
        while ((r = sd_bus_message_read_basic(m, c[1], &s)) > 0) v.list.emplace_back(s ? s : "");
        if (r < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        return sd_bus_message_exit_container(m);
    }
    // Any other content, such as dictionaries or structs, is skipped.
    return sd_bus_message_skip(m, "v");
}

} // namespace

struct MprisWatcher::Player {
    MediaPlayerState state;
    std::vector<std::string> tracks;
    int64_t stampUs = 0; // when state.PositionUs was true
    double rate = 1.0;
    int64_t playingSince = 0, lastPlayed = 0;

    // Projects the stored position to `now`. While playing, it advances by the elapsed time times
    // the rate: 10 s stored 2 s ago at rate 1.5 gives 13 s. Rates outside (0, 100) are not
    // projected. The result is held to the track length when one is known, and to 0 at least.
    int64_t PositionAt(int64_t now) const {
        int64_t p = state.PositionUs;
        if (state.PlaybackStatus == MediaPlayerState::Status::Playing && rate > 0 && rate < 100)
            p += int64_t(double(now - stampUs) * rate);
        if (state.LengthUs > 0) p = std::min(p, state.LengthUs);
        return std::max<int64_t>(p, 0);
    }
    void SetPosition(int64_t us, int64_t now) {
        state.PositionUs = us;
        stampUs = now;
    }
    // TrackIndex is -1 when there is no track id or the id is not in the list.
    void IndexTrack() {
        auto it = std::find(tracks.begin(), tracks.end(), state.TrackId);
        state.TrackCount = int(tracks.size());
        state.TrackIndex =
            state.TrackId.empty() || it == tracks.end() ? -1 : int(it - tracks.begin());
    }
};

namespace {

int ApplyMetadata(sd_bus_message* m, MediaPlayerState& s) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    if (type != 'v' || !contents || std::strcmp(contents, "a{sv}") != 0)
        return sd_bus_message_skip(m, nullptr);
    // Fields are cleared first so a key missing from the new metadata does not keep the previous
    // track's value; LengthUs -1 means no length was given.
    s.TrackId.clear(), s.Title.clear(), s.Album.clear(), s.Url.clear(), s.Artists.clear();
    s.LengthUs = -1;
    if ((r = sd_bus_message_enter_container(m, 'v', "a{sv}")) < 0) return r;
    r = ForEachEntry(m, [&](const std::string& key) {
        Value v;
        int rr = ReadVariant(m, v);
        if (rr < 0) return rr;
        if (key == "mpris:trackid")
            s.TrackId = v.text;
        else if (key == "xesam:title")
            s.Title = v.text;
        else if (key == "xesam:album")
            s.Album = v.text;
        else if (key == "xesam:url")
            s.Url = v.text;
        else if (key == "xesam:artist")
            s.Artists = v.isText ? std::vector<std::string>{v.text} : v.list;
        else if (key == "mpris:length" && v.isNumber)
            s.LengthUs = v.number < 0 ? -1 : v.number;
        return 0;
    });
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

} // namespace

// Plain functions for sd-bus's C callbacks; the userdata pointer is the watcher passed to
// sd_bus_add_match.
struct MprisCallbacks {
    static int OnNameOwnerChanged(sd_bus_message* m, void* w, sd_bus_error*) {
        return static_cast<MprisWatcher*>(w)->OnNameOwnerChanged(m);
    }
    static int OnPropertiesChanged(sd_bus_message* m, void* w, sd_bus_error*) {
        return static_cast<MprisWatcher*>(w)->OnPropertiesChanged(m);
    }
    static int OnSeeked(sd_bus_message* m, void* w, sd_bus_error*) {
        return static_cast<MprisWatcher*>(w)->OnSeeked(m);
    }
    static int OnTrackList(sd_bus_message* m, void* w, sd_bus_error*) {
        return static_cast<MprisWatcher*>(w)->OnTrackList(m);
    }
};

MprisWatcher::MprisWatcher(std::string address) : address_(std::move(address)) {
    // The bus thread starts at once and runs until the destructor sets stop_.
    thread_ = std::thread([this] { Run(); });
}

MprisWatcher::~MprisWatcher() {
    // Run checks stop_ at least every kWaitUs, or after a call's timeout, so the join ends soon
    // after.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

MprisWatcher& MprisWatcher::Shared() {
    static MprisWatcher watcher;
    return watcher;
}

// Bumps generation_ so readers can tell that something changed since they last looked.
void MprisWatcher::Touch() {
    ++generation_;
}

std::optional<MediaPlayerState> MprisWatcher::Current(const std::string& preferred) const {
    std::lock_guard lock(mutex_);
    if (players_.empty()) return std::nullopt;
    const Player* best = nullptr;
    const std::string want = Lower(preferred);
    // A preferred player is matched, ignoring ASCII case, by its Identity, by its name after the
    // prefix, by that suffix followed by a dot and more, or by the full bus name. The first match
    // in map order wins.
    if (!want.empty()) {
        for (const auto& [name, p] : players_) {
            const std::string suffix = Lower(name.substr(std::strlen(kPrefix)));
            // "vlc" names "org.mpris.MediaPlayer2.vlc.instance42" too.
            if (Lower(p->state.Identity) == want || suffix == want ||
                suffix.rfind(want + ".", 0) == 0 || Lower(name) == want) {
                best = p.get();
                break;
            }
        }
    }
    auto playing = [](const Player* p) {
        return p->state.PlaybackStatus == MediaPlayerState::Status::Playing;
    };
    // With no preference, or none that matched, a playing player beats one that is not. Among
    // playing ones the player that started most recently wins; among the rest, the one that
    // stopped playing last. Ties keep the earlier player in map order.
    if (!best) {
        for (const auto& [name, p] : players_) {
            const Player* c = p.get();
            if (!best)
                best = c;
            else if (playing(c) != playing(best))
                best = playing(c) ? c : best;
            else if (playing(c) ? c->playingSince > best->playingSince
                                : c->lastPlayed > best->lastPlayed)
                best = c;
        }
    }
    MediaPlayerState s = best->state;
    // The position is projected to the time of this call, not left at the last report.
    s.PositionUs = best->PositionAt(NowUs());
    return s;
}

// Maps the unique sender of a signal to the player's well-known name; empty when the sender is not
// a known player.
std::string MprisWatcher::NameOfOwner(const char* unique) const {
    if (!unique) return {};
    auto it = owners_.find(unique);
    return it == owners_.end() ? std::string() : it->second;
}

void MprisWatcher::Run() {
    int64_t nextPoll = 0;
    while (!stop_) {
        if (!bus_) {
            Connect();
            if (!bus_) {
                // No bus yet: look again a little later.
                for (int i = 0; i < 20 && !stop_; ++i) {
                    timespec ts{0, long(kWaitUs) * 1000};
                    nanosleep(&ts, nullptr);
                }
                continue;
            }
            // Players that were already running when the connection was made send no
            // NameOwnerChanged, so they are listed once here.
            ScanPlayers();
        }
        int r = sd_bus_process(bus_, nullptr);
        // A failed dispatch drops the connection; the next pass reconnects and rescans.
        if (r < 0) {
            Disconnect();
            continue;
        }
        // A positive result means work was done and more may be waiting, so dispatching continues
        // before any refresh or wait.
        if (r > 0) continue;
        // Refreshes asked for by signals run here, outside the signal callbacks.
        // A burst of signals from one player asks for one look.
        auto unique = [](std::vector<std::string>& v) {
            std::sort(v.begin(), v.end());
            v.erase(std::unique(v.begin(), v.end()), v.end());
        };
        auto pending = std::move(pending_);
        pending_.clear();
        unique(pending);
        for (const auto& name : pending) RefreshPlayer(name);
        auto tracks = std::move(pendingTracks_);
        pendingTracks_.clear();
        unique(tracks);
        for (const auto& name : tracks) RefreshTracks(name);
        // After refreshes, the loop dispatches again before waiting, since the synchronous calls
        // may have left signals queued.
        if (!pending.empty() || !tracks.empty()) continue;
        const int64_t now = NowUs();
        // Positions are polled at most once a second, and only in a round with no queued
        // refreshes.
        if (now >= nextPoll) {
            PollPositions();
            nextPoll = now + kPollEveryUs;
        }
        // An interrupted wait is not treated as a connection failure.
        if (sd_bus_wait(bus_, kWaitUs) < 0 && errno != EINTR) Disconnect();
    }
    Disconnect();
}

void MprisWatcher::Connect() {
    sd_bus* bus = nullptr;
    int r = 0;
    // An empty address means the user's bus; otherwise a client connection is made to the given
    // address.
    if (address_.empty()) {
        r = sd_bus_open_user(&bus);
    } else {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address_.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
    }
    // Every synchronous call on this bus gives up after kCallTimeoutUs, so an unresponsive player
    // holds up the thread for at most that long per call.
    if (r >= 0) r = sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
    // Owner changes are matched only for names in the MPRIS namespace.
    if (r >= 0)
        r = sd_bus_add_match(
            bus, nullptr,
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'",
            &MprisCallbacks::OnNameOwnerChanged, this);
    // The property, Seeked and TrackList matches filter on path and interface only, so any sender
    // may match; the handlers drop senders that NameOfOwner does not know.
    if (r >= 0)
        r = sd_bus_add_match(
            bus, nullptr,
            "type='signal',path='/org/mpris/MediaPlayer2',"
            "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
            &MprisCallbacks::OnPropertiesChanged, this);
    if (r >= 0)
        r = sd_bus_add_match(bus, nullptr,
                             "type='signal',path='/org/mpris/MediaPlayer2',"
                             "interface='org.mpris.MediaPlayer2.Player',member='Seeked'",
                             &MprisCallbacks::OnSeeked, this);
    if (r >= 0)
        r = sd_bus_add_match(bus, nullptr,
                             "type='signal',path='/org/mpris/"
                             "MediaPlayer2',interface='org.mpris.MediaPlayer2.TrackList'",
                             &MprisCallbacks::OnTrackList, this);
    // Any failed step discards the half-set-up bus; bus_ stays null and Run tries again later.
    if (r < 0) {
        if (bus) sd_bus_close_unref(bus);
        return;
    }
    bus_ = bus;
    connected_ = true;
}

void MprisWatcher::Disconnect() {
    // sd_bus_close_unref returns null, which clears bus_.
    if (bus_) bus_ = sd_bus_close_unref(bus_);
    bus_ = nullptr;
    connected_ = false;
    owners_.clear();
    pending_.clear();
    pendingTracks_.clear();
    {
        std::lock_guard lock(mutex_);
        // players_ is cleared under the lock because Current may be reading it.
        players_.clear();
    }
    Touch();
}

void MprisWatcher::ScanPlayers() {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // ListNames returns every name on the bus; only the MPRIS names are kept.
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames", &error, &reply, "");
    std::vector<std::string> names;
    if (r >= 0) {
        char** strv = nullptr;
        // The string list and each of its strings are freed here once copied.
        if (sd_bus_message_read_strv(reply, &strv) >= 0 && strv) {
            for (char** s = strv; *s; ++s) {
                if (IsPlayerName(*s)) names.emplace_back(*s);
                free(*s);
            }
            free(strv);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    for (const auto& name : names) {
        const char* owner = nullptr;
        sd_bus_message* ownerReply = nullptr;
        sd_bus_error ownerError = SD_BUS_ERROR_NULL;
        // Signals carry the owner's unique name, so each player's owner is looked up and mapped to
        // the player's well-known name.
        if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetNameOwner", &ownerError, &ownerReply,
                               "s", name.c_str()) >= 0 &&
            sd_bus_message_read(ownerReply, "s", &owner) >= 0 && owner) {
            owners_[owner] = name;
            {
                std::lock_guard lock(mutex_);
                auto& p = players_[name];
                // An existing Player is kept, so a rescan does not lose its play history.
                if (!p) p = std::make_shared<Player>();
                p->state.BusName = name;
            }
            RefreshPlayer(name);
        }
        sd_bus_message_unref(ownerReply);
        sd_bus_error_free(&ownerError);
    }
    Touch();
}

void MprisWatcher::RefreshPlayer(const std::string& name) {
    bool hasTrackList = false;
    // The root interface gives Identity and HasTrackList; the player interface gives status,
    // position, rate and metadata. Each call is made before mutex_ is taken, and the lock is held
    // only while the reply is read.
    for (const char* iface : {kRootIface, kPlayerIface}) {
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call_method(bus_, name.c_str(), kPath, "org.freedesktop.DBus.Properties",
                                   "GetAll", &error, &reply, "s", iface);
        if (r >= 0) {
            const int64_t now = NowUs();
            std::lock_guard lock(mutex_);
            auto it = players_.find(name);
            // The player may have gone away between the call and this point.
            if (it != players_.end()) {
                Player& p = *it->second;
                ForEachEntry(reply, [&](const std::string& key) {
                    if (std::strcmp(iface, kPlayerIface) == 0 && key == "Metadata")
                        return ApplyMetadata(reply, p.state);
                    Value v;
                    int rr = ReadVariant(reply, v);
                    if (rr < 0) return rr;
                    if (key == "Identity")
                        p.state.Identity = v.text;
                    else if (key == "HasTrackList")
                        p.state.HasTrackList = v.number != 0;
                    else if (key == "PlaybackStatus") {
                        auto old = p.state.PlaybackStatus;
                        p.state.PlaybackStatus =
                            v.text == "Playing"  ? MediaPlayerState::Status::Playing
                            : v.text == "Paused" ? MediaPlayerState::Status::Paused
                                                 : MediaPlayerState::Status::Stopped;
                        // playingSince moves only when playback starts. lastPlayed moves whenever
                        // playback was or is running, and Current uses both to rank players.
                        if (p.state.PlaybackStatus == MediaPlayerState::Status::Playing &&
                            old != p.state.PlaybackStatus)
                            p.playingSince = now;
                        if (old == MediaPlayerState::Status::Playing ||
                            p.state.PlaybackStatus == MediaPlayerState::Status::Playing)
                            p.lastPlayed = now;
                    } else if (key == "Position" && v.isNumber)
                        p.SetPosition(v.number, now);
                    else if (key == "Rate" && v.isNumber)
                        p.rate = v.real;
                    return 0;
                });
                hasTrackList = p.state.HasTrackList;
                // Reindexes against the track list already held; a fresh list follows from
                // RefreshTracks when the player has one.
                p.IndexTrack();
            }
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }
    if (hasTrackList) RefreshTracks(name);
    Touch();
}

void MprisWatcher::RefreshTracks(const std::string& name) {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Tracks is a list of object paths, read into Value::list.
    int r = sd_bus_call_method(bus_, name.c_str(), kPath, "org.freedesktop.DBus.Properties", "Get",
                               &error, &reply, "ss", kTrackListIface, "Tracks");
    if (r >= 0) {
        Value v;
        if (ReadVariant(reply, v) >= 0) {
            std::lock_guard lock(mutex_);
            if (auto it = players_.find(name); it != players_.end()) {
                it->second->tracks = std::move(v.list);
                it->second->IndexTrack();
            }
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    Touch();
}

void MprisWatcher::PollPositions() {
    // Players do not signal the position as it runs; a look a second keeps it from drifting.
    std::vector<std::string> names;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, p] : players_)
            if (p->state.PlaybackStatus == MediaPlayerState::Status::Playing) names.push_back(name);
    }
    for (const auto& name : names) {
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_call_method(bus_, name.c_str(), kPath, "org.freedesktop.DBus.Properties", "Get",
                               &error, &reply, "ss", kPlayerIface, "Position") >= 0) {
            Value v;
            if (ReadVariant(reply, v) >= 0 && v.isNumber) {
                std::lock_guard lock(mutex_);
                if (auto it = players_.find(name); it != players_.end())
                    it->second->SetPosition(v.number, NowUs());
            }
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }
}

int MprisWatcher::OnNameOwnerChanged(sd_bus_message* m) {
    auto* self = this;
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    // Reads the name, the old owner and the new owner; an empty owner string means no owner.
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || !IsPlayerName(name))
        return 0;
    // The old owner has left, so its mapping and its player are dropped.
    if (oldOwner && *oldOwner) {
        self->owners_.erase(oldOwner);
        std::lock_guard lock(self->mutex_);
        self->players_.erase(name);
    }
    if (newOwner && *newOwner) {
        self->owners_[newOwner] = name;
        {
            std::lock_guard lock(self->mutex_);
            auto& p = self->players_[name];
            // A new owner always gets a fresh Player, replacing any left over, and a full refresh
            // is queued.
            p = std::make_shared<Player>();
            p->state.BusName = name;
        }
        self->pending_.push_back(name);
    }
    self->Touch();
    return 0;
}

int MprisWatcher::OnPropertiesChanged(sd_bus_message* m) {
    auto* self = this;
    const std::string name = self->NameOfOwner(sd_bus_message_get_sender(m));
    if (name.empty()) return 0;
    const char* iface = nullptr;
    if (sd_bus_message_read(m, "s", &iface) < 0 || !iface) return 0;
    const bool player = std::strcmp(iface, kPlayerIface) == 0;
    // Track list changes are fetched later with Get; the values carried by this signal are not
    // read.
    if (std::strcmp(iface, kTrackListIface) == 0) {
        self->pendingTracks_.push_back(name);
        return 0;
    }
    // Properties of any other interface are ignored.
    if (!player && std::strcmp(iface, kRootIface) != 0) return 0;
    bool trackChanged = false, statusChanged = false;
    {
        const int64_t now = NowUs();
        std::lock_guard lock(self->mutex_);
        auto it = self->players_.find(name);
        if (it == self->players_.end()) return 0;
        Player& p = *it->second;
        int r = ForEachEntry(m, [&](const std::string& key) {
            if (player && key == "Metadata") {
                trackChanged = true;
                return ApplyMetadata(m, p.state);
            }
            Value v;
            int rr = ReadVariant(m, v);
            if (rr < 0) return rr;
            // How the freeze works: playing from 10 s stamped 3 s ago at rate 1 and then paused
            // stores 13 s with the pause time as the stamp, so later reads stay at 13 s.
            if (key == "PlaybackStatus") {
                auto old = p.state.PlaybackStatus;
                p.SetPosition(p.PositionAt(now), now); // freeze the running position first
                p.state.PlaybackStatus = v.text == "Playing"  ? MediaPlayerState::Status::Playing
                                         : v.text == "Paused" ? MediaPlayerState::Status::Paused
                                                              : MediaPlayerState::Status::Stopped;
                if (old != p.state.PlaybackStatus) {
                    statusChanged = true;
                    if (p.state.PlaybackStatus == MediaPlayerState::Status::Playing)
                        p.playingSince = now;
                    if (old == MediaPlayerState::Status::Playing) p.lastPlayed = now;
                }
                // Stopped resets the position to 0.
                if (p.state.PlaybackStatus == MediaPlayerState::Status::Stopped)
                    p.SetPosition(0, now);
            } else if (key == "Rate" && v.isNumber) {
                // Time up to now is counted at the old rate before the new rate applies.
                p.SetPosition(p.PositionAt(now), now);
                p.rate = v.real;
            } else if (key == "Position" && v.isNumber)
                p.SetPosition(v.number, now);
            else if (key == "Identity")
                p.state.Identity = v.text;
            else if (key == "HasTrackList")
                p.state.HasTrackList = v.number != 0;
            return 0;
        });
        if (r < 0) trackChanged = true; // a reply we could not read: ask afresh
        if (trackChanged) {
            // A new track starts from 0 until the queued refresh reports its real position.
            p.SetPosition(0, now);
            p.IndexTrack();
        }
        // Properties sent without their values ("invalidated") are fetched.
        char** invalidated = nullptr;
        // Skipped after a failed parse, because the message is then not positioned at this list.
        if (r >= 0 && sd_bus_message_read_strv(m, &invalidated) >= 0 && invalidated) {
            // Any invalidated property triggers a full refresh.
            if (*invalidated) trackChanged = true;
            for (char** s = invalidated; *s; ++s) free(*s);
            free(invalidated);
        }
    }
    // The position of a new track or a resumed one comes with the next full look.
    if (trackChanged || statusChanged) self->pending_.push_back(name);
    self->Touch();
    return 0;
}

int MprisWatcher::OnSeeked(sd_bus_message* m) {
    auto* self = this;
    const std::string name = self->NameOfOwner(sd_bus_message_get_sender(m));
    int64_t us = 0;
    // Seeked carries the new position in microseconds as a signed 64-bit value, and it replaces
    // the projected position with a fresh stamp.
    if (name.empty() || sd_bus_message_read(m, "x", &us) < 0) return 0;
    {
        std::lock_guard lock(self->mutex_);
        if (auto it = self->players_.find(name); it != self->players_.end())
            it->second->SetPosition(us, NowUs());
    }
    self->Touch();
    return 0;
}

int MprisWatcher::OnTrackList(sd_bus_message* m) {
    auto* self = this;
    const std::string name = self->NameOfOwner(sd_bus_message_get_sender(m));
    // Every TrackList signal only queues a re-read of Tracks; the refresh itself calls Touch.
    if (!name.empty()) self->pendingTracks_.push_back(name);
    return 0;
}

} // namespace vantorel
