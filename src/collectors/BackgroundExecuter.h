#pragma once
// The worker pattern of every background source: one thread per source repeats a unit of work
// on its own interval and hands each result to the source; GetValue only reads the latest one.
//
// The source and its worker share a BackgroundChannel. Either may go first: a source that is
// destroyed (config closed or reloaded) only sets the stop request and returns; the worker
// finishes or abandons its run, drops the result and frees itself. Nothing waits for a slow run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vantorel {

class BackgroundChannel {
public:
    using Clock = std::chrono::steady_clock;

    explicit BackgroundChannel(std::string initial) : latest_(std::move(initial)) {}

    std::string Latest() const;
    // Replaces the latest text; ignored once a stop was requested (the source is gone).
    void Store(std::string text);
    // True once the worker has stored a first result.
    bool HasStored() const;
    // Waits until a first result is stored, the worker ended, a stop was requested or
    // `deadline` passed. True when a result is stored.
    bool WaitForStored(Clock::time_point deadline) const;
    // The worker has ended (on a stop request, or on its own when it cannot work at all).
    void MarkWorkerEnded();

    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    const std::atomic<bool>& StopFlag() const { return stop_; }
    // Sleeps until `until` unless a stop request comes first; true when stopped.
    bool SleepUntil(Clock::time_point until) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    std::string latest_;
    bool stored_ = false;
    bool workerEnded_ = false;
};

class TBackgroundExecuter {
public:
    virtual ~TBackgroundExecuter() = default;
    TBackgroundExecuter(const TBackgroundExecuter&) = delete;
    TBackgroundExecuter& operator=(const TBackgroundExecuter&) = delete;

    // Starts the worker thread at once. The executer then belongs to its thread, which frees
    // it when it ends.
    static void Start(std::unique_ptr<TBackgroundExecuter> executer);

    // Workers whose thread has not ended yet, in the whole process.
    static int LiveWorkers();
    // Waits up to `ms` for every worker to end; true when none is left.
    static bool WaitForWorkersToEnd(int ms);

    // The paused flag is read only between runs; while paused and due, a worker looks at it
    // again after this long.
    static constexpr int kPausedPollMs = 100;

protected:
    // runIntervalMs: from the end of one run to the start of the next; 0 or less: no wait.
    TBackgroundExecuter(std::shared_ptr<BackgroundChannel> channel, int64_t runIntervalMs)
        : channel_(std::move(channel)), runIntervalMs_(runIntervalMs) {}

    // One unit of work ending in one Store; failures are stored as texts. A run may end early
    // without storing when StopRequested().
    virtual void RunOnce() = 0;
    // On the worker thread before the first run; false ends the worker without any run.
    virtual bool ThreadStart() { return true; }
    // On the worker thread after the last run.
    virtual void ThreadEnd() {}

    void Store(std::string text) { channel_->Store(std::move(text)); }
    // Ends the worker after this run, for work that cannot succeed until the config is loaded
    // again.
    void EndWorker() { ended_ = true; }
    bool StopRequested() const { return channel_->StopRequested(); }
    const std::atomic<bool>& StopFlag() const { return channel_->StopFlag(); }

private:
    void Execute();
    // Waits for the next run: the interval since the end of the last one, then for the client
    // to be unpaused. False when a stop was requested meanwhile.
    bool WaitForNextRun();

    std::shared_ptr<BackgroundChannel> channel_;
    int64_t runIntervalMs_;
    bool ended_ = false;
};

} // namespace vantorel
