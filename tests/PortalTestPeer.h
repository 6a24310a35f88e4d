/*
 * Serves its own desktop portal on a private bus from a background thread, so client code can be
 * tested against portals that behave well and portals that do not. Start joins the bus, registers
 * the shortcuts object (in NoInterface mode a Settings object holding only a version), a Registry
 * object and a fallback Session object, claims the portal name and starts Run. Test threads then
 * read what the client sent through Bindings, AppId, Session and Closed, and queue Activated
 * signals with Fire. The mutex guards the data shared by the bus thread and the test thread.
 */
#pragma once
// A desktop portal of our own on a private bus: org.freedesktop.portal.Desktop with the
// GlobalShortcuts methods, Request responses and Activated signals, served from its own
// thread. Its behaviour is chosen per test: well, mute, refusing or talking nonsense.
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collectors/MprisTestPlayer.h"

namespace vantorel::testbus {

class TestPortal {
public:
    // Fixed at construction and read by the bus thread; each value changes one step of the
    // exchange in Start, Run, Respond, CreateSession or BindShortcuts.
    enum class Mode {
        Answer,          // as a portal should
        NoInterface,     // the portal is there, GlobalShortcuts is not
        Mute,            // never answers anything
        MuteCalls,       // tells its version, answers no method call
        NoResponse,      // answers the calls, never sends the responses
        CancelBind,      // the user said no (response 1)
        FailBind,        // response 2 to BindShortcuts
        GarbageResponse, // a Response signal that is no (ua{sv})
        NoSessionHandle, // a CreateSession response without a usable session handle
    };
    struct Shortcut {
        std::string Id, Description, Trigger;
    };

    // Nothing touches the bus until Start; the address names the private bus the portal joins as a
    // client.
    TestPortal(std::string address, Mode mode) : address_(std::move(address)), mode_(mode) {}
    ~TestPortal() { Stop(); }

    // On failure it returns false, possibly with the bus already open; Stop, which the destructor
    // also calls, closes it. Every handler receives this object as userdata.
    bool Start() {
        if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 ||
            sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0)
            return false;
        const char* path = "/org/freedesktop/portal/desktop";
        // In NoInterface mode the same path carries a Settings interface with just the version
        // property, so the portal answers but has no GlobalShortcuts.
        const sd_bus_vtable* table = mode_ == Mode::NoInterface ? kOther : kShortcuts;
        const char* iface = mode_ == Mode::NoInterface ? "org.freedesktop.portal.Settings"
                                                       : "org.freedesktop.portal.GlobalShortcuts";
        // The fallback vtable serves Close on any object below the session path, so each session
        // path the client derives can be closed.
        if (sd_bus_add_object_vtable(bus_, nullptr, path, iface, table, this) < 0 ||
            sd_bus_add_object_vtable(bus_, nullptr, path, "org.freedesktop.host.portal.Registry",
                                     kRegistry, this) < 0 ||
            sd_bus_add_fallback_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop/session",
                                       "org.freedesktop.portal.Session", kSession, nullptr,
                                       this) < 0)
            return false;
        // The name is claimed only after the objects exist, so a client that sees the name already
        // finds them.
        if (sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0) < 0) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    // The portal leaves the bus.
    void Stop() {
        // Run reads stop_ only between waits of at most 10 ms, so the join returns soon after.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        // sd_bus_flush_close_unref returns nullptr, which clears bus_ so that a second Stop does
        // nothing.
        if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    }

    std::vector<std::vector<Shortcut>> Bindings() const {
        std::lock_guard lock(mutex_);
        return bindings_;
    }
    // Counts Close calls on any session object, whatever the mode, except Mute, which processes no
    // messages.
    int Closed() const { return closed_; }
    // The application id the client registered under, if it did.
    std::string AppId() const {
        std::lock_guard lock(mutex_);
        return appId_;
    }
    // Sends Activated for the latest session; `garbage` sends one of the wrong shape.
    void Fire(const std::string& id, bool garbage = false, const std::string& session = "") {
        std::lock_guard lock(mutex_);
        fires_.push_back({id, garbage, session});
    }
    std::string Session() const {
        std::lock_guard lock(mutex_);
        return session_;
    }

