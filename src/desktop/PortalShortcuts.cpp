/*
 * Binds global shortcuts through the desktop portal's GlobalShortcuts interface on the session
 * bus, doing the bus work on a thread of its own. The constructor connects within the call limit
 * and probes the portal; only when the portal offers the interface does it start Run on a
 * background thread. Bind, on the caller's thread, stores a request under mutex_ and rings ring_.
 * Run takes the request, and Establish creates a session and then binds the shortcuts, each time
 * waiting for the Request object's Response signal. State, problem, bound shortcuts and
 * activations come back under mutex_ with wake_ rung, and Dispatch hands the activations to the
 * callback.
 */
#include "desktop/PortalShortcuts.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "desktop/HotKeys.h"
#include "platform/linux/BusMessage.h"
#include "support/Text.h"

namespace vantorel {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kAppId = "vantorel"; // data/desktop/vantorel.desktop

// Monotonic microseconds, the clock that sd-bus timeouts use as well, so deadlines are unaffected
// by changes to the wall clock.
int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// sd-bus messages and errors, freed on every way out.
struct Message {
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};
struct Error {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&e); }
};
struct Slot {
    sd_bus_slot* s = nullptr;
    ~Slot() { sd_bus_slot_unref(s); }
};

// Reads a variant holding a string or an object path; anything else is skipped.
int ReadTextVariant(sd_bus_message* m, std::string& out, bool& found) {
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    // A peek result of 0 means the container holds no more items, which counts as a malformed
    // message.
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    if (contents && (strcmp(contents, "s") == 0 || strcmp(contents, "o") == 0)) {
        const char* text = nullptr;
        r = sd_bus_message_read(m, "v", contents, &text);
        // found is set only when a string was read, so callers can tell a missing entry from an
        // empty one.
        if (r >= 0 && text) out = text, found = true;
        return r;
    }
    // Other types are stepped over, so the enclosing dictionary stays readable.
    return sd_bus_message_skip(m, "v");
}

// The "shortcuts" of a BindShortcuts answer: a variant holding a(sa{sv}).
int ReadShortcuts(sd_bus_message* m, std::vector<PortalShortcuts::Binding>& out) {
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    // Any other signature for "shortcuts" makes the whole answer malformed.
    if (!contents || strcmp(contents, "a(sa{sv})") != 0) return -EBADMSG;
    if ((r = sd_bus_message_enter_container(m, 'v', contents)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "(sa{sv})")) < 0) return r;
    // enter_container returns 0 after the last struct, which ends the loop; a negative result is
    // returned below.
    while ((r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
        const char* id = nullptr;
        if ((r = sd_bus_message_read(m, "s", &id)) < 0) return r;
        PortalShortcuts::Binding b{id ? id : "", {}, {}};
        // Each branch reads or skips the entry's variant, so the value is consumed before the next
        // key is read.
        r = ForEachEntry(m, [&](const std::string& key) {
            bool found = false;
            if (key == "description") return ReadTextVariant(m, b.Description, found);
            if (key == "trigger_description") return ReadTextVariant(m, b.Trigger, found);
            return sd_bus_message_skip(m, "v");
        });
        if (r < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        out.push_back(std::move(b));
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    // Leaves the array and then the variant, the reverse of the order they were entered.
    return sd_bus_message_exit_container(m);
}

// Prefers the bus error's message, then its name, and only then the errno text for r, whichever
// its sign.
std::string ErrorText(const sd_bus_error& e, int r) {
    if (e.message && *e.message) return e.message;
    if (e.name && *e.name) return e.name;
    return strerror(r < 0 ? -r : r);
}

} // namespace

// What a Request object answered; filled on the bus thread by OnResponse.
struct PortalShortcuts::Response {
    // got makes only the first Response count; garbage marks a response that could not be parsed.
    bool got = false, garbage = false;
    uint32_t code = 0;
    std::string session;
    bool hasSession = false;
    std::vector<Binding> shortcuts;
    bool hasShortcuts = false;
};

// sd-bus callbacks, friends of the class.
struct PortalSignals {
    static int OnResponse(sd_bus_message* m, void* wait, sd_bus_error*);
    static int OnActivated(sd_bus_message* m, void* self, sd_bus_error*);
    static int OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*);
};

