#include "collectors/BackgroundExecuter.h"

#include <algorithm>
#include <thread>

#include "model/ClientState.h"

namespace vantorel {

namespace {

// Counts the workers of the process; on the heap for the life of the process, so a worker
// ending after static objects are gone still finds it.
struct WorkerCount {
    std::mutex mutex;
    std::condition_variable ended;
    int live = 0;
};

WorkerCount& Workers() {
    static WorkerCount* count = new WorkerCount;
    return *count;
}

} // namespace

std::string BackgroundChannel::Latest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

void BackgroundChannel::Store(std::string text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_.load()) return;
        latest_ = std::move(text);
        stored_ = true;
    }
    changed_.notify_all();
}

bool BackgroundChannel::HasStored() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_;
}

bool BackgroundChannel::WaitForStored(Clock::time_point deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return stored_ || workerEnded_ || stop_.load(); });
    return stored_;
}

void BackgroundChannel::MarkWorkerEnded() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workerEnded_ = true;
    }
    changed_.notify_all();
}

void BackgroundChannel::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    changed_.notify_all();
}

bool BackgroundChannel::SleepUntil(Clock::time_point until) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, until, [this] { return stop_.load(); });
}

void TBackgroundExecuter::Start(std::unique_ptr<TBackgroundExecuter> executer) {
    {
        std::lock_guard<std::mutex> lock(Workers().mutex);
        ++Workers().live;
    }
    std::thread([self = std::move(executer)]() mutable {
        self->Execute();
        self.reset();
        auto& workers = Workers();
        std::lock_guard<std::mutex> lock(workers.mutex);
        --workers.live;
        workers.ended.notify_all();
    }).detach();
}

int TBackgroundExecuter::LiveWorkers() {
    std::lock_guard<std::mutex> lock(Workers().mutex);
    return Workers().live;
}

bool TBackgroundExecuter::WaitForWorkersToEnd(int ms) {
    std::unique_lock<std::mutex> lock(Workers().mutex);
    return Workers().ended.wait_for(lock, std::chrono::milliseconds(ms),
                                    [] { return Workers().live == 0; });
}

void TBackgroundExecuter::Execute() {
    if (ThreadStart()) {
        while (!StopRequested()) {
            RunOnce();
            if (ended_ || !WaitForNextRun()) break;
        }
    }
    ThreadEnd();
    channel_->MarkWorkerEnded();
}

bool TBackgroundExecuter::WaitForNextRun() {
    using Clock = BackgroundChannel::Clock;
    const auto due = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(0, runIntervalMs_));
    // The interval is one wait that only a stop request cuts short; the paused flag has no
    // signal of its own, so it is looked at every kPausedPollMs once the run is due.
    if (channel_->SleepUntil(due)) return false;
    while (ClientPaused()) {
        if (channel_->SleepUntil(Clock::now() + std::chrono::milliseconds(kPausedPollMs)))
            return false;
    }
    return !StopRequested();
}

} // namespace vantorel
