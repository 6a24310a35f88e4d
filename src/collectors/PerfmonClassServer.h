#pragma once
// The one counter query of the process that every performance-counter source adds its counters
// to, so that one collection per refresh serves them all. The first such source that loads
// creates it; the client frees it when the config closes, after the meters.
#include <functional>
#include <memory>
#include <string>

#include "collectors/PerfCounters.h"

namespace vantorel {

class TPerfmonClassServer {
public:
    explicit TPerfmonClassServer(ProcFs fs = ProcFs());
    ~TPerfmonClassServer();
    TPerfmonClassServer(const TPerfmonClassServer&) = delete;
    TPerfmonClassServer& operator=(const TPerfmonClassServer&) = delete;

    // The process-wide server, nullptr while there is none.
    static TPerfmonClassServer* Current();
    // The process-wide server, created (reading below ProcFs::DefaultRoot) when there is none.
    static TPerfmonClassServer& Ensure();
    // Frees the process-wide server; counters still held by sources become invalid handles.
    static void FreeCurrent();
    // The refresh cycle's step before the meters paint: one collection, if a server exists.
    static void CollectCurrent();
    // The clock (in seconds) that CollectCurrent stamps samples with; nullptr restores the
    // steady clock. The renderer's virtual clock goes here.
    static void SetClock(std::function<double()> clock);

    // 0 when the counter cannot be added. The local computer's name in the machine part
    // becomes ".", and a path without a machine part gets "\\." in front.
    PerfQuery::Handle AddCounter(const std::string& path);
    void RemoveCounter(PerfQuery::Handle handle);
    void Collect();
    void Collect(double nowSeconds);

    PerfQuery& Query() { return query_; }

private:
    PerfQuery query_;
};

} // namespace vantorel