PortalShortcuts::PortalShortcuts(std::string address, Limits limits)
    : address_(std::move(address)), limits_(limits) {
    // Both are non-blocking, so the drain loops stop at an empty counter instead of blocking.
    // wake_ signals the caller's thread and ring_ the bus thread.
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ring_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0 || ring_ < 0) {
        why_ = std::string("cannot make an event descriptor: ") + strerror(errno);
        return;
    }
    if (!Connect()) return;
    Probe();
    // Without the interface the bus is closed and no thread runs; why_ holds the reason, and Bind
    // reports it.
    if (!offered_) {
        bus_ = sd_bus_close_unref(bus_);
        return;
    }
    // The thread starts last, after the probe has set owner_ and version_.
    thread_ = std::thread([this] { Run(); });
}

PortalShortcuts::~PortalShortcuts() {
    // stop_ is set before the ring, so the woken thread sees it and leaves its loop.
    stop_ = true;
    if (thread_.joinable()) {
        Ring(ring_);
        // Joined before the bus is closed, because the thread uses the bus until it returns.
        thread_.join();
    }
    if (bus_) sd_bus_close_unref(bus_);
    if (wake_ >= 0) close(wake_);
    if (ring_ >= 0) close(ring_);
}

bool PortalShortcuts::Connect() {
    std::string address = address_;
    // An empty address_ means the user's session bus, found from the environment.
    if (address.empty()) {
        const char* env = getenv("DBUS_SESSION_BUS_ADDRESS");
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        if (env && *env)
            address = env;
        else if (runtime && *runtime)
            address = std::string("unix:path=") + runtime + "/bus";
        else {
            why_ = "no session bus (neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)";
            return false;
        }
    }
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    // Makes sd-bus send Hello and treat the link as a bus connection rather than a direct peer
    // connection.
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    // Set before the start: the greeting to the bus is a call too.
    if (r >= 0) r = sd_bus_set_method_call_timeout(bus, uint64_t(limits_.CallMs) * 1000);
    if (r >= 0) r = sd_bus_start(bus);
    const int64_t deadline = NowUs() + int64_t(limits_.CallMs) * 1000;
    // sd_bus_start may return before the greeting is done, so this drives the connection until it
    // is ready or the CallMs limit has passed.
    while (r >= 0 && sd_bus_is_ready(bus) <= 0) {
        // A positive result means work was done, so the bus is processed again before waiting.
        if ((r = sd_bus_process(bus, nullptr)) > 0) continue;
        if (r < 0) break;
        const int64_t left = deadline - NowUs();
        if (left <= 0) {
            r = -ETIMEDOUT;
            break;
        }
        r = sd_bus_wait(bus, uint64_t(left));
        // A signal that interrupts the wait is no error; the loop checks the time and waits again.
        if (r == -EINTR) r = 0;
    }
    if (r < 0) {
        why_ = "no session bus at " + address + " (" +
               (r == -ETIMEDOUT ? "no answer within " + std::to_string(limits_.CallMs) + " ms"
                                : std::string(strerror(-r))) +
               ")";
        if (bus) sd_bus_close_unref(bus);
        return false;
    }
    bus_ = bus;
    return true;
}

