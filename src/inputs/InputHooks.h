#pragma once
// What the client lends the inputs: its event pump for waits on started programs, its sleep
// for fades, and a way to read an output's current value for tooltips. All are process-wide
// and used on the client's thread only.
#include <functional>
#include <string>

namespace vantorel {

class TOutputContract;
class ChildProcess;

// Handles the client's pending events without blocking; false when the client is ending, which
// stops the wait at once. Without a pump the wait only sleeps.
using InputWaitPump = std::function<bool()>;
void SetInputWaitPump(InputWaitPump pump);

// The longest a mouse action waits for the program it started (default 60 s); the program
// keeps running after that.
void SetInputWaitLimit(int ms);
int InputWaitLimit();

// Waits for `process` to end, pumping the client's events between slices of at most 50 ms,
// until it ends, the limit passes or the pump reports that the client is ending.
void WaitWhilePumping(ChildProcess& process);

// The sleep between fade steps (default: the thread sleeps).
void SetInputSleep(std::function<void(int ms)> sleep);
std::function<void(int ms)> CurrentInputSleep();
void InputSleep(int ms);

// The value a tooltip shows for "%v": the output's last fetched text with its maths applied,
// without running its value pipeline again (that would fetch, fire alerts and run commands).
// Outputs live in another layer, so the client installs the reader; without one it is empty.
using OutputValueReader = std::function<std::string(TOutputContract& output)>;
void SetToolTipValueReader(OutputValueReader reader);
std::string ReadToolTipValue(TOutputContract& output);

} // namespace vantorel
