#pragma once
// What every background source shares: the latest text of its worker and the stop request
// its destruction sends.
#include <chrono>
#include <memory>
#include <string>

#include "collectors/BackgroundExecuter.h"
#include "model/SourceBase.h"
#include "model/VanObject.h"

namespace vantorel {

class TBackgroundCollector : public TSourceBase {
public:
    TBackgroundCollector();
    // Sends the stop request and returns at once; a run under way is not waited for.
    ~TBackgroundCollector() override;

    // LatestValue: the "[Not Yet Executed]" text until the first run has finished.
    std::string LatestValue() const { return channel_->Latest(); }
    void StoreValue(std::string text) { channel_->Store(std::move(text)); }
    bool HasStoredValue() const { return channel_->HasStored(); }
    bool WaitForFirstValue(BackgroundChannel::Clock::time_point deadline) const;
    bool ExecuterStarted() const { return started_; }

    // Off, LoadFromIni reads the settings and starts no worker (the config checker looks at
    // sources without running them). Process-wide; on by default.
    static void SetExecutersEnabled(bool enabled);
    static bool ExecutersEnabled();

    // For --check: what the worker runs ("command: ...", "script: ..."), and what keeps it from
    // running (a program or interpreter that is not installed), or "".
    virtual std::string BackgroundWork() const = 0;
    virtual std::string BackgroundProblem() const { return ""; }

protected:
    // Binds a new executer to a fresh channel and starts it; a worker started before is asked
    // to stop. `make` gets the channel the new worker is to use.
    template <class Make> void StartExecuter(Make make) {
        RenewChannel();
        if (!ExecutersEnabled()) return;
        started_ = true;
        TBackgroundExecuter::Start(make(channel_));
    }
    // A copy's channel starts with this source's latest text and has no worker.
    void CopyLatestTo(TBackgroundCollector& copy) const;

private:
    void RenewChannel();

    std::shared_ptr<BackgroundChannel> channel_;
    bool started_ = false;
};

// Waits, up to `ms` in all, until every background source of the meters has stored its first
// value. False when some had not by then.
bool WaitForBackgroundValues(const TMeterList& meters, int ms);

} // namespace vantorel