void PortalShortcuts::Probe() {
    // Outside a sandbox the portal knows us only by the name we register (newer portals): the
    // one of our desktop file, under which the desktop lists and remembers our shortcuts.
    // Older portals have no registry, which is no reason to stop.
    {
        Error error;
        Message call, reply;
        // The empty options dictionary is appended as a count of 0, and the reply is not read.
        if (sd_bus_message_new_method_call(bus_, &call.m, kService, kPath,
                                           "org.freedesktop.host.portal.Registry",
                                           "Register") >= 0 &&
            sd_bus_message_append(call.m, "sa{sv}", kAppId, 0) >= 0 &&
            sd_bus_call(bus_, call.m, uint64_t(limits_.ProbeMs) * 1000, &error.e, &reply.m) ==
                -ETIMEDOUT) {
            why_ = "the desktop portal did not answer within " + std::to_string(limits_.ProbeMs) +
                   " ms";
            return;
        }
    }
    Error error;
    Message call, reply;
    int r = sd_bus_message_new_method_call(bus_, &call.m, kService, kPath,
                                           "org.freedesktop.DBus.Properties", "Get");
    // Properties.Get of the interface's version; an error here is how a portal without
    // GlobalShortcuts shows itself.
    if (r >= 0) r = sd_bus_message_append(call.m, "ss", kInterface, "version");
    // The first call may have to start the portal: it gets longer.
    if (r >= 0) r = sd_bus_call(bus_, call.m, uint64_t(limits_.ProbeMs) * 1000, &error.e, &reply.m);
    if (r < 0) {
        // Errors are told apart by name: no portal at all, no answer in time, no such interface,
        // property, object or method, and anything else with the bus's own text.
        if (sd_bus_error_has_name(&error.e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
            sd_bus_error_has_name(&error.e, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
            why_ = std::string("no desktop portal (") + kService + ") on the session bus";
        else if (r == -ETIMEDOUT)
            why_ = "the desktop portal did not answer within " + std::to_string(limits_.ProbeMs) +
                   " ms";
        else if (sd_bus_error_has_names(&error.e, SD_BUS_ERROR_UNKNOWN_INTERFACE,
                                        SD_BUS_ERROR_UNKNOWN_PROPERTY, SD_BUS_ERROR_UNKNOWN_OBJECT,
                                        SD_BUS_ERROR_UNKNOWN_METHOD, SD_BUS_ERROR_INVALID_ARGS))
            why_ = std::string("the desktop portal does not offer ") + kInterface;
        else
            why_ = std::string("the desktop portal does not offer ") + kInterface + " (" +
                   ErrorText(error.e, r) + ")";
        return;
    }
    uint32_t version = 0;
    // The version comes as a variant holding an unsigned 32-bit number; version 0 counts as no
    // interface.
    r = sd_bus_message_read(reply.m, "v", "u", &version);
    if (r < 0 || version == 0) {
        why_ = std::string("the desktop portal gave no version of ") + kInterface;
        return;
    }
    Error ownerError;
    Message owner;
    const char* unique = nullptr;
    // Signals carry the sender's unique name, not the well-known portal name, so OnActivated
    // compares against the owner fetched here.
    if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &ownerError.e, &owner.m, "s",
                           kService) < 0 ||
        sd_bus_message_read(owner.m, "s", &unique) < 0 || !unique) {
        why_ = "the desktop portal left the session bus while asked";
        return;
    }
    owner_ = unique;
    // Activations come from the portal only, for our session only (checked in OnActivated).
    const std::string activated = std::string("type='signal',path='") + kPath + "',interface='" +
                                  kInterface + "',member='Activated'";
    const std::string ownerMatch =
        std::string("type='signal',sender='org.freedesktop.DBus',") +
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" + kService + "'";
    // A null slot makes each match floating: it lasts for the life of the bus connection and needs
    // no freeing.
    if (sd_bus_add_match(bus_, nullptr, activated.c_str(), &PortalSignals::OnActivated, this) < 0 ||
        sd_bus_add_match(bus_, nullptr, ownerMatch.c_str(), &PortalSignals::OnOwnerChanged, this) <
            0) {
        why_ = "the session bus refused to pass on the portal's signals";
        return;
    }
    version_ = version;
    // offered_ is set last, so any failure above leaves it false.
    offered_ = true;
}

void PortalShortcuts::Bind(const std::vector<Binding>& bindings,
                           std::function<void(const std::string& id)> activated) {
    // The callback is replaced even when nothing can be bound.
    activated_ = std::move(activated);
    if (!offered_) {
        // Without the portal nothing goes to the bus thread: an empty list gives Idle, and any
        // bindings give Failed with the probe's reason.
        SetState(bindings.empty() ? State::Idle : State::Failed, bindings.empty() ? "" : why_);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // An empty list is still a request; Establish then closes the session and reports Idle.
        request_ = bindings;
        // The state turns to Binding at once, so Status shows the request in progress before the
        // thread picks it up.
        state_ = bindings.empty() ? State::Idle : State::Binding;
        problem_.clear();
        bound_.clear();
    }
    Ring(ring_);
}

void PortalShortcuts::Dispatch() {
    uint64_t count = 0;
    // Drains the eventfd counter, so a poll on wake_ stops reporting it readable.
    while (read(wake_, &count, sizeof count) > 0) {
    }
    std::vector<std::string> fired;
    {
        std::lock_guard lock(mutex_);
        // The swap takes the whole queue under the lock, and the callbacks run without it, so a
        // callback may call Bind or Status.
        fired.swap(fired_);
    }
    for (const auto& id : fired)
        if (activated_) activated_(id);
}

PortalShortcuts::State PortalShortcuts::Status() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string PortalShortcuts::Problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

std::vector<PortalShortcuts::Binding> PortalShortcuts::Bound() const {
    std::lock_guard lock(mutex_);
    return bound_;
}

void PortalShortcuts::SetState(State state, std::string problem, std::vector<Binding> bound) {
    {
        std::lock_guard lock(mutex_);
        // A newer request makes this outcome stale.
        if (request_ && state != State::Binding) return;
        state_ = state;
        problem_ = std::move(problem);
        bound_ = std::move(bound);
    }
    // wake_ is rung after every accepted change, so the caller's thread can read the new state.
    Ring(wake_);
}

void PortalShortcuts::Ring(int fd) {
    const uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
        // Full counter: the reader wakes anyway.
    }
}

