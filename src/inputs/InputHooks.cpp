#include "inputs/InputHooks.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/ProcessWait.h"

namespace vantorel {

namespace {

InputWaitPump g_pump;
int g_waitLimit = 60000;
std::function<void(int)> g_sleep;
OutputValueReader g_valueReader;

} // namespace

void SetInputWaitPump(InputWaitPump pump) {
    g_pump = std::move(pump);
}
void SetInputWaitLimit(int ms) {
    g_waitLimit = ms < 0 ? 0 : ms;
}
int InputWaitLimit() {
    return g_waitLimit;
}

void WaitWhilePumping(ChildProcess& process) {
    using Clock = std::chrono::steady_clock;
    // Wall time, not the tick source: a test clock that stands still must not make this
    // wait forever.
    const auto deadline = Clock::now() + std::chrono::milliseconds(g_waitLimit);
    while (true) {
        // A copy: the pump may run code that installs another one.
        InputWaitPump pump = g_pump;
        if (pump && !pump()) return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        if (process.WaitFor(int(std::min<long long>(left.count(), 50)))) return;
    }
}

void SetInputSleep(std::function<void(int)> sleep) {
    g_sleep = std::move(sleep);
}

std::function<void(int)> CurrentInputSleep() {
    return g_sleep;
}

void InputSleep(int ms) {
    if (ms < 0) ms = 0;
    if (g_sleep) {
        auto sleep = g_sleep;
        sleep(ms);
    } else if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void SetToolTipValueReader(OutputValueReader reader) {
    g_valueReader = std::move(reader);
}

std::string ReadToolTipValue(TOutputContract& output) {
    return g_valueReader ? g_valueReader(output) : std::string();
}

} // namespace vantorel
