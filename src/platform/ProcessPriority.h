#pragma once
// The process priority class of a config's CPUAffinity key, as a nice value: 0 idle (19),
// 1 below normal (10), 2 normal (0), 3 above normal (-5), 4 high (-10), 5 real-time (-20;
// never a real-time scheduling policy, which could starve the desktop), anything else normal.
// Linux keeps a nice value per thread, so every thread of the process gets it, and threads
// started later inherit it. Raising the priority needs privileges; without them the value
// stays where it was.
namespace vantorel {

int NiceValueOfPriorityClass(int priorityClass);
// True when every thread now runs at the class's nice value.
bool ApplyPriorityClass(int priorityClass);

} // namespace vantorel