bool PortalShortcuts::Requested() {
    std::lock_guard lock(mutex_);
    return request_.has_value();
}

void PortalShortcuts::Run() {
    while (!stop_) {
        std::optional<std::vector<Binding>> request;
        {
            std::lock_guard lock(mutex_);
            // The swap empties request_, so Requested sees any Bind made after this point as new.
            request.swap(request_);
        }
        if (request && !lost_) {
            wanted_ = std::move(*request);
            // wanted_ is kept for OnOwnerChanged, which asks for it again when the portal comes
            // back.
            Establish(wanted_);
            continue;
        }
        if (lost_) {
            // Once lost_ is set, each request taken here is answered with Failed, and the thread
            // sleeps on ring_ until it is stopped or asked again.
            if (request) SetState(State::Failed, "the session bus connection was lost");
            pollfd p{ring_, POLLIN, 0};
            poll(&p, 1, -1);
            uint64_t count;
            while (read(ring_, &count, sizeof count) > 0) {
            }
            continue;
        }
        // No deadline and a condition that never holds: this processes signals such as Activated
        // and NameOwnerChanged until stop_ or a new request ends the wait.
        WaitFor([] { return false; }, INT64_MAX);
    }
    // The session is closed only while the bus still works.
    if (!lost_) CloseSession();
}

PortalShortcuts::Wait PortalShortcuts::WaitFor(const std::function<bool()>& done,
                                               int64_t deadlineUs) {
    while (true) {
        int r;
        // sd_bus_process handles one message per call and returns a positive value while more may
        // follow, so done is checked after each message.
        while ((r = sd_bus_process(bus_, nullptr)) > 0)
            if (done()) return Wait::Done;
        if (r < 0) {
            lost_ = true;
            SetState(State::Failed, "the session bus connection was lost");
            return Wait::Lost;
        }
        if (done()) return Wait::Done;
        // A new request or a stop ends any wait; the caller returns, and Run takes over.
        if (stop_ || Requested()) return Wait::Aborted;
        const int64_t now = NowUs();
        if (now >= deadlineUs) return Wait::TimedOut;
        int64_t waitUs = deadlineUs - now;
        uint64_t until = 0;
        // sd-bus may need to wake earlier, for instance for a pending call's timeout; its absolute
        // monotonic deadline shortens the wait.
        if (sd_bus_get_timeout(bus_, &until) > 0 && until != UINT64_MAX)
            waitUs = std::min<int64_t>(waitUs, std::max<int64_t>(0, int64_t(until) - now));
        const int events = sd_bus_get_events(bus_);
        if (events < 0) {
            lost_ = true;
            SetState(State::Failed, "the session bus connection was lost");
            return Wait::Lost;
        }
        pollfd fds[2] = {{sd_bus_get_fd(bus_), short(events), 0}, {ring_, POLLIN, 0}};
        // Rounded up, so a wait of 1500 µs polls for 2 ms rather than 1 ms, which would wake
        // before the deadline and go round again for nothing.
        const int64_t ms = (waitUs + 999) / 1000;
        poll(fds, 2, int(std::min<int64_t>(ms, INT_MAX)));
        // ring_ is drained so it does not keep poll returning; its cause is read from stop_ and
        // Requested on the next round.
        if (fds[1].revents) {
            uint64_t count;
            while (read(ring_, &count, sizeof count) > 0) {
            }
        }
    }
}

std::string PortalShortcuts::RequestPath(const std::string& token) const {
    const char* unique = nullptr;
    sd_bus_get_unique_name(bus_, &unique);
    // The unique name ":1.42" becomes "1_42", giving
    // /org/freedesktop/portal/desktop/request/1_42/<token>, the path where the portal puts the
    // Request object.
    std::string sender = unique && *unique == ':' ? unique + 1 : (unique ? unique : "");
    std::replace(sender.begin(), sender.end(), '.', '_');
    return std::string(kPath) + "/request/" + sender + "/" + token;
}

