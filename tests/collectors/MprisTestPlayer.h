/*
 * Starts a private dbus-daemon child and reads the bus address it prints into a pipe. TestPlayer
 * connects to that address, exports the root, Player and TrackList MPRIS interfaces on one object
 * path, and serves them from its own thread. The test thread's setters change state under mutex_
 * and queue the names of changed properties. Run drains that queue, sends the change and Seeked
 * signals, then answers incoming calls, with getters locking the same mutex. Stop joins the thread
 * before closing the connection, so the thread never touches a closed bus.
 */
#pragma once
// A private session bus (a real dbus-daemon child) and a small MPRIS player on it, for the
// media-source tests. The player runs its own connection on its own thread; the test changes
// its state and the player sends the signals a real one would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::testbus {

class DbusDaemon {
public:
    // The child writes its address to the pipe and the parent reads it. If pipe or exec fails, or
    // nothing arrives within five seconds, Address() is empty.
    DbusDaemon() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child keeps only the write end, whose descriptor number it passes to the daemon.
            close(fds[0]);
            // Its complaints about fd limits under a container are noise here.
            int devNull = open("/dev/null", O_WRONLY);
            if (devNull >= 0) dup2(devNull, 2);
            std::string printTo = "--print-address=" + std::to_string(fds[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                   printTo.c_str(), (char*)nullptr);
            // Reached only when exec fails; _exit leaves the forked copy's atexit handlers and
            // destructors unrun.
            _exit(127);
        }
        // With its own write end closed, the parent's read sees end-of-file once the child exits
        // without writing.
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char buf[512];
        size_t got = 0;
        // The address comes within moments; five seconds is the outer limit.
        while (got < sizeof buf - 1 && poll(&p, 1, 5000) > 0) {
            ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
            if (n <= 0) break;
            got += size_t(n);
            if (std::memchr(buf, '\n', got)) break;
        }
        close(fds[0]);
        address_.assign(buf, got);
        // Keeps only the first line, dropping the newline.
        if (auto nl = address_.find('\n'); nl != std::string::npos) address_.resize(nl);
    }
    ~DbusDaemon() { Kill(); }
    // waitpid reaps the child. Resetting pid_ makes a later call, such as the destructor's after
    // an explicit Kill, do nothing.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    const std::string& Address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// In Metadata, empty strings and a negative LengthUs leave that entry out.
struct Track {
    std::string Id, Title, Album, Url;
    std::vector<std::string> Artists;
    int64_t LengthUs = -1;
};

class TestPlayer {
public:
    TestPlayer(std::string address, std::string suffix, std::string identity)
        : address_(std::move(address)), suffix_(std::move(suffix)), identity_(std::move(identity)) {
    }
    ~TestPlayer() { Stop(); }

