#pragma once
// Performance counters computed from /proc and /sys, named by paths of the form
// "\\machine\Object(Instance)\Counter": the machine part is optional, the instance part belongs
// to objects that have instances ("_Total" sums them). A query holds counters; each Collect
// takes one sample of every object its counters use. Rate counters ("/sec", processor times)
// compare two samples, so they read only after the second Collect.
//
// Objects: Processor, Processor Information, Memory, System, Network Interface, PhysicalDisk,
// LogicalDisk, Process, Paging File, Thermal Zone Information (see CounterNames for their
// counters; docs/counters.md has the table). Drive letters in instance names ("C:" of
// LogicalDisk, "0 C:" of PhysicalDisk) go through a DriveMap.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collectors/DriveMap.h"
#include "platform/linux/ProcFs.h"

namespace vantorel {

struct CounterPath {
    bool HasMachine = false;
    std::string Machine; // without the two leading backslashes
    std::string Object;
    bool HasInstance = false;
    std::string Instance;
    std::string Counter;
};

// nullopt for a malformed path. An instance may itself hold parentheses and backslashes; it
// ends at the last ")\".
std::optional<CounterPath> ParseCounterPath(std::string_view path);
std::string MakeCounterPath(const CounterPath& path);
// ".", "localhost" and the computer name (in any case) name this machine.
bool IsLocalMachine(std::string_view machine, std::string_view computerName);
// The path as a counter is added: a machine part that is the computer name becomes ".", a
// path without a machine part gets "\\." in front; any other machine part stays.
std::string NormaliseCounterMachine(std::string_view path, std::string_view computerName);
// Case-insensitive match with "*" (any run) and "?" (one character).
bool WildcardMatch(std::string_view pattern, std::string_view text);

class PerfQuery {
public:
    using Handle = uint32_t; // 0 is no counter; handles are never reused in a process

    explicit PerfQuery(ProcFs fs = ProcFs());
    PerfQuery(const PerfQuery&) = delete;
    PerfQuery& operator=(const PerfQuery&) = delete;

    const ProcFs& Fs() const { return fs_; }
    // The host name as a computer name: up to its first dot, at most 15 characters.
    const std::string& ComputerName() const { return computerName_; }

    // One path per object, instance and counter that the wildcards of `path` match, in the
    // objects' order; a path without wildcards gives itself when it exists. nullopt when the
    // path is malformed or names another machine.
    std::optional<std::vector<std::string>> ExpandPath(std::string_view path);
    // True when the object, the counter and (for objects with instances) the instance exist.
    bool ValidatePath(std::string_view path);
    // True when the path names this machine and some object and counter that this query
    // provides (wildcards allowed); instances are not looked at, as they come and go.
    bool IsProvided(std::string_view path) const;
    // 0 when the path is malformed, names another machine, or names no such object or counter.
    // An instance that does not exist yet is accepted; the counter reads once it appears.
    Handle AddCounter(std::string_view path);
    void RemoveCounter(Handle handle);
    size_t CounterCount() const { return counters_.size(); }

    // One sample of every object in use, stamped with the steady clock.
    void Collect();
    // The same at a given time in seconds (tests and the renderer drive the clock).
    void Collect(double nowSeconds);
    // nullopt when the counter has no valid data (unknown handle, not yet collected, too few
    // samples for a rate, instance gone).
    std::optional<double> FormattedValue(Handle handle) const;

    // The letters in instance names; "C:" alone (the root) until set.
    void SetDriveMap(const DriveMap& drives) { drives_ = drives; }

    static std::vector<std::string> ObjectNames();
    static std::vector<std::string> CounterNames(std::string_view object);

    // Per counter, a value and the base it is measured against; public for the samplers.
    struct Raw {
        double Value = 0, Base = 0;
        bool Valid = false;
        double Scale = 1; // for percentages of time scaled by a speed
    };
    struct InstanceSample {
        std::string Name; // empty for objects without instances
        std::vector<Raw> Values;
    };

private:
    struct Counter {
        int Object = 0;
        int Index = 0;
        bool HasInstance = false;
        std::string Instance;
        Raw Prev, Cur;
        double PrevTime = 0, CurTime = 0;
    };
    std::vector<InstanceSample> Sample(int object, double now, uint64_t needed) const;
    const std::vector<std::string>& KnownInstances(int object, bool fresh);
    bool HasInstance(int object, std::string_view name);
    // The instance that a Windows-style name stands for: a drive letter of LogicalDisk, a
    // "0 C:" of PhysicalDisk. `names` are the object's instances.
    std::optional<std::string> AliasOf(int object, std::string_view name,
                                       const std::vector<std::string>& names) const;

    ProcFs fs_;
    std::string computerName_;
    std::unordered_map<Handle, Counter> counters_;
    // Instance names seen at the last sample of each object, for validation.
    std::unordered_map<int, std::vector<std::string>> known_;
    DriveMap drives_;
};

} // namespace vantorel
