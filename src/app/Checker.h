#pragma once
#include <ostream>
#include <string>

namespace vantorel {

// Loads CONFIG the way the client does and reports, meter by meter, what was built, what was
// skipped and why, and values that could not be read. 0 when nothing was skipped or
// unreadable, 1 otherwise.
int RunChecker(const std::string& configPath, std::ostream& out);

}  // namespace vantorel
