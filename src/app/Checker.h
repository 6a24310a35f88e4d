#pragma once
#include <ostream>
#include <string>

namespace vantorel {

// Loads CONFIG the way the client does and reports, meter by meter, what was built, what was
// skipped and why, and values and lines that could not be read. 0 when meters were built and
// nothing was skipped or unreadable; 1 otherwise, also for a config that is empty, binary or
// UTF-16 or has no meters.
int RunChecker(const std::string& configPath, std::ostream& out);

}  // namespace vantorel