bool PortalShortcuts::Call(sd_bus_message* call, sd_bus_message** reply, const char* what) {
    Error error;
    // Timeout 0 means the bus default, which Connect set to CallMs; this is why the message quotes
    // CallMs.
    const int r = sd_bus_call(bus_, call, 0, &error.e, reply);
    if (r >= 0) return true;
    if (r == -ETIMEDOUT)
        SetState(State::Failed, std::string("the desktop portal did not answer ") + what +
                                    " within " + std::to_string(limits_.CallMs) + " ms");
    else
        SetState(State::Failed,
                 std::string("the desktop portal refused ") + what + ": " + ErrorText(error.e, r));
    return false;
}

int PortalSignals::OnResponse(sd_bus_message* m, void* wait, sd_bus_error*) {
    using Response = PortalShortcuts::Response;
    auto& w = *static_cast<Response*>(wait);
    // Only the first Response is taken; later ones for the same wait are ignored.
    if (w.got) return 0;
    w.got = true;
    // The body is the response code followed by an a{sv} of results: session_handle for
    // CreateSession, shortcuts for BindShortcuts.
    int r = sd_bus_message_read(m, "u", &w.code);
    if (r >= 0)
        r = ForEachEntry(m, [&](const std::string& key) {
            if (key == "session_handle") return ReadTextVariant(m, w.session, w.hasSession);
            if (key == "shortcuts") {
                w.hasShortcuts = true;
                return ReadShortcuts(m, w.shortcuts);
            }
            return sd_bus_message_skip(m, "v");
        });
    // A parse failure is recorded rather than returned, so the waiter can report a malformed
    // answer.
    w.garbage = r < 0;
    return 0;
}

int PortalSignals::OnActivated(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& p = *static_cast<PortalShortcuts*>(self);
    const char* sender = sd_bus_message_get_sender(m);
    const char* session = nullptr;
    const char* id = nullptr;
    // Accepts the signal only from the current portal owner, and only while a session exists.
    if (!sender || p.owner_ != sender || p.session_.empty()) return 0;
    // The signal's session path must be this one; the id is queued, and the rest of the body is
    // not read.
    if (sd_bus_message_read(m, "os", &session, &id) < 0 || !session || !id || p.session_ != session)
        return 0;
    {
        std::lock_guard lock(p.mutex_);
        p.fired_.emplace_back(id);
    }
    // This runs on the bus thread inside sd_bus_process; activations reach the callback only
    // through fired_ and Dispatch.
    p.Ring(p.wake_);
    return 0;
}

int PortalSignals::OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& p = *static_cast<PortalShortcuts*>(self);
    const char *name = nullptr, *from = nullptr, *to = nullptr;
    // NameOwnerChanged carries the name, the old owner and the new owner; an empty new owner means
    // the name was released.
    if (sd_bus_message_read(m, "sss", &name, &from, &to) < 0 || !name ||
        strcmp(name, kService) != 0)
        return 0;
    p.owner_ = to ? to : "";
    // Any session belonged to the old owner and has gone with it.
    p.session_.clear();
    if (p.owner_.empty()) {
        if (!p.wanted_.empty())
            p.SetState(PortalShortcuts::State::Failed, "the desktop portal left the session bus");
        return 0;
    }
    // A portal that came back has forgotten us: bind again, unless something newer is asked.
    std::lock_guard lock(p.mutex_);
    // WaitFor's Requested check picks up this request and ends the idle wait in Run.
    if (!p.request_ && !p.wanted_.empty()) p.request_ = p.wanted_;
    return 0;
}

void PortalShortcuts::CloseSession() {
    if (session_.empty()) return;
    Message call;
    // Sent without waiting for a reply, so closing cannot block the thread.
    if (sd_bus_message_new_method_call(bus_, &call.m, kService, session_.c_str(),
                                       "org.freedesktop.portal.Session", "Close") >= 0 &&
        sd_bus_message_set_expect_reply(call.m, 0) >= 0)
        sd_bus_send(bus_, call.m, nullptr);
    session_.clear();
}