    // Connects and takes the player's name; false when the bus refuses.
    bool Start() {
        // If Start fails partway, bus_ stays allocated; Stop, called by the destructor, closes it.
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
            return false;
        const char* path = "/org/mpris/MediaPlayer2";
        // Each vtable gets this as userdata, so the static getters reach the instance through
        // Self.
        if (sd_bus_add_object_vtable(bus_, nullptr, path, "org.mpris.MediaPlayer2", kRoot, this) <
                0 ||
            sd_bus_add_object_vtable(bus_, nullptr, path, "org.mpris.MediaPlayer2.Player", kPlayer,
                                     this) < 0 ||
            sd_bus_add_object_vtable(bus_, nullptr, path, "org.mpris.MediaPlayer2.TrackList",
                                     kTrackList, this) < 0)
            return false;
        if (sd_bus_request_name(bus_, ("org.mpris.MediaPlayer2." + suffix_).c_str(), 0) < 0)
            return false;
        // The thread starts only after every registration succeeded, so Run never sees a
        // half-set-up bus.
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    // The player leaves the bus.
    void Stop() {
        // Run checks stop_ at least every 10 ms (the sd_bus_wait timeout, or the frozen sleep of 5
        // ms), so the join returns soon.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        // sd_bus_flush_close_unref returns null, which resets bus_ and makes a second Stop
        // harmless.
        if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    }
    // The player stops answering (busy) until Stop().
    void Freeze() { frozen_ = true; }

    void SetTrack(const Track& t) {
        Change([&] { track_ = t; }, "Metadata");
    }
    void SetStatus(const std::string& s) {
        Change([&] { status_ = s; }, "PlaybackStatus");
    }
    void SetPosition(int64_t us) {
        // Position is an explicit property, so no change signal is queued; clients see the value
        // only when they read it.
        Change([&] { positionUs_ = us; }, nullptr);
    }
    void SetTracks(const std::vector<std::string>& ids) {
        Change([&] { tracks_ = ids; }, "Tracks");
    }
    // Run sends Seeked with the position it reads in the same locked snapshot that clears seek_.
    void Seek(int64_t us) {
        Change([&] { positionUs_ = us; }, nullptr);
        std::lock_guard lock(mutex_);
        seek_ = true;
    }

private:
    // Runs the state change and queues the property name under one lock, so Run never sees a name
    // without its new value.
    void Change(const std::function<void()>& f, const char* property) {
        std::lock_guard lock(mutex_);
        f();
        if (property) emits_.push_back(property);
    }

    void Run() {
        while (!stop_) {
            if (frozen_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::vector<std::string> emits;
            bool seek = false;
            int64_t position = 0;
            {
                std::lock_guard lock(mutex_);
                // Swapping empties emits_, so each queued name is sent once. Signals go out after
                // the lock is released because sd_bus_emit_properties_changed calls the getters,
                // which lock the non-recursive mutex_.
                emits.swap(emits_);
                seek = seek_;
                seek_ = false;
                position = positionUs_;
            }
            const char* path = "/org/mpris/MediaPlayer2";
            for (const auto& e : emits) {
                // Tracks is an invalidating TrackList property, so only its name is sent; every
                // other name belongs to the Player interface.
                if (e == "Tracks")
                    sd_bus_emit_properties_changed(bus_, path, "org.mpris.MediaPlayer2.TrackList",
                                                   "Tracks", nullptr);
                else
                    sd_bus_emit_properties_changed(bus_, path, "org.mpris.MediaPlayer2.Player",
                                                   e.c_str(), nullptr);
            }
            if (seek)
                sd_bus_emit_signal(bus_, path, "org.mpris.MediaPlayer2.Player", "Seeked", "x",
                                   position);
            int r;
            // Handles every pending message until none is left. A negative result means the
            // connection failed, and the thread ends.
            while ((r = sd_bus_process(bus_, nullptr)) > 0) {
            }
            if (r < 0) break;
            // Waits at most 10000 microseconds, so new changes and stop_ are picked up within
            // about 10 ms.
            sd_bus_wait(bus_, 10000);
        }
    }

    static TestPlayer* Self(void* p) { return static_cast<TestPlayer*>(p); }
    static int GetIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                           void* p, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", Self(p)->identity_.c_str());
    }
    static int GetTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                       sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 1);
    }
    static int GetRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                       sd_bus_error*) {
        return sd_bus_message_append(reply, "d", 1.0);
    }
    static int GetStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* p, sd_bus_error*) {
        // Getters run on the player thread while the test thread may be changing the same fields.
        std::lock_guard lock(Self(p)->mutex_);
        return sd_bus_message_append(reply, "s", Self(p)->status_.c_str());
    }
    static int GetPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                           void* p, sd_bus_error*) {
        std::lock_guard lock(Self(p)->mutex_);
        return sd_bus_message_append(reply, "x", Self(p)->positionUs_);
    }
    static int GetTracks(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* p, sd_bus_error*) {
        std::lock_guard lock(Self(p)->mutex_);
        // Each id must be a valid object path, or the append fails. The first error skips the
        // remaining appends and is returned.
        int r = sd_bus_message_open_container(reply, 'a', "o");
        for (const auto& id : Self(p)->tracks_)
            if (r >= 0) r = sd_bus_message_append(reply, "o", id.c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    // Builds an a{sv} dictionary. r carries the first error through every later step, so nothing
    // is appended after a failure.
    static int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                           void* p, sd_bus_error*) {
        std::lock_guard lock(Self(p)->mutex_);
        const Track& t = Self(p)->track_;
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        if (r >= 0 && !t.Id.empty())
            r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", t.Id.c_str());
        if (r >= 0 && !t.Title.empty())
            r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", t.Title.c_str());
        if (r >= 0 && !t.Album.empty())
            r = sd_bus_message_append(reply, "{sv}", "xesam:album", "s", t.Album.c_str());
        if (r >= 0 && !t.Url.empty())
            r = sd_bus_message_append(reply, "{sv}", "xesam:url", "s", t.Url.c_str());
        if (r >= 0 && t.LengthUs >= 0)
            r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", t.LengthUs);
        // Something the watcher does not know, to be skipped.
        if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "xesam:trackNumber", "i", 3);
        // A string-array variant needs its entry, variant and array containers opened by hand, and
        // closed in reverse order below.
        if (r >= 0 && !t.Artists.empty()) {
            r = sd_bus_message_open_container(reply, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(reply, "s", "xesam:artist");
            if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "as");
            if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "s");
            for (const auto& a : t.Artists)
                if (r >= 0) r = sd_bus_message_append(reply, "s", a.c_str());
            // Three closes, for the array, the variant and the dict entry; the outer dictionary is
            // closed on return.
            for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(reply);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }

    // The constant properties here never send change signals.
    static constexpr sd_bus_vtable kRoot[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("HasTrackList", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END};
    // Seeked is declared so that the emit in Run matches a signal of this interface.
    static constexpr sd_bus_vtable kPlayer[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY("Position", "x", GetPosition, 0, SD_BUS_VTABLE_PROPERTY_EXPLICIT),
        SD_BUS_PROPERTY("Rate", "d", GetRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("Seeked", "x", 0),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kTrackList[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Tracks", "ao", GetTracks, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
        SD_BUS_VTABLE_END};

    std::string address_, suffix_, identity_;
    sd_bus* bus_ = nullptr;
    std::thread thread_;
    // Read by Run without taking mutex_.
    std::atomic<bool> stop_{false}, frozen_{false};
    // Guards track_, status_, positionUs_, tracks_, emits_ and seek_ between the test thread and
    // the player thread.
    std::mutex mutex_;
    Track track_;
    std::string status_ = "Stopped";
    int64_t positionUs_ = 0;
    std::vector<std::string> tracks_;
    std::vector<std::string> emits_;
    bool seek_ = false;
};

} // namespace vantorel::testbus