private:
    struct FireRequest {
        std::string id;
        bool garbage;
        std::string session;
    };

    // Each pass sends the queued Activated signals, handles every pending message, then waits up
    // to 10 ms for more; a processing error ends the thread. Mute mode only sleeps, so no call is
    // ever answered.
    void Run() {
        while (!stop_) {
            if (mode_ == Mode::Mute) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::vector<FireRequest> fires;
            std::string session, client;
            {
                std::lock_guard lock(mutex_);
                // Swapping empties the shared queue, so each request goes out once and no bus call
                // runs under the lock.
                fires.swap(fires_);
                session = session_;
                client = client_;
            }
            for (const auto& f : fires) {
                sd_bus_message* m = nullptr;
                if (sd_bus_message_new_signal(bus_, &m, "/org/freedesktop/portal/desktop",
                                              "org.freedesktop.portal.GlobalShortcuts",
                                              "Activated") < 0)
                    continue;
                // Activated goes only to the client that created the latest session.
                sd_bus_message_set_destination(m, client.c_str());
                const std::string s = f.session.empty() ? session : f.session;
                // The garbage form carries a lone string instead of the osta{sv} body.
                if (f.garbage)
                    sd_bus_message_append(m, "s", f.id.c_str());
                else
                    sd_bus_message_append(m, "osta{sv}", s.c_str(), f.id.c_str(), uint64_t(1234),
                                          0);
                sd_bus_send(bus_, m, nullptr);
                sd_bus_message_unref(m);
            }
            int r;
            // sd_bus_process returns a positive value while it handled something, so this drains
            // every queued message before waiting.
            while ((r = sd_bus_process(bus_, nullptr)) > 0) {
            }
            if (r < 0) break;
            // The timeout is in microseconds: 10 ms.
            sd_bus_wait(bus_, 10000);
        }
    }

    static TestPortal* Self(void* p) { return static_cast<TestPortal*>(p); }

    // Turns a unique name like ":1.42" into "1_42", the form used in request and session paths.
    static std::string Escaped(const char* sender) {
        std::string s = sender && *sender == ':' ? sender + 1 : (sender ? sender : "");
        for (char& c : s)
            if (c == '.') c = '_';
        return s;
    }

    // Reads the a{sv} options for their handle_token.
    static std::string Token(sd_bus_message* m) {
        std::string token;
        if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return token;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            const char* value = nullptr;
            if (key && strcmp(key, "handle_token") == 0 &&
                sd_bus_message_read(m, "v", "s", &value) >= 0 && value)
                token = value;
            else
                sd_bus_message_skip(m, "v");
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        return token;
    }

    // Answers with the request object, then its Response: `fill` adds the results.
    template <class F>
    int Respond(sd_bus_message* call, const std::string& token, uint32_t code, F&& fill) {
        TestPortal& self = *this;
        const char* sender = sd_bus_message_get_sender(call);
        const std::string request =
            "/org/freedesktop/portal/desktop/request/" + Escaped(sender) + "/" + token;
        // Returning 1 marks the call handled, so sd-bus sends no error reply either and the caller
        // waits unanswered.
        if (mode_ == Mode::MuteCalls) return 1; // handled, never answered
        int r = sd_bus_reply_method_return(call, "o", request.c_str());
        if (r < 0 || mode_ == Mode::NoResponse) return r;
        sd_bus_message* m = nullptr;
        r = sd_bus_message_new_signal(self.bus_, &m, request.c_str(),
                                      "org.freedesktop.portal.Request", "Response");
        if (r < 0) return r;
        sd_bus_message_set_destination(m, sender);
        if (mode_ == Mode::GarbageResponse) {
            r = sd_bus_message_append(m, "s", "nonsense");
        } else {
            r = sd_bus_message_append(m, "u", code);
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0) r = fill(m);
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
        if (r >= 0) r = sd_bus_send(self.bus_, m, nullptr);
        sd_bus_message_unref(m);
        // A negative return makes sd-bus answer the call with an error; a positive one marks it
        // handled.
        return r < 0 ? r : 1;
    }

    // Stores the session path and the caller before replying, so Run aims Activated at this
    // client; a later CreateSession overwrites both.
    static int CreateSession(sd_bus_message* m, void* p, sd_bus_error*) {
        TestPortal& self = *Self(p);
        const std::string token = Token(m);
        const char* sender = sd_bus_message_get_sender(m);
        const std::string session =
            "/org/freedesktop/portal/desktop/session/" + Escaped(sender) + "/" + token;
        {
            std::lock_guard lock(self.mutex_);
            self.session_ = session;
            self.client_ = sender ? sender : "";
        }
        return self.Respond(m, token, 0, [&](sd_bus_message* r) {
            // The handle arrives as a uint32 variant instead of a string.
            if (self.mode_ == Mode::NoSessionHandle)
                return sd_bus_message_append(r, "{sv}", "session_handle", "u", 7u);
            return sd_bus_message_append(r, "{sv}", "session_handle", "s", session.c_str());
        });
    }

    // Reads the session object, the (id, options) array and the parent window, then the request
    // options, and echoes every shortcut back with a trigger_description of "Press " plus its
    // preferred_trigger. The list is recorded in every mode, including CancelBind and FailBind.
    static int BindShortcuts(sd_bus_message* m, void* p, sd_bus_error*) {
        TestPortal& self = *Self(p);
        const char* session = nullptr;
        int r = sd_bus_message_read(m, "o", &session);
        std::vector<Shortcut> got;
        if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "(sa{sv})");
        // Entering returns 0 at the end of the array and ends the loop; a negative value stops the
        // parse and fails the call at the check below.
        while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
            const char* id = nullptr;
            sd_bus_message_read(m, "s", &id);
            // An unreadable id is recorded as empty text.
            Shortcut s{id ? id : "", {}, {}};
            sd_bus_message_enter_container(m, 'a', "{sv}");
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                const char* value = nullptr;
                sd_bus_message_read(m, "s", &key);
                // Only string values are kept; a key is stored only for description and
                // preferred_trigger.
                sd_bus_message_read(m, "v", "s", &value);
                if (key && value && strcmp(key, "description") == 0) s.Description = value;
                if (key && value && strcmp(key, "preferred_trigger") == 0) s.Trigger = value;
                sd_bus_message_exit_container(m);
            }
            // The first exit leaves the options dictionary, the second the struct.
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
            got.push_back(s);
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
        const char* parent = nullptr;
        if (r >= 0) r = sd_bus_message_read(m, "s", &parent);
        if (r < 0) return r;
        const std::string token = Token(m);
        {
            std::lock_guard lock(self.mutex_);
            // Stored before Respond, so Bindings shows the call even when the answer is muted or
            // refused.
            self.bindings_.push_back(got);
        }
        // Response code: 1 for CancelBind, 2 for FailBind, 0 otherwise.
        const uint32_t code = self.mode_ == Mode::CancelBind ? 1
                              : self.mode_ == Mode::FailBind ? 2
                                                             : 0;
        return self.Respond(m, token, code, [&](sd_bus_message* reply) {
            // The results dictionary holds one entry, "shortcuts", whose variant wraps an array
            // with the same signature the call sent.
            int rr = sd_bus_message_open_container(reply, 'e', "sv");
            if (rr >= 0) rr = sd_bus_message_append(reply, "s", "shortcuts");
            if (rr >= 0) rr = sd_bus_message_open_container(reply, 'v', "a(sa{sv})");
            if (rr >= 0) rr = sd_bus_message_open_container(reply, 'a', "(sa{sv})");
            for (const auto& s : got) {
                if (rr >= 0)
                    rr = sd_bus_message_append(reply, "(sa{sv})", s.Id.c_str(), 2, "description",
                                               "s", s.Description.c_str(), "trigger_description",
                                               "s", ("Press " + s.Trigger).c_str());
            }
            // Closes the array, the variant and the entry, innermost first.
            for (int i = 0; i < 3 && rr >= 0; ++i) rr = sd_bus_message_close_container(reply);
            return rr;
        });
    }

    // Stores the app id and ignores the options; it replies directly, so even in MuteCalls mode
    // Register is answered.
    static int Register(sd_bus_message* m, void* p, sd_bus_error*) {
        const char* id = nullptr;
        int r = sd_bus_message_read(m, "s", &id);
        if (r < 0) return r;
        {
            std::lock_guard lock(Self(p)->mutex_);
            Self(p)->appId_ = id ? id : "";
        }
        return sd_bus_reply_method_return(m, "");
    }

    static int Close(sd_bus_message* m, void* p, sd_bus_error*) {
        ++Self(p)->closed_;
        return sd_bus_reply_method_return(m, "");
    }

    // Reports version 1 for either interface; the property is constant.
    static int Version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                       sd_bus_error*) {
        return sd_bus_message_append(reply, "u", 1u);
    }

    // Method signatures must match what the handlers read; UNPRIVILEGED lets any caller on the bus
    // invoke them.
    static constexpr sd_bus_vtable kShortcuts[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("CreateSession", "a{sv}", "o", CreateSession, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("BindShortcuts", "oa(sa{sv})sa{sv}", "o", BindShortcuts,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("version", "u", Version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("Activated", "osta{sv}", 0),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kOther[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("version", "u", Version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kRegistry[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Register", "sa{sv}", "", Register, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    // Served through the fallback registration, so it answers on every session path.
    static constexpr sd_bus_vtable kSession[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Close", "", "", Close, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    std::string address_;
    Mode mode_;
    sd_bus* bus_ = nullptr;
    std::thread thread_;
    // Set by the test thread, read by Run.
    std::atomic<bool> stop_{false};
    // Incremented on the bus thread without the mutex.
    std::atomic<int> closed_{0};
    mutable std::mutex mutex_;
    std::vector<std::vector<Shortcut>> bindings_;
    std::vector<FireRequest> fires_;
    // session_ and client_ come from the latest CreateSession, appId_ from Register.
    std::string session_, client_, appId_;
};

} // namespace vantorel::testbus
