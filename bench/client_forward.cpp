// A command forwarded to a running instance and answered: connect, request, reply.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "client/InstanceChannel.h"

using namespace vantorel;

namespace {

class Answering : public MessageHandler {
public:
    int Message(int msg, long, long) override { return msg == kMsgPresence ? 1 : 0; }
    std::string TextMessage(int, long) override { return "/home/user/.local/share/vantorel/"; }
    void ConfigFileMessage(const std::string&) override {}
    void CopyData(int, std::string) override {}
};

// The instance serves on its own thread, as its window's event loop would.
class Instance {
public:
    Instance() {
        // The directory name carries the process id, so runs in separate processes get separate
        // directories. XDG_RUNTIME_DIR is set before TryBecomeInstance runs, so the channel is
        // opened while the variable already points at that directory.
        dir_ = "/tmp/vantorel-bench-" + std::to_string(getpid());
        std::filesystem::create_directories(dir_);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        channel_ = InstanceChannel::TryBecomeInstance("VantorelClient-bench");
        thread_ = std::thread([this] {
            Answering handler;
            while (!stop_) {
                // The 50 ms poll timeout makes the loop re-check stop_ at least that often, so the
                // destructor's join waits about 50 ms at most. HandlePending runs only when the
                // descriptor is readable.
                pollfd p{channel_->Fd(), POLLIN, 0};
                if (poll(&p, 1, 50) > 0) channel_->HandlePending(handler);
            }
        });
    }
    // The serving thread uses channel_, so it is stopped and joined before channel_ is reset. The
    // directory is removed last.
    ~Instance() {
        stop_ = true;
        thread_.join();
        channel_.reset();
        std::filesystem::remove_all(dir_);
    }

private:
    std::string dir_;
    std::unique_ptr<InstanceChannel> channel_;
    // Atomic because the destructor writes it on one thread while the serving loop reads it on
    // another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_ForwardPresence(benchmark::State& state) {
    // The instance is built once, outside the timed loop, so only the Forward round trip is timed.
    Instance instance;
    for (auto _ : state) {
        auto replies = InstanceChannel::Forward("VantorelClient-bench", {{kMsgPresence}});
        // One message yields replies[0]. A Result of 1 is what Answering returns for kMsgPresence
        // and nothing else.
        if (!replies[0].Delivered || replies[0].Result != 1) state.SkipWithError("no answer");
    }
}
BENCHMARK(BM_ForwardPresence)->Unit(benchmark::kMicrosecond);

void BM_ForwardTextReply(benchmark::State& state) {
    Instance instance;
    for (auto _ : state) {
        auto replies = InstanceChannel::Forward("VantorelClient-bench", {{kMsgInstallFolder}});
        // Only the kind of reply is checked, not the text it carries.
        if (!replies[0].IsText) state.SkipWithError("no answer");
    }
}
BENCHMARK(BM_ForwardTextReply)->Unit(benchmark::kMicrosecond);

// A whole command line's worth: reload, pause, mode, an option.
void BM_ForwardFourCommands(benchmark::State& state) {
    Instance instance;
    const std::vector<InstanceMessage> messages = {
        {kMsgReload}, {kMsgSetPaused, 1}, {kMsgWindowMode, 0}, {kMsgSetOption, 2000, 1}};
    for (auto _ : state) {
        auto replies = InstanceChannel::Forward("VantorelClient-bench", messages);
        // Only the fourth reply's delivery is checked.
        if (!replies[3].Delivered) state.SkipWithError("no answer");
    }
}
BENCHMARK(BM_ForwardFourCommands)->Unit(benchmark::kMicrosecond);

} // namespace