void PortalShortcuts::Establish(const std::vector<Binding>& bindings) {
    // Each bind starts from a fresh session; the previous one is closed first.
    CloseSession();
    if (bindings.empty()) {
        SetState(State::Idle);
        return;
    }
    SetState(State::Binding);
    const auto waitAnswer = [&](Response& response, Slot& slot, const std::string& predicted,
                                sd_bus_message* call, const char* what, int limitMs) -> bool {
        Message reply;
        // On failure, Call has already set the state.
        if (!Call(call, &reply.m, what)) return false;
        const char* handle = nullptr;
        if (sd_bus_message_read(reply.m, "o", &handle) < 0 || !handle) {
            SetState(State::Failed,
                     std::string("the desktop portal answered ") + what + " with no request");
            return false;
        }
        // Portals older than the predictable paths answer on a path of their own.
        if (predicted != handle) {
            // The match on the predicted path is dropped, and one on the path the portal answered
            // with takes its place.
            slot.s = sd_bus_slot_unref(slot.s);
            const std::string match =
                std::string("type='signal',interface='org.freedesktop.portal.Request',") +
                "member='Response',path='" + handle + "'";
            if (sd_bus_add_match(bus_, &slot.s, match.c_str(), &PortalSignals::OnResponse,
                                 &response) < 0) {
                SetState(State::Failed, "the session bus refused to pass on the portal's answer");
                return false;
            }
        }
        // Ends on the Response or when the portal leaves the bus, whichever comes first.
        switch (WaitFor([&] { return response.got || owner_.empty(); },
                        NowUs() + int64_t(limitMs) * 1000)) {
        case Wait::Done:
            break;
        case Wait::TimedOut:
            SetState(State::Failed, std::string("the desktop portal gave no response to ") + what +
                                        " within " + std::to_string(limitMs) + " ms");
            return false;
        // Aborted and Lost set no state here: a newer request supersedes this one, or WaitFor has
        // reported the loss.
        case Wait::Aborted:
        case Wait::Lost:
            return false;
        }
        if (!response.got) return false; // gone: OnOwnerChanged has said so
        if (response.garbage) {
            SetState(State::Failed,
                     std::string("the desktop portal's response to ") + what + " is malformed");
            return false;
        }
        // Code 1 means the user cancelled; other non-zero codes are reported by number.
        if (response.code != 0) {
            SetState(State::Failed, std::string("the desktop portal turned down ") + what +
                                        (response.code == 1 ? " (cancelled)" : "") + " (response " +
                                        std::to_string(response.code) + ")");
            return false;
        }
        return true;
    };
    const auto subscribe = [&](Response& response, Slot& slot, const std::string& path) {
        const std::string match =
            std::string("type='signal',interface='org.freedesktop.portal.Request',") +
            "member='Response',path='" + path + "'";
        return sd_bus_add_match(bus_, &slot.s, match.c_str(), &PortalSignals::OnResponse,
                                &response) >= 0;
    };

    // The session. The answer is subscribed to before asking, so it cannot slip past.
    const std::string token = "vantorel" + std::to_string(++tokens_);
    Response created;
    // The slot is declared after the response, so it is destroyed first and removes the match
    // before the response it points to goes away.
    Slot createdSlot;
    Message call;
    // tokens_ gives each request a fresh token, so a late answer to an earlier request cannot
    // match this request's path.
    const std::string predicted = RequestPath(token);
    int r = subscribe(created, createdSlot, predicted) ? 0 : -EIO;
    if (r >= 0)
        r = sd_bus_message_new_method_call(bus_, &call.m, kService, kPath, kInterface,
                                           "CreateSession");
    // Two options: the request token, which fixes the predicted path, and the token for the
    // session's own path.
    if (r >= 0)
        r = sd_bus_message_append(call.m, "a{sv}", 2, "handle_token", "s", token.c_str(),
                                  "session_handle_token", "s", token.c_str());
    if (r < 0) {
        SetState(State::Failed,
                 std::string("cannot ask the desktop portal for a session: ") + strerror(-r));
        return;
    }
    if (!waitAnswer(created, createdSlot, predicted, call.m, "CreateSession", limits_.SessionMs))
        return;
    // A session handle must be a non-empty object path.
    if (!created.hasSession || created.session.empty() || created.session[0] != '/') {
        SetState(State::Failed, "the desktop portal's session answer holds no session handle");
        return;
    }
    // Stored only now, so OnActivated starts accepting signals for this session from here on.
    session_ = created.session;

    // The shortcuts.
    const std::string bindToken = "vantorel" + std::to_string(++tokens_);
    Response bound;
    Slot boundSlot;
    Message bind;
    const std::string bindPath = RequestPath(bindToken);
    r = subscribe(bound, boundSlot, bindPath) ? 0 : -EIO;
    if (r >= 0)
        r = sd_bus_message_new_method_call(bus_, &bind.m, kService, kPath, kInterface,
                                           "BindShortcuts");
    // Arguments follow BindShortcuts' order: the session, the shortcuts, the parent window and the
    // options.
    if (r >= 0) r = sd_bus_message_append(bind.m, "o", session_.c_str());
    if (r >= 0) r = sd_bus_message_open_container(bind.m, 'a', "(sa{sv})");
    for (const auto& b : bindings) {
        if (r >= 0) r = sd_bus_message_open_container(bind.m, 'r', "sa{sv}");
        if (r >= 0) r = sd_bus_message_append(bind.m, "s", b.Id.c_str());
        // Each shortcut carries its description and preferred trigger; the portal may bind a
        // different trigger.
        if (r >= 0)
            r = sd_bus_message_append(bind.m, "a{sv}", 2, "description", "s", b.Description.c_str(),
                                      "preferred_trigger", "s", b.Trigger.c_str());
        if (r >= 0) r = sd_bus_message_close_container(bind.m);
    }
    if (r >= 0) r = sd_bus_message_close_container(bind.m);
    // No parent window: the meter surface is no toplevel the portal could name.
    if (r >= 0)
        r = sd_bus_message_append(bind.m, "sa{sv}", "", 1, "handle_token", "s", bindToken.c_str());
    if (r < 0) {
        SetState(State::Failed,
                 std::string("cannot ask the desktop portal to bind: ") + strerror(-r));
        return;
    }
    if (!waitAnswer(bound, boundSlot, bindPath, bind.m, "BindShortcuts", limits_.BindMs)) return;
    // Bound lists the shortcuts as the portal answered them, or none when the answer held no
    // shortcuts entry.
    SetState(State::Bound, {}, bound.hasShortcuts ? bound.shortcuts : std::vector<Binding>{});
}

