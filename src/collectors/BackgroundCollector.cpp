/*
 * Gives every background source a shared BackgroundChannel that its worker writes into. Each start
 * replaces the channel and stops the old one, so later stores from a former worker are dropped.
 * Destruction only asks the worker to stop. A process-wide flag lets the checker keep workers from
 * starting.
 */
#include "collectors/BackgroundCollector.h"

#include <atomic>

#include "support/Language.h"

namespace vantorel {

namespace {
std::atomic<bool> g_executersEnabled{true};
} // namespace

void TBackgroundCollector::SetExecutersEnabled(bool enabled) { g_executersEnabled = enabled; }
bool TBackgroundCollector::ExecutersEnabled() { return g_executersEnabled; }

TBackgroundCollector::TBackgroundCollector()
    : channel_(std::make_shared<BackgroundChannel>(
          Translate("[Not Yet Executed]", "NOT_EXECUTED_SOURCE"))) {}

TBackgroundCollector::~TBackgroundCollector() {
    channel_->RequestStop();
}

bool TBackgroundCollector::WaitForFirstValue(BackgroundChannel::Clock::time_point deadline) const {
    return channel_->WaitForStored(deadline);
}

void TBackgroundCollector::RenewChannel() {
    // The new channel keeps the latest text, so the shown value does not fall back to "[Not Yet
    // Executed]".
    auto fresh = std::make_shared<BackgroundChannel>(channel_->Latest());
    channel_->RequestStop();
    channel_ = std::move(fresh);
}

void TBackgroundCollector::CopyLatestTo(TBackgroundCollector& copy) const {
    copy.channel_ = std::make_shared<BackgroundChannel>(channel_->Latest());
}

bool WaitForBackgroundValues(const TMeterList& meters, int ms) {
    const auto deadline = BackgroundChannel::Clock::now() + std::chrono::milliseconds(ms);
    bool all = true;
    for (const auto& meter : meters) {
        // All sources share one deadline, so the total wait stays within `ms`. Sources whose
        // worker never started are not waited for.
        auto* source = meter ? dynamic_cast<TBackgroundCollector*>(meter->Source.get()) : nullptr;
        if (source && source->ExecuterStarted() && !source->WaitForFirstValue(deadline))
            all = false;
    }
    return all;
}

} // namespace vantorel
