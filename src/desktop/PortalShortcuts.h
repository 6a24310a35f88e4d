#pragma once
// Global hot keys where nobody may grab keys (Wayland): the desktop portal's GlobalShortcuts
// binds them for us and says when one is pressed. The bus has a thread of its own, so no bus
// call or portal dialog ever holds up the host's event loop; the host watches Fd() and calls
// Dispatch(), which runs the callback on the host's thread. In a Qt host:
//   notifier = new QSocketNotifier(portal.Fd(), QSocketNotifier::Read, this);
//   connect(notifier, &QSocketNotifier::activated, [&] { portal.Dispatch(); });
//   portal.Bind(PortalBindings(project), [&](const std::string& id) {
//       for (int index : PortalActions(project, id)) ... RunHotKeyAction(index, ...); });
// and Bind({}, nullptr) when the config closes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "client/HotKeyText.h"

struct sd_bus;
struct sd_bus_message;

namespace vantorel {

// Every bus call and every answer the portal owes is waited for this long at most.
struct PortalLimits {
    int ProbeMs = 5000; // the first call may start the portal
    int CallMs = 2000;
    int SessionMs = 5000; // the Response to CreateSession
    int BindMs = 300000;  // the Response to BindShortcuts: the portal may ask the user
};

class PortalShortcuts {
public:
    using Binding = HotKeyShortcut;
    enum class State { Idle, Binding, Bound, Failed };
    using Limits = PortalLimits;

    // Connects to the bus at `address` (empty: the user's session bus) and asks the portal
    // whether it offers GlobalShortcuts: CallMs at most for the bus, ProbeMs for the portal,
    // which may have to start. Never throws.
    explicit PortalShortcuts(std::string address = "", Limits limits = {});
    ~PortalShortcuts();
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    bool Offered() const { return offered_; }
    uint32_t Version() const { return version_; }
    // One line saying what is missing when not offered.
    const std::string& Why() const { return why_; }

    // Replaces the bound set (none: unbinds). `activated(id)` runs from Dispatch().
    void Bind(const std::vector<Binding>& bindings,
              std::function<void(const std::string& id)> activated);
    // Readable when Dispatch() has something to do; the same descriptor for the object's life.
    int Fd() const { return wake_; }
    void Dispatch();

    State Status() const;
    // Why the last Bind did not take, when Status() is Failed.
    std::string Problem() const;
    // The shortcuts as the portal bound them; Trigger is the portal's own description of the
    // trigger the user has (may be empty).
    std::vector<Binding> Bound() const;

private:
    enum class Wait { Done, Aborted, TimedOut, Lost };
    struct Response;

    bool Connect();
    void Probe();
    void Run();
    void Establish(const std::vector<Binding>& bindings);
    bool Call(sd_bus_message* call, sd_bus_message** reply, const char* what);
    Wait WaitFor(const std::function<bool()>& done, int64_t deadlineUs);
    void CloseSession();
    std::string RequestPath(const std::string& token) const;
    void SetState(State state, std::string problem = {}, std::vector<Binding> bound = {});
    void Ring(int fd);
    bool Requested();

    friend struct PortalSignals;

    std::string address_;
    Limits limits_;
    sd_bus* bus_ = nullptr;
    bool offered_ = false;
    uint32_t version_ = 0;
    std::string why_;
    int wake_ = -1; // host side: activations or a new state
    int ring_ = -1; // bus side: a new request or the end
    std::thread thread_;
    std::atomic<bool> stop_{false};

    // Bus thread only.
    std::string owner_, session_;
    std::vector<Binding> wanted_;
    uint64_t tokens_ = 0;
    bool lost_ = false;

    mutable std::mutex mutex_;
    std::optional<std::vector<Binding>> request_;
    std::function<void(const std::string&)> activated_; // host thread only
    std::vector<std::string> fired_;
    State state_ = State::Idle;
    std::string problem_;
    std::vector<Binding> bound_;
};

// The shortcuts to bind for a config's hot keys, keys read as on X.
std::vector<PortalShortcuts::Binding> PortalBindings(const ProjectSettings& project);
// The hot keys (indexes into HotKeyNames) an activated shortcut stands for, in the order they
// act; each goes to RunHotKeyAction as on X.
std::vector<int> PortalActions(const ProjectSettings& project, const std::string& id);
// For --check on Wayland: whether the portal offers GlobalShortcuts, the texts that are no hot
// key, and once, when hot keys are configured and cannot be had, that they are unavailable.
struct PortalCheck {
    std::vector<std::string> Lines;
    int Problems = 0;
};
PortalCheck CheckPortalHotKeys(const ProjectSettings& project, const std::string& address = "");
// "hot keys are unavailable: WHY", the first time in the process only. True when written.
bool ReportPortalMissingOnce(std::ostream& log, const std::string& why);

} // namespace vantorel