std::vector<PortalShortcuts::Binding> PortalBindings(const ProjectSettings& project) {
    // X11KeysymName needs no display, so triggers are named the same whatever the keyboard.
    return HotKeyShortcuts(project, X11KeysymName);
}

std::vector<int> PortalActions(const ProjectSettings& project, const std::string& id) {
    return HotKeyShortcutActions(project, X11KeysymName, id);
}

PortalCheck CheckPortalHotKeys(const ProjectSettings& project, const std::string& address) {
    PortalCheck check;
    int configured = 0;
    for (size_t i = 0; i < project.HotKeys.size(); ++i) {
        const std::string& text = project.HotKeys[i];
        // Blank and "None" entries are not configured hot keys and are not counted.
        if (Trim(text).empty() || SameText(Trim(text), "None")) continue;
        ++configured;
        if (PortalTrigger(text, X11KeysymName).empty()) {
            check.Lines.push_back(std::string(ProjectSettings::HotKeyNames[i]) + "=" + text +
                                  " is no hot key (unknown key or modifier name)");
            ++check.Problems;
        }
    }
    // Construction connects and probes with the default limits; if the interface is offered, the
    // thread runs until portal goes out of scope at the end of this function.
    PortalShortcuts portal(address);
    if (portal.Offered()) {
        check.Lines.push_back("the desktop portal offers GlobalShortcuts (version " +
                              std::to_string(portal.Version()) + "); " +
                              std::to_string(PortalBindings(project).size()) +
                              " shortcuts to bind");
    } else if (configured > 0) {
        // A missing portal counts as a problem only when some hot key is configured.
        check.Lines.push_back("hot keys are unavailable: " + portal.Why());
        ++check.Problems;
    } else {
        check.Lines.push_back("the desktop portal does not offer GlobalShortcuts: " + portal.Why());
    }
    return check;
}

bool ReportPortalMissingOnce(std::ostream& log, const std::string& why) {
    static std::atomic<bool> said{false};
    // exchange lets only the first call in the process write, even when calls race on several
    // threads.
    if (said.exchange(true)) return false;
    log << "hot keys are unavailable: " << why << "\n";
    log.flush();
    return true;
}

} // namespace vantorel
